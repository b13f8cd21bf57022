// The interactive shell of `cairn sql`, typed at on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/tools/pty_session.h"
#include "tests/tools/tool_runner.h"

namespace cairn::test {
namespace {

constexpr char kPrompt[] = "cairn> ";

class CairnShell : public ::testing::Test {
 protected:
  // A shell on the directory, at its first prompt.
  std::unique_ptr<TPtySession> Shell(const TTempDir& dir) {
    auto shell =
        std::make_unique<TPtySession>(std::vector<std::string>{"sql", dir.Path()}, FHome.Path());
    shell->Expect(kPrompt);
    return shell;
  }
  // Types the line; what the shell wrote up to its next prompt, after the
  // echo of the line. Keys typed before the editor takes the terminal are
  // echoed twice, by the terminal and by the editor.
  static std::string Enter(TPtySession& shell, const std::string& line) {
    const std::string prompt = kPrompt;
    shell.Send(line + "\n");
    const std::string echo = line.substr(line.rfind('\n') + 1) + "\n";
    shell.Expect(echo);
    std::string out = shell.Expect(prompt);
    out.resize(out.size() - prompt.size());
    if (out.starts_with(echo)) out.erase(0, echo.size());
    return out;
  }
  std::string HistoryFile() const { return FHome.File(".local/share/cairn/sql_history"); }

