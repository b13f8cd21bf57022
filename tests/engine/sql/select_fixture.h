// SELECT statements run over small tables: tables made from column specs
// and rows of value texts (nullopt for blank), results read back as texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_value.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_query.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn::test {

using TCell = std::optional<std::string>;
using TTextRow = std::vector<TCell>;
using TTextRows = std::vector<TTextRow>;

// The text of a node's value; nullopt when blank.
inline TCell CellOf(const TExpToken& node) {
  if (node.FIsNull) return std::nullopt;
  std::string text;
  AppendValueText(node, text);
  return text;
}

class TSelectTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    FSession.SetPrivateDirectory(FDir.Path());
  }

  // Creates a table with the fields and rows (one text per field), closed
  // again; a memo value is written as its blob.
  void MakeTable(const std::string& name, const std::vector<TFieldSpec>& fields,
                 const TTextRows& rows, TTableDescription d = {}) {
    if (d.Fields.empty()) d = Describe(fields);
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, name, d);
    for (const TTextRow& row : rows) {
      TBytes r = NewRecord(t);
      std::vector<TBlobBuffer> blobs;
      for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        const TFieldDefinition& f = t.FieldDefinitions()[i];
        if (f.DataType == dtBlob) {
          blobs.push_back(BlobValue(t, f.FieldName, *row[i]));
          continue;
        }
        TExpToken text;
        text.SetStringValue(*row[i]);
        TExpToken value;
        SetNodeType(value, {f.DataType, f.SubType, f.DataSize, f.DataDecimals});
        ASSERT_TRUE(ConvertValue(text, value)) << *row[i];
        PutFieldValue(f, r.data(), value.FValue.data());
      }
      std::vector<TBlobBuffer*> written;
      for (TBlobBuffer& b : blobs) written.push_back(&b);
      Insert(t, r, written);
    }
    Close(dir, t);
  }

  void TearDown() override {
    FreeStatement();
    TTableTest::TearDown();
  }

  void FreeStatement() {
    if (FStatement != nullptr) FStatement->Free();
    FStatement = nullptr;
    FSelect = nullptr;
  }

  // Prepares the statement in the database directory; maxRows is the
  // caller's row limit.
  TSelectQuery& Prepare(const std::string& sql, bool live = false, int32_t maxRows = -1) {
    FreeStatement();
    FStatement = &TQueryStatement::Create(Dir());
    FStatement->FWantLiveResult = live;
    FStatement->FMaxNumOfRows = maxRows;
    FStatement->PrepareStatement(sql);
    FSelect = FStatement->DataQuery().FSelectQuery.get();
    return *FSelect;
  }

  // Executes the prepared statement; its result cursor.
  TDataCursor& Execute(std::string* plan = nullptr) {
    TDataCursor* result = FStatement->ExecuteStatement(0, {}, nullptr, plan != nullptr, plan);
    EXPECT_NE(result, nullptr);
    return *result;
  }

  // The visible columns of a cursor's rows, in order, as texts.
  static TTextRows RowsOf(TDataCursor& cursor, uint16_t columns) {
    TTextRows rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      TTextRow row;
      for (uint16_t i = 0; i < columns; ++i) {
        const TFieldDefinition& f = cursor.FieldDefinitions()[i];
        TExpToken node;
        SetNodeType(node, {f.DataType, f.SubType, f.DataSize, f.DataDecimals});
        if (f.DataType == dtBlob) {
          node.FIsNull = !cursor.ReadFieldValue(f, record.data(), node.FValue);
        } else {
          node.FIsNull = !cursor.GetField(f.FieldNum, record.data(), node.FValue.data());
        }
        row.push_back(CellOf(node));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Runs the statement; the rows of its result.
  TTextRows Run(const std::string& sql, bool live = false, int32_t maxRows = -1) {
    TSelectQuery& select = Prepare(sql, live, maxRows);
    return RowsOf(Execute(), select.VisibleColumnCount());
  }

  // The names of the visible result columns.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (uint16_t i = 0; i < FSelect->VisibleColumnCount(); ++i) {
      names.push_back(FSelect->ResultFields()[i].FieldName);
    }
    return names;
  }

  // A one-column table of integers.
  void MakeIntegers(const std::string& name, const std::string& column,
                    const std::vector<std::string>& values) {
    TTextRows rows;
    for (const std::string& v : values) rows.push_back({v});
    MakeTable(name, {{column, dtInteger}}, rows);
  }

  // No file of the directory but those of the table `source` holds text.
  void ExpectNoFileHolds(const std::string& text, const std::string& source) {
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path())) {
      if (entry.path().filename().string().starts_with(source)) continue;
      EXPECT_EQ(ReadFileBytes(entry.path().string()).find(text), std::string::npos)
          << entry.path();
    }
  }

  TQueryStatement* FStatement = nullptr;
  TSelectQuery* FSelect = nullptr;
};

// Rows of one column.
inline TTextRows Column(const std::vector<TCell>& values) {
  TTextRows rows;
  for (const TCell& v : values) rows.push_back({v});
  return rows;
}

}  // namespace cairn::test
