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
#include "engine/sql/source_tables.h"
#include "tests/engine/cursor/filter_fixture.h"

namespace cairn::test {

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

  // The joined rows of the statement's sources: per row the first column
  // of each table in FROM order ("-" for a blank table or value), joined
  // with ",", sorted.
  std::vector<std::string> Joined(const std::string& sql, TSourceOptions options = {}) {
    std::unique_ptr<TDataQuery> query = Parse(sql);
    TRowSource rows(*query, Dir());
    rows.Prepare(options);
    rows.Execute();
    std::vector<std::string> out;
    for (bool row = rows.First(); row; row = rows.Next()) out.push_back(RowText(rows));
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

using TRowTexts = std::vector<std::string>;

}  // namespace cairn::test
