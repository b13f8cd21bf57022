// cairn sql, run as the user runs it, and the printing of its results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/tools/tool_runner.h"
#include "tools/result_printer.h"

namespace cairn::test {
namespace {

class CairnSql : public TTableTest {
 protected:
  TToolResult Sql(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), {"sql", FDir.Path()});
    return RunTool(arguments, input);
  }
};

TEST_F(CairnSql, RunsAScriptAndStopsAtTheFirstFailureWithItsPlace) {
  const TToolResult run = Sql({"-c",
                               "CREATE TABLE t (id INTEGER, v INTEGER);\n"
                               "\n"
                               "  CREATE INDEX byv ON t (zz);\n"
                               "CREATE TABLE u (a INTEGER)"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "0 rows affected\n");
  EXPECT_EQ(
      run.Err,
      "cairn sql: line 3, column 26: Cairn Engine Error # 11949 SQL parsing error - Expected "
      "column name but instead found zz in CREATE INDEX SQL statement at line 3, column 26\n");
  EXPECT_FALSE(std::filesystem::exists(FDir.File("u.dat")));

  // The log lines of a verification come before its rows affected.
  const TToolResult verify = Sql({"-c", "VERIFY TABLE t"});
  EXPECT_EQ(verify.Status, 0) << verify.Err;
  EXPECT_EQ(verify.Out.rfind("Verification of table t started at ", 0), 0u) << verify.Out;
  EXPECT_TRUE(verify.Out.ends_with("\n0 rows affected\n")) << verify.Out;

  // An execution error is placed at its statement.
  const TToolResult commit = Sql({"-c", "START TRANSACTION;\nCOMMIT;\n COMMIT"});
  EXPECT_EQ(commit.Status, 1);
  EXPECT_EQ(commit.Err.rfind("cairn sql: line 3, column 2: Cairn Engine Error # 11950 SQL "
                             "execution error - No transaction in progress for ",
                             0),
            0u)
      << commit.Err;
}

TEST_F(CairnSql, ScriptsComeFromAFileOrStandardInput) {
  WriteFileBytes(FDir.File("script.sql"), "CREATE TABLE t (a INTEGER); EMPTY TABLE t;");
  const TToolResult fromFile = Sql({"-f", FDir.File("script.sql"), "--mode", "tsv"});
  EXPECT_EQ(fromFile.Status, 0) << fromFile.Err;
  EXPECT_EQ(fromFile.Out, "");
  EXPECT_EQ(fromFile.Err, "0 rows affected\n0 rows affected\n");

  const TToolResult fromInput = Sql({"--plan"}, "DROP TABLE t");
  EXPECT_EQ(fromInput.Status, 0) << fromInput.Err;
  EXPECT_NE(fromInput.Out.find("SQL statement (Executed with 1.0 Build 1)\n"), std::string::npos);
  EXPECT_NE(fromInput.Out.find("\nDROP TABLE t\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("t.dat")));

  EXPECT_EQ(Sql({"-f", FDir.File("missing.sql")}).Status, 1);
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--password-stdin"}, {"-c", "x", "-f", "y"}, {"--mode", "xml", "-c", "x"}, {"-c"}}) {
    EXPECT_EQ(Sql(wrong).Status, 2);
  }
}

TEST_F(CairnSql, ResultsInEachMode) {
  ASSERT_EQ(Sql({"-c",
                 "CREATE TABLE t (id INTEGER, name VARCHAR(20));"
                 "INSERT INTO t VALUES (1, 'Ann');"
                 "INSERT INTO t (id) VALUES (2)"})
                .Status,
            0);
  const std::string select = "SELECT id, name FROM t ORDER BY id";
  const TToolResult tsv = Sql({"--mode", "tsv", "-c", select});
  EXPECT_EQ(tsv.Status, 0) << tsv.Err;
  EXPECT_EQ(tsv.Out, "id\tname\n1\tAnn\n2\t\n");
  EXPECT_EQ(tsv.Err, "");
  EXPECT_EQ(Sql({"--mode", "csv", "-c", select}).Out, "id,name\r\n1,Ann\r\n2,\r\n");
  EXPECT_EQ(Sql({"-c", select + "; DELETE FROM t WHERE id = 2"}).Out,
            "id | name\n---+-----\n1  | Ann\n2  | NULL\n1 row affected\n");
}

TEST_F(CairnSql, PasswordsComeFromStandardInputAndAreNeverShown) {
  const std::string create =
      "CREATE TABLE s (a INTEGER ENCRYPTED WITH 'first');"
      "CREATE TABLE r (a INTEGER ENCRYPTED WITH 'second')";
  ASSERT_EQ(Sql({"-c", create}).Status, 0);
  const std::string script = "EMPTY TABLE s; EMPTY TABLE r; ALTER TABLE s ENCRYPTED WITH 'third'";
  const TToolResult without = Sql({"-c", script});
  EXPECT_EQ(without.Status, 1);
  const TToolResult with = Sql({"-c", script, "--password-stdin", "--plan"}, "first\nsecond\n");
  EXPECT_EQ(with.Status, 0) << with.Err;
  EXPECT_EQ(with.Out.find("third"), std::string::npos);
  EXPECT_NE(with.Out.find("ENCRYPTED WITH '***'"), std::string::npos);
  EXPECT_EQ(Sql({"-c", "EMPTY TABLE s", "--password-stdin"}, "third\n").Status, 0);
}

class ResultPrinter : public TTableTest {};

TEST_F(ResultPrinter, TableCsvAndTsv) {
  TDataDirectory& dir = Dir();
  TTableDescription d =
      Describe({{"n", dtInteger}, {"name", dtString, 20}, {"notes", dtBlob, 0, stMemo}});
  TDataTable& t = AsDataTable(dir.CreateDataTable("r", false, [&](TDirectoryTable& table) {
    ApplyTableDescriptionRules(d, "r");
    AsDataTable(table).CreateTable(d);
  }));
  TBytes first = NewRecord(t);
  PutInt(t, first, "n", 1);
  PutText(t, first, "name", "Zoë, \"Z\"");
  TBlobBuffer memo = BlobValue(t, "notes", "a\tb\nc");
  Insert(t, first, {&memo});
  TBytes second = NewRecord(t);
  PutText(t, second, "name", "x");
  Insert(t, second);
  dir.CloseDataTable(t, false, false, false, false);

  TDataCursor& cursor = TDataCursor::Create(dir);
  cursor.SetTableName("r");
  cursor.OpenCursor();
  const auto print = [&](tool::TOutputMode mode) {
    std::string out;
    tool::PrintResult(cursor, mode, out);
    return out;
  };
  EXPECT_EQ(print(tool::TOutputMode::Table),
            "n    | name     | notes\n"
            "-----+----------+------\n"
            "1    | Zoë, \"Z\" | a\tb\nc\n"
            "NULL | x        | NULL\n");
  EXPECT_EQ(print(tool::TOutputMode::Csv),
            "n,name,notes\r\n1,\"Zoë, \"\"Z\"\"\",\"a\tb\nc\"\r\n,x,\r\n");
  EXPECT_EQ(print(tool::TOutputMode::Tsv), "n\tname\tnotes\n1\tZoë, \"Z\"\ta\\tb\\nc\n\tx\t\n");
  EXPECT_EQ(print(tool::TOutputMode::Line),
            "    n = 1\n"
            " name = Zoë, \"Z\"\n"
            "notes = a\tb\nc\n"
            "\n"
            "    n = NULL\n"
            " name = x\n"
            "notes = NULL\n");
  EXPECT_EQ(print(tool::TOutputMode::Json),
            "[{\"n\":1,\"name\":\"Zoë, \\\"Z\\\"\",\"notes\":\"a\\tb\\nc\"},\n"
            "{\"n\":null,\"name\":\"x\",\"notes\":null}]\n");
  // Without headers, NULL as an empty cell, kept to 16 characters: the
  // widest column is narrowed first, its value cut after a whole "ë".
  tool::TPrintOptions narrow(tool::TOutputMode::Table);
  narrow.Headers = false;
  narrow.NullText = "";
  narrow.Width = 16;
  std::string out;
  tool::PrintResult(cursor, narrow, out);
  EXPECT_EQ(out, "1 | Zoë… | a\tb\nc\n  | x    |\n");
  tool::TPrintOptions csv(tool::TOutputMode::Csv);
  csv.Headers = false;
  out.clear();
  tool::PrintResult(cursor, csv, out);
  EXPECT_EQ(out, "1,\"Zoë, \"\"Z\"\"\",\"a\tb\nc\"\r\n,x,\r\n");
  cursor.Free();
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn::test
