// EXPORT TABLE and IMPORT TABLE by statement.
#include <gtest/gtest.h>

#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

using DdlTableFile = TStatementTest;

TEST_F(DdlTableFile, ExportAndImportThroughAFileOfTheDatabase) {
  Run("CREATE TABLE t (id INTEGER, v INTEGER)");
  AddRows("t", {{{"id", 1}, {"v", 10}}, {{"id", 2}}});
  EXPECT_EQ(Run("EXPORT TABLE t TO \"t.txt\" DELIMITER ';' WITH HEADERS"), 2);
  EXPECT_EQ(ReadFileBytes(FDir.File("t.txt")), "id;v\r\n1;10\r\n2;\r\n");
  EXPECT_EQ(Run("EXPORT TABLE t EXCLUSIVE TO \"v.txt\" COLUMNS (V, id)"), 2);
  EXPECT_EQ(ReadFileBytes(FDir.File("v.txt")), "10,1\r\n,2\r\n");

  Run("CREATE TABLE u (v INTEGER, id INTEGER)");
  EXPECT_EQ(Run("IMPORT TABLE u FROM \"t.txt\" DELIMITER ';' WITH HEADERS"), 2);
  EXPECT_EQ(Run("IMPORT TABLE u FROM \"" + FDir.File("v.txt") + "\" COLUMNS (v, ID)"), 2);
  EXPECT_EQ(Column("u", "v"),
            (std::vector<std::optional<int32_t>>{10, std::nullopt, 10, std::nullopt}));
  EXPECT_EQ(Column("u", "id"), (std::vector<std::optional<int32_t>>{1, 2, 1, 2}));
  EXPECT_TRUE(Sound("u"));

  Run("EXPORT TABLE IF EXISTS missing TO \"m.txt\"");
  EXPECT_FALSE(Exists("m.txt"));
  EXPECT_EQ(Failure("EXPORT TABLE t TO \"t.txt\" COLUMNS (id, zz)").ErrorMessage(),
            "Expected column name but instead found zz in EXPORT TABLE SQL statement");
}

TEST_F(DdlTableFile, ATableFileIsNeverAnExportTarget) {
  Run("CREATE TABLE itzarn (a INTEGER)");
  AddRows("itzarn", {{{"a", 1}}});
  const std::string data = ReadFileBytes(FDir.File("itzarn.dat"));
  for (const char* target : {"itzarn.dat", "itzarn.IDX", "other.blb", "x.dbk"}) {
    SCOPED_TRACE(target);
    EXPECT_NE(ErrorCodeOf([&] { Run(std::string("EXPORT TABLE itzarn TO \"") + target + "\""); }),
              0);
  }
  EXPECT_EQ(ReadFileBytes(FDir.File("itzarn.dat")), data);
  EXPECT_TRUE(Sound("itzarn"));
}

}  // namespace
}  // namespace cairn::test
