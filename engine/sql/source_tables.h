// The row source of a statement: its source tables (FROM, JOIN, the target
// of UPDATE and DELETE) opened on cursors, joined, with the WHERE and ON
// conditions placed, read as joined rows.
//
// Life cycle. Prepare (once) opens every source table of the parsed query,
// links the tables into a join order and classifies each WHERE condition;
// it raises the preparation errors (11949 with line and column). Execute
// (before every execution) places the conditions anew: it drops the
// filters of the previous execution, evaluates once the conditions that
// name no column (WHERE 1 = 0, WHERE ? = 1; when one is false no row is
// read at all), and puts each condition on one table as an active filter
// on that table's cursor, so that the indexes answer it. Then First and
// Next walk the joined rows; Refresh continues after the driver's current
// record was deleted through its cursor.
//
// Join order. The tables are read as nested loops in join order, the first
// (the driver) outermost. Each later table has a join type (cross, inner,
// left outer) and a join condition over itself and earlier tables. The part
// of the condition that names the table becomes a filter on its cursor
// whose values from the earlier tables are re-bound for every row of them
// (so an indexed join column is looked up, not scanned); when that part is
// one integer column = an expression over earlier tables and the column
// leads an index, each row looks its value up in that index instead (one
// descent, no bitmap over the table built). The part that names only
// earlier tables is evaluated per row of them. A left outer join whose
// condition matches nothing reads the table (and the tables of its group,
// below) as blank once. A RIGHT OUTER JOIN is read as the LEFT OUTER
// JOIN of the right table with the tables before it, which then form the
// inner group of that outer join. Comparisons turned round for a table
// (WHERE 5 < x, a condition re-rooted at another table) mirror their
// operator (<, >, <=, >=).
//
// WHERE conditions (the top-level AND chain is split into its conditions):
// - no column: evaluated once by Execute;
// - one table that is not on the inner side of an outer join: a filter on
//   its cursor, placed before any joins;
// - several tables, none of the inner side of an outer join, no
//   sub-select: added to the join condition of the latest of them (a cross
//   join becomes an inner join), so WHERE a.x = b.y reads as INNER JOIN;
// - one table with IN (SELECT ...) testing a column that leads an index:
//   once the values are read, a filter with their IN list (up to
//   kMaxListedValues values; more are tested row by row);
// - everything else (other sub-selects, conditions on the inner side of an
//   outer join): evaluated per candidate row after the joins.
//
// Optimizer. Unless NOJOINOPTIMIZE was given or the order is fixed (outer
// joins; UPDATE and DELETE keep their target as the driver; a SELECT
// ordered through an index), the driver becomes the table with the fewest
// records, and each next table the smallest one linked to those before it
// by a condition (a table linked to none comes last).
//
// Sub-selects (IN (SELECT ...)) are read to the end before the first row,
// once per execution, so a statement that changes a table also read by its
// sub-select sees the table as it was before the statement. A test of a
// value against one goes through a filter on its canned result
// (sub_select_values.h), unless the IN list rewrite above took it.
//
// Field values. Prepare's field callback (ResolveField) binds a column node
// of any expression of the statement (result columns, SET values, ORDER BY)
// to its source table: "t.x" by correlation name, a bare "x" to the only
// table that has it (11949 "Ambiguous column name x" when several do). The
// row source is the TExpressionSource of those expressions: a bound column
// reads the current joined record of its table, blank while the table reads
// as blank.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_source.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_conditions.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;
class TSubSelectValues;

// How a statement wants its sources.
struct TSourceOptions {
  // The first source table stays the driver (UPDATE and DELETE; a SELECT
  // whose result is read in an index order of the first table).
  bool KeepDriver = false;
  // When given, plan lines are appended (join order, placed conditions).
  std::vector<std::string>* Plan = nullptr;
};

// One source table while the statement is prepared.
class TSourceCursor {
 public:
  TSourceCursor(const TSourceTable& parsed, TDataDirectory& directory, TDataCursor& cursor);
  ~TSourceCursor();
  TSourceCursor(const TSourceCursor&) = delete;
  TSourceCursor& operator=(const TSourceCursor&) = delete;