  TTempDir FHome;
  TTempDir FFirst;
  TTempDir FSecond;
};

TEST_F(CairnShell, ASessionCreatesQueriesShowsItsSchemaAndErrorsAndKeepsItsHistory) {
  std::string schema;
  {
    auto shell = Shell(FFirst);
    // A statement spans lines until its ";".
    shell->Send("CREATE TABLE people (id INTEGER NOT NULL,\n");
    shell->Expect("  ...> ");
    EXPECT_EQ(Enter(*shell, "  name VARCHAR(20), PRIMARY KEY (id));"), "0 rows affected\n");
    for (const char* row : {"(1, 'Ann')", "(2, 'Bob')", "(3, NULL)"}) {
      EXPECT_EQ(Enter(*shell, std::string("INSERT INTO people VALUES ") + row + ";"),
                "1 row affected\n");
    }
    EXPECT_EQ(Enter(*shell, "SELECT * FROM people;"),
              "id | name\n"
              "---+-----\n"
              "1  | Ann\n"
              "2  | Bob\n"
              "3  |\n");
    Enter(*shell, ".nullvalue (none)");
    EXPECT_EQ(Enter(*shell, "SELECT name FROM people WHERE id = 3;"), "name\n------\n(none)\n");

    schema = Enter(*shell, ".schema people");
    EXPECT_EQ(schema.rfind("CREATE TABLE \"people\" (", 0), 0u) << schema;

    // The caret stands under the column at fault, on the line at fault.
    shell->Send("SELECT id,\n");
    shell->Expect("  ...> ");
    EXPECT_EQ(Enter(*shell, "  nope FROM people;"),
              "cairn sql: line 2, column 3: Cairn Engine Error # 11949 SQL parsing error - "
              "Expected column name but instead found nope in SELECT SQL statement at line 2, "
              "column 3\n"
              "    nope FROM people;\n"
              "    ^\n");
    // A password typed in a statement never reaches the history.
    Enter(*shell, "CREATE TABLE vault (a INTEGER ENCRYPTED WITH 'sesame');");
    Enter(*shell, ".param set 1 2");
    EXPECT_EQ(Enter(*shell, "SELECT name FROM people WHERE id = ?;"), "name\n----\nBob\n");
    shell->Send(".quit\n");
    EXPECT_EQ(shell->Wait(), 0);
  }

  // The schema creates the same table in another directory.
  const TToolResult created = RunTool({"sql", FSecond.Path(), "-c", schema});
  ASSERT_EQ(created.Status, 0) << created.Err;
  {
    auto shell = Shell(FSecond);
    EXPECT_EQ(Enter(*shell, ".schema people"), schema);
    EXPECT_EQ(Enter(*shell, ".tables"), "people\n");
  }

  // The history survives the restart, readable by its owner alone, and
  // holds no password.
  struct stat status {};
  ASSERT_EQ(stat(HistoryFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string history = ReadFileBytes(HistoryFile());
  EXPECT_EQ(history.find("sesame"), std::string::npos) << history;
  EXPECT_NE(history.find("INSERT"), std::string::npos) << history;
  auto shell = Shell(FFirst);
  // Ctrl-P brings back the last entry of the earlier sessions.
  shell->Send("\x10\n");
  shell->Expect(".tables\n");
  EXPECT_EQ(shell->Expect(kPrompt), std::string("people\nvault\n") + kPrompt);
  // Ctrl-C drops the statement being typed.
  shell->Send("SELECT * FROM");
  shell->Expect("SELECT * FROM");
  shell->Send("\x03");
  shell->Expect(kPrompt);
  EXPECT_EQ(Enter(*shell, "SELECT COUNT(*) AS n FROM people;"), "n\n-\n3\n");
  shell->Send(".quit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(CairnShell, DotCommandsSetTheOutputAndShowTheTables) {
  auto shell = Shell(FFirst);
  Enter(*shell, "CREATE TABLE t (id INTEGER, name VARCHAR(10), PRIMARY KEY (id));");
  Enter(*shell, "CREATE INDEX byname ON t (name DESC);");
  Enter(*shell, "INSERT INTO t VALUES (1, 'a');");
  EXPECT_EQ(Enter(*shell, ".indexes t"), "PRIMARY (id)\nbyname (name DESC)\n");
  Enter(*shell, ".headers off");
  EXPECT_EQ(Enter(*shell, "SELECT * FROM t;"), "1 | a\n");
  Enter(*shell, ".mode json");
  EXPECT_EQ(Enter(*shell, "SELECT * FROM t;"), "[{\"id\":1,\"name\":\"a\"}]\n");
  Enter(*shell, ".mode line");
  EXPECT_EQ(Enter(*shell, "SELECT * FROM t;"), "  id = 1\nname = a\n");
  Enter(*shell, ".param set ?2 'it''s'");
  Enter(*shell, ".param set 1 NULL");
  EXPECT_EQ(Enter(*shell, ".param list"), "?1 = NULL\n?2 = 'it''s'\n");
  EXPECT_NE(Enter(*shell, ".param set 0 1").find("usage: .param set"), std::string::npos);
  EXPECT_NE(Enter(*shell, ".mode wide").find("unknown or incomplete command"), std::string::npos);
  // A script read by .read stops at its first failure, placed in the file.
  WriteFileBytes(FFirst.File("script.sql"),
                 "INSERT INTO t VALUES (2, 'b');\n\nSELECT zz FROM t;\n");
  EXPECT_EQ(Enter(*shell, ".read " + FFirst.File("script.sql")),
            "1 row affected\n"
            "cairn sql: line 3, column 8: Cairn Engine Error # 11949 SQL parsing error - "
            "Expected column name but instead found zz in SELECT SQL statement at line 3, "
            "column 8\n"
            "  SELECT zz FROM t;\n"
            "         ^\n");
  Enter(*shell, ".mode table");
  Enter(*shell, ".timer on");
  const std::string timed = Enter(*shell, "SELECT COUNT(*) AS n FROM t;");
  EXPECT_EQ(timed.rfind("2\nRun Time: ", 0), 0u) << timed;
  Enter(*shell, ".timer off");
  Enter(*shell, ".headers on");
  // On the 80 columns of the terminal, a long value is cut to fit.
  Enter(*shell, "CREATE TABLE wide (id INTEGER, v VARCHAR(200));");
  Enter(*shell, "INSERT INTO wide VALUES (1, '" + std::string(150, 'w') + "');");
  EXPECT_EQ(Enter(*shell, "SELECT * FROM wide;"),
            "id | v\n---+-" + std::string(75, '-') + "\n1  | " + std::string(74, 'w') + "…\n");
}

TEST_F(CairnShell, CsvOutputImportsBackToTheSameRows) {
  auto shell = Shell(FFirst);
  Enter(*shell, "CREATE TABLE t (id INTEGER, name VARCHAR(30), amount FLOAT);");
  for (const char* row :
       {"(1, 'plain', 2.5)", "(2, 'with, comma', NULL)", "(3, 'say \"hi\"', -1E10)"}) {
    Enter(*shell, std::string("INSERT INTO t VALUES ") + row + ";");
  }
  Enter(*shell, ".mode csv");
  Enter(*shell, ".output " + FFirst.File("t.csv"));
  Enter(*shell, "SELECT * FROM t;");
  Enter(*shell, ".output");
  Enter(*shell, "CREATE TABLE u (id INTEGER, name VARCHAR(30), amount FLOAT);");
  Enter(*shell, "IMPORT TABLE u FROM \"" + FFirst.File("t.csv") + "\" WITH HEADERS;");
  const std::string copied = Enter(*shell, "SELECT * FROM u;");
  EXPECT_EQ(copied, Enter(*shell, "SELECT * FROM t;"));
  EXPECT_EQ(copied,
            "id,name,amount\n1,plain,2.5\n2,\"with, comma\",\n3,\"say \"\"hi\"\"\",-1e+10\n");
}

TEST_F(CairnShell, AnEncryptedTableAsksForItsPasswordOncePerSession) {
  ASSERT_EQ(RunTool({"sql", FFirst.Path(), "-c",
                     "CREATE TABLE vault (a INTEGER ENCRYPTED WITH 'sesame');"
                     "INSERT INTO vault VALUES (7)"})
                .Status,
            0);
  auto shell = Shell(FFirst);
  shell->Send("SELECT * FROM vault;\n");
  shell->Expect("Password: ");
  shell->Send("sesame\n");
  const std::string first = shell->Expect(kPrompt);
  EXPECT_EQ(first.find("sesame"), std::string::npos) << "echoed: " << first;
  EXPECT_NE(first.find("a\n-\n7\n"), std::string::npos) << first;
  // Asked no more in this session.
  EXPECT_EQ(Enter(*shell, "SELECT a + 1 AS b FROM vault;"), "b\n-\n8\n");
  // Ctrl-D on an empty line leaves.
  shell->Send("\x04");
  EXPECT_EQ(shell->Wait(), 0);
}

}  // namespace
}  // namespace cairn::test
