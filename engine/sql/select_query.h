// TSelectQuery: the preparation and execution of one SELECT of a
// statement (also of a merge part, and of the SELECT of INSERT ... SELECT).
//
// Preparation opens the source tables through the statement's row source
// (joins, the placement of WHERE, sub-selects: source_tables.h), forms the
// result columns (the "*" columns expanded, each column verified and named,
// aggregates inside expressions given hidden columns of their own),
// resolves the GROUP BY, HAVING and ORDER BY items against the result
// columns and takes in the UNION, INTERSECT and EXCEPT parts, which their
// own queries prepared. Every fault of the statement is raised then, with
// the statement's code (11949) and the line and column of the offending
// item.
//
// Execution produces the rows from the joined rows of the sources. A live
// result is the single source table's own cursor with the WHERE conditions
// as its filters, in physical order or in the index that gives the ORDER
// BY. Every other result is canned: the rows are computed (grouped,
// aggregated, made distinct, merged with the parts, ordered, cut to TOP and
// to the row limit, in that order) and written, finished, into the query's
// result table, a temporary table of the session's private directory (or
// the INTO table). Grouping, duplicate detection and merging compare the
// values themselves, never digests. A canned result of an encrypted source
// is itself encrypted, with a random key made for the statement, so that
// nothing read from an encrypted table reaches the disk in clear. Executing
// again computes the result afresh in the same table.
//
// A condition that names no column is evaluated once, before any row is
// read; when it is not true there are no candidate rows (an aggregate over
// them still gives its one row, a live result shows no row).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_aggregate.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_source.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_tables.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;

class TSelectQuery final : public TExpressionSource {
 public:
  // The query, set up for its statement (FQueryStatement), must outlive
  // this object. Tables without a database part are those of the
  // statement's directory.
  explicit TSelectQuery(TDataQuery& query);
  ~TSelectQuery() override;
  TSelectQuery(const TSelectQuery&) = delete;
  TSelectQuery& operator=(const TSelectQuery&) = delete;

  // The caller asks for an updatable result; it is given only when the
  // query allows one (one table, plain columns, no DISTINCT, grouping,
  // aggregates, TOP, sub-selects or merge parts, no ordering but the order
  // of one of the table's indexes).
  bool FWantLiveResult = false;
  // The most rows of the finished result; -1 for no limit.
  int32_t FMaxNumOfRows = -1;

  void Prepare();
  // The result cursor, before its first row. A canned result is the
  // query's result table (TDataQuery::FResultTable), made afresh by every
  // execution.
  TDataCursor& Execute();

  int32_t RowsAffected() const { return FRowsAffected; }
  // The last execution was ended through the statement's abort-progress
  // callback; its result holds the rows made until then.
  bool Aborted() const { return FAborted; }
  bool LiveResult() const { return FLiveResult; }
  // The "Result Set Generation" section of the plan of the last
  // preparation: its heading, the dashes, an empty line and the lines.
  const std::vector<std::string>& PlanLines() const { return FPlan; }
  // The "Tables Involved" section of the plan: each source table with its
  // correlation name, how it is open and its record count now.
  std::vector<std::string> TablesInvolved() const;
  // The sections the last execution wrote when the statement asked for a
  // plan: where the WHERE conditions went, the scan expressions, how the
  // join weighs costs and how the sub-selects were tested. Empty without
  // source tables.
  std::vector<std::string> ExecutionPlan() const;
  // The visible result columns in order: name and field definition.
  const TFieldDefinitions& ResultFields() const { return FFields; }
  uint16_t VisibleColumnCount() const { return FVisibleCount; }