  const TSourceTable& Parsed() const { return FParsed; }
  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataCursor& DataCursor() const { return FDataCursor; }
  const std::string& TableName() const { return FTableName; }
  // The correlation name (the table name when none was given).
  const std::string& AliasName() const { return FAliasName; }
  // 1 for the driver.
  int32_t JoinOrder() const { return FJoinOrder; }
  // The current joined record (a record buffer of the cursor).
  const uint8_t* CurrentRecord() const { return FCurRecordBuffer.data(); }
  // The same buffer for a change through the table's cursor, which takes
  // the caller's copy of the current record and leaves the changed one.
  uint8_t* CurrentRecord() { return FCurRecordBuffer.data(); }
  // The table reads as blank: the row of an outer join without a match.
  bool IsBlank() const { return FBlank; }
  // The table is on the inner side of an outer join: it may read as blank.
  bool OuterInner() const { return FOuterGroupFirst != nullptr; }

 private:
  friend class TRowSource;

  const TSourceTable& FParsed;
  TDataDirectory& FDataDirectory;
  TDataCursor& FDataCursor;
  std::string FTableName;
  std::string FAliasName;
  int32_t FJoinOrder = 0;
  std::vector<uint8_t> FCurRecordBuffer;
  bool FBlank = false;
  // How the table joins the tables before it in join order.
  TJoinType FJoinType = jtNone;
  // The join condition as placed (verified, bound to the source tables).
  std::unique_ptr<TExpToken> FJoinTokens;
  // Left outer joins: on the first table of an inner group its last table
  // (itself for a plain LEFT OUTER JOIN); on every table of an inner group
  // the group's first table.
  TSourceCursor* FOuterGroupLast = nullptr;
  TSourceCursor* FOuterGroupFirst = nullptr;
  // Per execution: the part of the join condition that names this table,
  // as a filter whose parameters hold the earlier tables' expressions, and
  // the part that names only earlier tables.
  TFilterHandle FJoinFilterHandle = 0;
  std::unique_ptr<TExpToken> FJoinGuardTokens;
  // Instead of the filter, when the part that names this table is one
  // integer column = an expression over earlier tables, the column leading
  // an index, and no WHERE filter is on the table: each row of the earlier
  // tables looks its value up in that index (one descent to the first
  // match, then steps while the key's first field stays equal; a unique
  // one-field index has no second match). The tree is "column =
  // parameter"; FJoinRangeRecord the buffer the key is built from,
  // FJoinRangeKeyBytes that key and FJoinRangeKeyLength the bytes of its
  // first field.
  std::unique_ptr<TExpToken> FJoinRangeTokens;
  std::unique_ptr<TExpToken> FJoinRangeKey;
  std::vector<uint8_t> FJoinRangeRecord;
  std::vector<uint8_t> FJoinRangeKeyBytes;
  int FJoinRangeKeyLength = 0;
  bool FJoinRangeUnique = false;
  std::vector<TFilterHandle> FWhereFilterHandles;
  // Reading state: a row of the inner group was found since the table
  // started; the table has no further row for the rows before it.
  bool FMatched = false;
  bool FEndOfTable = false;
};

class TRowSource final : public TExpressionSource {
 public:
  // The most values of a sub-select that a filter takes as an IN list.
  static constexpr size_t kMaxListedValues = 10000;

  // The query's directory is the statement's own database; names with a
  // database part ("db\t", "Memory\t") open there.
  TRowSource(TDataQuery& query, TDataDirectory& database);
  ~TRowSource() override;
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;

  // Opens the sources and builds the join order (see above). The errors
  // are the statement's preparation errors.
  void Prepare(const TSourceOptions& options);
  // Binds a column node to its source table (the verifier's field
  // callback, client data this row source).
  static bool ResolveField(void* clientData, TExpToken& field);
  // A verifier for the statement's expressions over these sources: code,
  // names and context of the statement, the field callback above.
  TExpressionVerifier Verifier() const;

  // Places the conditions for one execution (parameters set) and reads
  // the sub-selects. Afterwards First gives the first row. With writePlan
  // the filters' counts and costs are estimated and ExecutionPlan holds the
  // "WHERE Clause Execution" section (where each condition went) and the
  // level of each join condition on its table; the sub-selects then write
  // their "Sub-Query Execution" sections when they are first tested.
  void Execute(bool writePlan = false);
  // The sections of the last execution: where the conditions went, then
  // those of the sub-selects tested so far.
  std::vector<std::string> ExecutionPlan() const;
  // The "Sub-Query Execution" sections of the sub-selects tested so far in
  // this execution (those nested in them included).
  std::vector<std::string> SubSelectPlan() const;
  // False: the constant conditions ruled every row out.
  bool ConstantsHold() const { return FConstantsHold; }

