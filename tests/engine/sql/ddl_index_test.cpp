// CREATE INDEX and DROP INDEX by statement.
#include <gtest/gtest.h>

#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

class DdlIndex : public TStatementTest {
 protected:
  void SetUp() override {
    TStatementTest::SetUp();
    Run("CREATE TABLE t (id INTEGER, v INTEGER)");
    AddRows("t", {{{"id", 1}, {"v", 10}}, {{"id", 2}, {"v", 10}}, {{"id", 3}, {"v", 30}}});
  }
  std::vector<std::string> IndexNames() {
    TDataTable& t = Open(Db(), "t");
    std::vector<std::string> names;
    for (int i = 1; i <= t.IndexCount(); ++i) names.push_back(t.GetIndexDefinition(i).IndexName);
    Close(Db(), t);
    return names;
  }
  bool AutoPrimary() {
    TDataTable& t = Open(Db(), "t");
    const bool automatic = t.AutoPrimaryIndex();
    Close(Db(), t);
    return automatic;
  }
};

TEST_F(DdlIndex, CreateAndDropSecondaryIndexes) {
  Run("CREATE NOCASE INDEX byv ON t (v DESC, id) COMPRESS FULL");
  EXPECT_EQ(IndexNames(), std::vector<std::string>{"byv"});
  EXPECT_TRUE(Sound("t"));
  TDataTable& t = Open(Db(), "t");
  const TIndexDefinition& byv = t.GetIndexDefinition(1);
  EXPECT_TRUE(byv.KeyCaseInsensitive);
  EXPECT_TRUE(byv.KeyDescendingFields[0]);
  EXPECT_EQ(byv.KeyCompressionType, icFull);
  EXPECT_EQ(byv.KeyFields[1], 1);
  Close(Db(), t);

  EXPECT_EQ(Failure("CREATE INDEX byv ON t (id)").ErrorCode(), CAIRN_INDEXEXISTS);
  Run("CREATE INDEX IF NOT EXISTS BYV ON t (id)");
  EXPECT_EQ(Failure("CREATE INDEX byzz ON t (zz)").ErrorMessage(),
            "Expected column name but instead found zz in CREATE INDEX SQL statement");
  Run("CREATE INDEX byid ON t (RecordID)");
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{"byv", "byid"}));

  Run("DROP INDEX t.byv");
  Run("DROP INDEX IF EXISTS t.byv");
  EXPECT_EQ(Failure("DROP INDEX t.byv").ErrorCode(), CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(IndexNames(), std::vector<std::string>{"byid"});
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlIndex, AUniqueIndexOverDuplicatesIsRefusedWithoutAHandler) {
  const ECairnEngineError e = Failure("CREATE UNIQUE INDEX uv ON t (v)");
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_EQ(e.ErrorIndexName(), "uv");
  EXPECT_EQ(e.ErrorTableName(), "t");
  EXPECT_TRUE(IndexNames().empty());
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 2, 3}));
  EXPECT_TRUE(Sound("t"));

  // A handler that goes on drops the duplicate, and the count is reported.
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.SetDataLostCallback(nullptr, [](void*, uint8_t, std::string_view, bool& go, bool&) {
    go = true;
    return true;
  });
  statement.PrepareStatement("CREATE UNIQUE INDEX uv ON t (v)");
  statement.ExecuteStatement();
  EXPECT_EQ(statement.RowsAffected(), 1);
  statement.Free();
  EXPECT_EQ(IndexNames(), std::vector<std::string>{"uv"});
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 3}));
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlIndex, DropIndexPrimary) {
  // On the automatic primary index: nothing with IF EXISTS, else it is the
  // automatic one again.
  Run("DROP INDEX IF EXISTS t");
  Run("DROP INDEX t.PRIMARY");
  EXPECT_TRUE(AutoPrimary());
  Run("ALTER TABLE t ADD PRIMARY KEY (id)");
  EXPECT_FALSE(AutoPrimary());
  Run("DROP INDEX IF EXISTS t.primary");
  EXPECT_TRUE(AutoPrimary());
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 2, 3}));
  EXPECT_TRUE(Sound("t"));
}

}  // namespace
}  // namespace cairn::test
