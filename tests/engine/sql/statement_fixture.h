// Statements run against a fresh database directory, as a program runs
// them: created, prepared, executed, freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_check.h"

namespace cairn::test {

class TStatementTest : public TTableTest {
 protected:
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

  // The database's name in messages.
  std::string DbName() { return Db().ProperDataDirectoryName(); }

  TDataDirectory* FDb = nullptr;
};

}  // namespace cairn::test