  // The joined rows, each with every scan condition true. Each returns
  // whether a row is current; the tables' CurrentRecord then hold it.
  bool First();
  bool Next();
  // After the driver's current record was deleted through its cursor: the
  // next row from the record that then is current, without a second row
  // of the deleted record.
  bool Refresh();

  // The tables in FROM order (output order).
  const std::vector<std::unique_ptr<TSourceCursor>>& Tables() const { return FTables; }
  TSourceCursor& Driver() const { return *FJoinOrder.front(); }
  // The table with that correlation name; null when there is none.
  TSourceCursor* FindTable(std::string_view aliasName) const;
  bool HasJoins() const { return FJoinOrder.size() > 1; }
  // The statement's own evaluator over this source (11950, the statement's
  // names and locale).
  TExpressionEvaluator& Evaluator() { return FEvaluator; }

  // TExpressionSource.
  bool GetFieldValue(TExpToken& field) override;
  TExpTextIndex TextIndexOf(const TExpToken& field) override;
  bool SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) override;
  bool LastAutoIncValue(std::string_view tableName, int32_t& value) override;

 private:
  // source_tables.cpp: opening and naming.
  void OpenTables();
  void CloseTables();
  bool ResolveSubSelect(TExpToken& field);
  // A child query's column qualified with a correlation name of a query
  // it is part of (a correlated sub-query, which this engine does not run)
  // is refused with 11949 saying so.
  void RefuseOuterColumn(const TExpToken& field) const;
  // source_joins.cpp: the join order and the conditions.
  void BuildJoins();
  void AddRightOuterJoin(TSourceCursor& target, std::unique_ptr<TExpToken> condition);
  void ClassifyWhere(std::unique_ptr<TExpToken> node);
  void AddJoinCondition(TSourceCursor& table, std::unique_ptr<TExpToken> condition);
  void OptimizeJoinOrder();
  void NumberJoinOrder();
  void WriteJoinPlan(std::string_view heading);
  // source_reading.cpp: the placement per execution and the nested loops.
  void DropFilters();
  void BuildJoinFilter(TSourceCursor& table, bool calculateCosts);
  void WriteWherePlan();
  void WriteJoinFilterPlan();
  // The scan expressions, tested on each joined candidate row.
  void WriteScanPlan();
  // Whether the join is ordered with its costs, when more than one table.
  void WriteJoinCostPlan();
  enum class TReadStep : uint8_t { rsStart, rsNext, rsCurrent };
  bool StartTable(TSourceCursor& table);
  bool RangeJoin(TSourceCursor& table, const TExpToken& filter);
  bool StartRange(TSourceCursor& table);
  // The next record of the value StartRange looked up; false after its last.
  bool NextInRange(TSourceCursor& table);
  bool ReadFrom(size_t level, TReadStep step);
  bool ScanHolds();

  TDataQuery& FQuery;
  TDataDirectory& FDatabase;
  TSourceOptions FOptions;
  std::vector<std::unique_ptr<TSourceCursor>> FTables;
  std::vector<TSourceCursor*> FJoinOrder;
  // WHERE conditions naming no column, on one table, and per candidate.
  std::vector<std::unique_ptr<TExpToken>> FConstantTokens;
  std::vector<std::pair<TSourceCursor*, std::unique_ptr<TExpToken>>> FTableTokens;
  std::unique_ptr<TExpToken> FScanExpressionTokens;
  // Per execution: the conditions on one table whose sub-selects gave too
  // many values for an IN list filter.
  std::unique_ptr<TExpToken> FListScanTokens;

  std::vector<std::unique_ptr<TSubSelectValues>> FSubSelects;
  TParameterLinks FParameterLinks;
  std::vector<std::string> FExecutionPlan;
  TExpressionEvaluator FEvaluator;
  bool FConstantsHold = true;
  bool FStarted = false;
};

}  // namespace cairn
