// Statements run against a fresh database directory, as a program runs
// them: created, prepared, executed, freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_check.h"

namespace cairn::test {

// One row: values by column name; a missing column stays NULL.
using TIntRow = std::map<std::string, int32_t>;

class TStatementTest : public TTableTest {
 protected:
  TStatementTest() { FSession.SetPrivateDirectory(FPrivate.Path()); }

  void SetUp() override {
    TTableTest::SetUp();
    FDb = &Dir();
  }
  void TearDown() override {
    FSession.CloseDataDirectory(FDb);
    TTableTest::TearDown();
  }

  TDataDirectory& Db() { return *FDb; }

  // Prepares and executes one statement; the rows affected.
  int32_t Run(const std::string& sql, std::string* plan = nullptr) {
    TQueryStatement& statement = TQueryStatement::Create(Db());
    struct TFree {
      TQueryStatement& S;
      ~TFree() { S.Free(); }
    } freeing{statement};
    statement.PrepareStatement(sql);
    EXPECT_EQ(statement.ExecuteStatement(0, {}, nullptr, plan != nullptr, plan), nullptr);
    return statement.RowsAffected();
  }

  // The error that preparing or executing the statement raises.
  ECairnEngineError Failure(const std::string& sql) {
    return ErrorRaisedBy([&] { Run(sql); });
  }

  // The structural check of the table passes.
  ::testing::AssertionResult Sound(const std::string& table) {
    TDataTable& t = Open(Db(), table);
    ::testing::AssertionResult result = TableIsSound(t);
    Close(Db(), t);
    return result;
  }

  // Appends rows of integer values.
  void AddRows(const std::string& table, const std::vector<TIntRow>& rows) {
    TDataTable& t = Open(Db(), table);
    for (const TIntRow& row : rows) {
      TBytes r = NewRecord(t);
      for (const auto& [name, value] : row) PutInt(t, r, name, value);
      Insert(t, r);
    }
    Close(Db(), t);
  }

  // The values of an integer column in primary-index order (nullopt: NULL).
  std::vector<std::optional<int32_t>> Column(const std::string& table, const std::string& name) {
    TDataCursor& c = TDataCursor::Create(Db());
    c.SetTableName(table);
    c.OpenCursor();
    const uint16_t field = c.GetFieldDefinitionByName(name).FieldNum;
    std::vector<std::optional<int32_t>> values;
    std::vector<uint8_t> record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      uint8_t bytes[4] = {};
      if (c.GetField(field, record.data(), bytes)) {
        values.emplace_back(LoadLE<int32_t>(bytes));
      } else {
        values.emplace_back(std::nullopt);
      }
    }
    c.Free();
    return values;
  }

  bool Exists(const std::string& file) const { return std::filesystem::exists(FDir.File(file)); }

  // The database's name in messages.
  std::string DbName() { return Db().ProperDataDirectoryName(); }

  TTempDir FPrivate;
  TDataDirectory* FDb = nullptr;
};

}  // namespace cairn::test
