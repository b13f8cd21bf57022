// Statements over small tables for the SQL tests: tables made and filled
// as the filter tests make them, a statement parsed as statement
// preparation parses it, and the joined rows of its sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_tables.h"
#include "tests/engine/cursor/filter_fixture.h"

namespace cairn::test {

using TRowTexts = std::vector<std::string>;

class TSqlTest : public TFilterTest {
 protected:
  // A table of integer columns with the rows given (a row's missing values
  // are blank), and an index on each column named in `indexed`.
  void IntTable(const std::string& name, const std::vector<std::string>& columns,
                const std::vector<TValues>& rows, const std::vector<uint16_t>& indexed = {}) {
    std::vector<TFieldSpec> fields;
    for (const std::string& column : columns) fields.push_back({column, dtInteger});
    std::vector<TIndexSpec> indexes;
    for (const uint16_t field : indexed)
      indexes.emplace_back("ix" + columns[field - 1], std::vector<uint16_t>{field});
    MakeTable(name, Table(fields, indexes), rows);
  }

  // Parses one statement.
  static std::unique_ptr<TDataQuery> Parse(const std::string& sql) {
    TExpressionParser parser;
    BeginStatement(parser, sql, 1, 1, "db");
    auto query = std::make_unique<TDataQuery>();
    query->ParseQuery(parser);
    return query;
  }

  // A statement of the directory, freed when the scope ends.
  struct TScopedStatement {
    explicit TScopedStatement(TDataDirectory& dir) : Statement(TQueryStatement::Create(dir)) {}
    ~TScopedStatement() { Statement.Free(); }
    TScopedStatement(const TScopedStatement&) = delete;
    TScopedStatement& operator=(const TScopedStatement&) = delete;
    TQueryStatement& Statement;
  };

  // As a statement's preparation does: the query and its child queries
  // belong to the statement (whose session holds their results).
  static void BelongTo(TDataQuery& query, TQueryStatement& statement) {
    query.FQueryStatement = &statement;
    for (const auto& sub : query.FSubQueries) BelongTo(*sub, statement);
    for (const auto& part : query.FMergeQueries) BelongTo(*part, statement);
  }

  // The joined rows of the statement's sources: per row the first column
  // of each table in FROM order ("-" for a blank table or value), joined
  // with ",", sorted.
  std::vector<std::string> Joined(const std::string& sql, TSourceOptions options = {}) {
    // Freed last: the query's results go first.
    const TScopedStatement statement(Dir());
    std::unique_ptr<TDataQuery> query = Parse(sql);
    BelongTo(*query, statement.Statement);
    TRowSource rows(*query, Dir());
    rows.Prepare(options);
    rows.Execute();
    std::vector<std::string> out;
    for (bool row = rows.First(); row; row = rows.Next()) out.push_back(RowText(rows));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Prepares and executes one statement in the database; the rows
  // affected, also when the execution fails (then through `affected`, and
  // the error passes on).
  int32_t Run(const std::string& sql, int32_t* affected = nullptr) {
    TQueryStatement& statement = TQueryStatement::Create(Dir());
    struct TFree {
      TQueryStatement& S;
      int32_t* Affected;
      ~TFree() {
        if (Affected != nullptr) *Affected = S.RowsAffected();
        S.Free();
      }
    } freeing{statement, affected};
    statement.PrepareStatement(sql);
    statement.ExecuteStatement();
    return statement.RowsAffected();
  }

  // Every live row of a table: its values as texts ("-" for blank) joined
  // with ",", sorted.
  TRowTexts Contents(const std::string& table) {
    TDataCursor& c = OpenCursor(table);
    std::vector<std::string> out;
    std::vector<uint8_t> r(c.RecordSize());
    std::vector<uint8_t> value;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
      std::string text;
      for (uint16_t i = 1; i <= c.FieldCount(); ++i) {
        const TFieldDefinition& f = c.GetFieldDefinitionByPos(i);
        if (i > 1) text += ",";
        if (!c.ReadFieldValue(f, r.data(), value)) {
          text += "-";
        } else if (f.DataType == dtString || f.DataType == dtBlob) {
          text += reinterpret_cast<const char*>(value.data());
        } else if (f.DataType == dtSmallInt) {
          text += std::to_string(LoadLE<int16_t>(value.data()));
        } else {
          text += std::to_string(LoadLE<int32_t>(value.data()));
        }
      }
      out.push_back(text);
    }
    c.Free();
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string RowText(const TRowSource& rows) {
    std::string text;
    for (const auto& table : rows.Tables()) {
      if (!text.empty()) text += ",";
      uint8_t bytes[4] = {};
      const TFieldDefinition& first = table->DataCursor().GetPhysicalFieldDefinition(1);
      if (table->IsBlank() || !GetFieldValue(first, table->CurrentRecord(), bytes)) {
        text += "-";
      } else {
        text += std::to_string(LoadLE<int32_t>(bytes));
      }
    }
    return text;
  }
};

}  // namespace cairn::test
