// The table maintenance statements.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

class DdlMaintenance : public TStatementTest {
 protected:
  void SetUp() override {
    TStatementTest::SetUp();
    Run("CREATE TABLE t (id INTEGER, v INTEGER, PRIMARY KEY (id))");
    AddRows("t", {{{"id", 3}, {"v", 30}}, {{"id", 1}, {"v", 10}}, {{"id", 2}, {"v", 20}}});
  }

  // Runs a statement with a log callback; the lines logged.
  std::vector<std::string> Logged(const std::string& sql) {
    std::vector<std::string> lines;
    TQueryStatement& statement = TQueryStatement::Create(Db());
    statement.SetLogCallback(&lines, [](void* data, std::string_view line) {
      static_cast<std::vector<std::string>*>(data)->emplace_back(line);
      return true;
    });
    statement.PrepareStatement(sql);
    statement.ExecuteStatement();
    statement.Free();
    return lines;
  }
};

TEST_F(DdlMaintenance, EmptyOptimizeAndDrop) {
  Run("CREATE INDEX byv ON t (v DESC)");
  EXPECT_EQ(Run("OPTIMIZE TABLE t ON byv NOBACKUP"), 3);
  EXPECT_FALSE(Exists("t.dbk"));
  EXPECT_TRUE(Sound("t"));
  EXPECT_EQ(Run("OPTIMIZE TABLE t"), 3);
  EXPECT_TRUE(Exists("t.dbk"));
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 2, 3}));

  EXPECT_EQ(Run("EMPTY TABLE t"), 3);
  EXPECT_EQ(Run("EMPTY TABLE t"), 0);
  EXPECT_TRUE(Sound("t"));
  EXPECT_TRUE(Column("t", "id").empty());

  Run("DROP TABLE t");
  EXPECT_FALSE(Exists("t.dat"));
  EXPECT_FALSE(Exists("t.idx"));
  Run("DROP TABLE IF EXISTS t");
  Run("EMPTY TABLE IF EXISTS t");
  Run("OPTIMIZE TABLE IF EXISTS t");
  EXPECT_EQ(Failure("DROP TABLE t").ErrorCode(), CAIRN_OSENOENT);
}

TEST_F(DdlMaintenance, RenameStaysInTheDatabase) {
  Run("RENAME TABLE t TO u");
  EXPECT_FALSE(Exists("t.dat"));
  EXPECT_EQ(Column("u", "v"), (std::vector<std::optional<int32_t>>{10, 20, 30}));
  EXPECT_TRUE(Sound("u"));
  Run("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(Failure("RENAME TABLE t TO u").ErrorCode(), CAIRN_TABLEEXISTS);
  for (const char* target : {"\"../x\"", "\"db\\x\"", "\"Memory\\x\"", "\"a/b\""}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Failure(std::string("RENAME TABLE t TO ") + target).ErrorCode(), CAIRN_SQLEXEC);
  }
  EXPECT_TRUE(Exists("t.dat"));
  Run("RENAME TABLE IF EXISTS missing TO v");
  EXPECT_FALSE(Exists("v.dat"));
}

TEST_F(DdlMaintenance, VerifyRepairAndUpgradeLogToTheStatement) {
  const std::vector<std::string> verified = Logged("VERIFY TABLE t");
  EXPECT_FALSE(verified.empty());
  EXPECT_FALSE(Exists("t.dbk")) << "a verification changes nothing";
  const std::vector<std::string> repaired = Logged("REPAIR TABLE t FORCEINDEXREBUILD");
  EXPECT_FALSE(repaired.empty());
  EXPECT_TRUE(Exists("t.dbk"));
  EXPECT_TRUE(Sound("t"));
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 2, 3}));
  EXPECT_FALSE(Logged("UPGRADE TABLE t").empty());
  EXPECT_TRUE(Sound("t"));
  Run("VERIFY TABLE IF EXISTS missing");
}

TEST_F(DdlMaintenance, ProgressReachesTheStatement) {
  struct TCase {
    const char* Sql;
    bool Stepped;  // reported as stepped progress
  };
  Run("CREATE TABLE u (id INTEGER, v INTEGER)");
  for (const TCase& c :
       {TCase{"ALTER TABLE t ADD c INTEGER", false}, TCase{"CREATE INDEX byv ON t (v)", false},
        TCase{"OPTIMIZE TABLE t", false},
        TCase{"EXPORT TABLE t TO \"t.txt\" COLUMNS (id, v)", false},
        TCase{"IMPORT TABLE u FROM \"t.txt\"", false}, TCase{"VERIFY TABLE t", true},
        TCase{"REPAIR TABLE t", true}}) {
    SCOPED_TRACE(c.Sql);
    std::vector<uint16_t> percents;
    TQueryStatement& statement = TQueryStatement::Create(Db());
    statement.SetProgressCallback(&percents, [](void* data, uint16_t percent) {
      static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
      return true;
    });
    statement.SetSteppedProgressCallback(&percents, [](void* data, std::string_view,
                                                       uint16_t percent) {
      static_cast<std::vector<uint16_t>*>(data)->push_back(static_cast<uint16_t>(1000 + percent));
      return true;
    });
    statement.PrepareStatement(c.Sql);
    statement.ExecuteStatement();
    statement.Free();
    const uint16_t done = c.Stepped ? 1000 : 100;  // a stepped report, or 100%
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(),
                            [&](uint16_t p) { return c.Stepped ? p >= done : p == done; }));
    EXPECT_TRUE(Sound("t"));
  }
}

}  // namespace
}  // namespace cairn::test