  // The values of the joined row and of the result row being finished.
  bool GetFieldValue(TExpToken& field) override;
  TExpTextIndex TextIndexOf(const TExpToken& field) override;
  bool SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) override;
  bool LastAutoIncValue(std::string_view tableName, int32_t& value) override;

  // The rows of the finished result in the result layout, for a statement
  // that takes them over (a merge part, INSERT ... SELECT).
  struct TRow {
    std::vector<uint8_t> Record;
    // Blob values as a field node carries them (a memo with its
    // terminating zero); empty when blank.
    std::vector<std::vector<uint8_t>> Blobs;
  };
  std::vector<TRow> GenerateRows();
  // A result column's blob value in a row; null for a column that is no
  // blob.
  const std::vector<uint8_t>* BlobOf(const TRow& row, size_t column) const {
    return FBlobSlot[column] < 0 ? nullptr : &row.Blobs[static_cast<size_t>(FBlobSlot[column])];
  }

 private:
  // One result column, visible or hidden.
  struct TColumn {
    std::unique_ptr<TExpToken> OwnedTokens;  // expanded "*" and hidden columns
    TExpToken* Tokens = nullptr;
    std::string Literal;
    std::string Name;
    bool AutoName = true;
    bool Hidden = false;
    // A plain column of a source table: the table and its field number.
    TSourceCursor* SourceTable = nullptr;
    uint16_t SourceField = 0;
    // An aggregate (the root of Tokens is the aggregate call).
    bool Aggregate = false;
    // An expression over aggregates, computed once the groups are whole.
    bool AggregateExpression = false;
    int32_t Line = 0;
    int32_t Column = 0;
  };
  struct TGroup {
    TRow Row;
    std::vector<std::unique_ptr<TExpAggregate>> Aggregates;
  };

  // select_query_columns.cpp
  void FormColumns();
  void ExpandAllColumns(TExpToken& star, std::vector<TColumn>& out);
  void OpenSources();
  void VerifyColumn(TColumn& column);
  void AddHiddenAggregates(TColumn& column);
  TExpToken& HiddenAggregateFor(TExpToken& aggregate);
  void NameColumns();
  void CheckAggregateUse();
  void DescribeResult();
  size_t ResolveItem(TExpToken& item, std::string_view clause);
  void ResolveOrdering();
  void ResolveOrderItems(TDataQuery& from);
  void FindOrderIndex();
  void FindImplicitOrder();
  void PrepareHaving();
  void PrepareMergeParts();
  void WritePlan();
  bool VerifySourceField(TExpToken& field);
  static bool VerifySourceFieldCallback(void* self, TExpToken& field);
  [[noreturn]] void Fail(int32_t line, int32_t column, std::string_view message) const;

  // select_query_rows.cpp
  void ForEachCandidate(const std::function<bool()>& visit);
  // Runs work as one reading operation of each of the cursors.
  static void ReadTogether(std::span<TDataCursor* const> cursors,
                           const std::function<void()>& work);
  // The rows of a query without grouping, each once with DISTINCT, until
  // take returns false.
  void ForEachPlainRow(const std::function<bool(const TRow&)>& take);
  TRow NewRow() const;
  void FillColumn(size_t index, TRow& row, bool evaluate);
  void PutNodeValue(size_t index, TRow& row, const TExpToken& node) const;
  std::vector<TRow> GroupRows();
  void FinishGroup(TGroup& group);
  bool SimpleFunctionRow(TRow& row);
  std::string RowKey(const TRow& row, const std::vector<size_t>& columns) const;
  void AppendRowKey(const TRow& row, const std::vector<size_t>& columns, std::string& key) const;
  std::vector<size_t> VisibleColumns() const;
  void RemoveDuplicates(std::vector<TRow>& rows) const;
  void Merge(std::vector<TRow>& rows);
  TRow ConvertPartRow(TSelectQuery& part, const TRow& partRow) const;
  // Puts the rows in the ORDER BY order (cut to TOP), or else in the
  // order of the result's own key (the GROUP BY columns, or the driver's
  // primary-key columns among the result columns).
  void Order(std::vector<TRow>& rows) const;
  void SortRows(std::vector<TRow>& rows, const std::vector<size_t>& columns,
                const std::vector<bool>& descending, bool noCase, size_t kept) const;

  // select_query_result.cpp
  // The empty result table of this execution.
  TDataCursor& ResultTable();
  TDataCursor& WriteResult(const std::vector<TRow>& rows);
  // Writes the rows into the result as they are made.
  TDataCursor& StreamResult();
  void AppendResultRow(TDataCursor& cursor, const TRow& row, std::vector<uint8_t>& record);
  // Appends rows (a bounded run of them): into a temporary result as one
  // change of it, into a named one (INTO) row by row.
  void AppendResultRows(TDataCursor& cursor, std::span<const TRow> rows,
                        std::vector<uint8_t>& record);
  TDataCursor& FinishResult(TDataCursor& cursor);
  TDataCursor& OpenLiveResult();

  TDataQuery& FQuery;
  TDataDirectory& FDirectory;
  TExpressionVerifier FVerifier;
  TExpressionEvaluator FEvaluator;

  // The sources (none for SELECT @@IDENTITY).
  std::unique_ptr<TRowSource> FRows;
  bool FSourceEncrypted = false;

  std::vector<TColumn> FColumns;
  uint16_t FVisibleCount = 0;
  TFieldDefinitions FFields;  // laid out, in column order
  uint32_t FRecordSize = 0;
  std::vector<int> FBlobSlot;  // per column: its place among Blobs, or -1
  size_t FBlobCount = 0;
  int32_t FLocaleID = 0;

  bool FGrouped = false;
  bool FSingleRow = false;
  bool FHasAggregates = false;
  std::vector<size_t> FGroupColumns;
  std::vector<size_t> FOrderColumns;
  std::vector<bool> FOrderDescending;
  bool FOrderNoCase = false;
  int32_t FTop = -1;  // TOP n; -1 for none
  // The order of a result without ORDER BY.
  std::vector<size_t> FImplicitColumns;
  std::vector<bool> FImplicitDescending;
  bool FImplicitNoCase = false;
  // The index of the single source table that gives the ORDER BY order;
  // -1 for none.
  int FOrderIndexPos = -1;
  std::unique_ptr<TExpToken> FHaving;
  bool FLiveResult = false;
  // The merge parts, prepared by their own queries.
  std::vector<TSelectQuery*> FParts;

  // The row an aggregate expression or HAVING is evaluated over.
  const TRow* FCurrentRow = nullptr;

  TFilterHandle FNoRowsFilter = 0;
  int32_t FRowsAffected = 0;
  bool FAborted = false;
  // Rows of the previous execution still in the reused result table, in
  // the order of their record identifiers: the next rows overwrite them
  // (their identifiers, and so the keys of the table's only index, stay),
  // and those left over are deleted when the result is finished.
  int32_t FReusableRows = 0;
  std::vector<std::string> FPlan;
  std::vector<std::string> FSourcePlan;  // the row source's sections
  bool FPrepared = false;
};

}  // namespace cairn
