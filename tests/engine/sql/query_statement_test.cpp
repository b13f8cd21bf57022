// The statement life cycle: parameters, plans, transactions, scripts and
// the passwords kept out of what is shown.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_parameters.h"
#include "engine/sql/statement_text.h"
#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

using TQueryStatementTest = TStatementTest;

TEST_F(TQueryStatementTest, TransactionMisuseNamesTheDatabase) {
  const ECairnEngineError commit = Failure("COMMIT");
  EXPECT_EQ(commit.ErrorCode(), CAIRN_SQLEXEC);
  EXPECT_EQ(commit.ErrorMessage(), "No transaction in progress for " + DbName() + " database");
  EXPECT_STREQ(commit.what(), ("Cairn Engine Error # 11950 SQL execution error - No transaction "
                               "in progress for " +
                               DbName() + " database")
                                  .c_str());
  EXPECT_EQ(commit.ErrorDatabaseName(), DbName());
  EXPECT_EQ(Failure("ROLLBACK WORK").ErrorMessage(),
            "No transaction in progress for " + DbName() + " database");

  Run("START TRANSACTION");
  EXPECT_TRUE(Db().InTransaction());
  EXPECT_EQ(Failure("START TRANSACTION").ErrorMessage(),
            "Transaction already in progress for " + DbName() + " database");
  Run("ROLLBACK");
  EXPECT_FALSE(Db().InTransaction());
  Run("START TRANSACTION");
  Run("COMMIT FLUSH");
  EXPECT_FALSE(Db().InTransaction());

  // The tables of a restricted transaction are tables of this database.
  Run("CREATE TABLE t (a INTEGER)");
  Run("START TRANSACTION WITH t");
  EXPECT_TRUE(Db().RestrictedTransaction());
  Run("COMMIT");
  EXPECT_EQ(Failure("START TRANSACTION WITH t, \"../u\"").ErrorCode(), CAIRN_SQLEXEC);
  EXPECT_FALSE(Db().InTransaction());
}

TEST_F(TQueryStatementTest, PlanHasTheHeaderTheTextAndTheFooter) {
  Run("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{{"a", 1}}, {{"a", 2}}});
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.PrepareStatement("EMPTY\n TABLE t   ");
  EXPECT_EQ(statement.StatementType(), qtEmptyTable);
  EXPECT_EQ(statement.TableName(), "t");
  EXPECT_EQ(statement.ResultTable(), nullptr);
  std::string plan;
  statement.ExecuteStatement(0, {}, nullptr, true, &plan);
  // The time in whole milliseconds, as the shortest decimal text.
  const double seconds = statement.ExecutionTime();
  EXPECT_EQ(seconds * 1000, std::floor(seconds * 1000));
  char time[32];
  const std::string timeText(time, std::to_chars(time, time + sizeof time, seconds).ptr);
  const std::string equals(80, '=');
  EXPECT_EQ(plan, equals + "\nSQL statement (Executed with 1.0 Build 1)\n" + equals +
                      "\n\nEMPTY\n TABLE t\n\n" + equals + "\n>>>>> 2 rows affected in " +
                      timeText + " seconds\n" + equals);
  // Without a plan asked for, none is made.
  statement.ExecuteStatement(0, {}, nullptr, false, &plan);
  EXPECT_EQ(plan, "");
  EXPECT_TRUE(statement.Plan().empty());
  statement.Free();
}

TEST_F(TQueryStatementTest, PlanSectionsFollowTheWhereClauseInOrder) {
  Run("CREATE TABLE p (id INTEGER, v INTEGER)");
  Run("CREATE TABLE q (pid INTEGER, w INTEGER)");
  AddRows("p", {{{"id", 1}, {"v", 5}}, {{"id", 2}, {"v", 6}}});
  AddRows("q", {{{"pid", 1}, {"w", 5}}});
  const std::string scan =
      "Scan Expression Execution\n-------------------------\n\nThe expression:\n\n";
  const std::string scanned =
      "\n\nis UN-OPTIMIZED and will be applied to each candidate row in the p table (p) as the "
      "result set is generated\n\n";
  const std::string join = "Join Execution\n--------------\n\n";
  const std::string noCosts =
      "Costs ARE NOT being taken into account when executing this join\nUse the "
      "JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
      "consider costs when optimizing this join\n\n";
  const std::string costs =
      "Costs ARE being taken into account when executing this join\nRemove the "
      "JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
      "considering costs when optimizing this join\n\n";
  struct TCase {
    std::string Sql;
    std::vector<std::string> InOrder;  // each found after the one before
    bool Joined;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM p, q WHERE p.id = q.pid AND p.v IN (SELECT w FROM q)",
       {scan + "p.v IN (SELECT w FROM q)" + scanned, join + noCosts},
       true},
      {"SELECT * FROM p, q WHERE p.id = q.pid AND p.v IN (SELECT w FROM q) JOINOPTIMIZECOSTS",
       {scan + "p.v IN (SELECT w FROM q)" + scanned, join + costs},
       true},
      {"SELECT * FROM p JOIN q ON p.id = q.pid", {join + noCosts}, true},
      {"SELECT * FROM p WHERE id = 1 AND v IN (SELECT w FROM q)",
       {"WHERE Clause Execution\n", "id = 1\n", scan + "v IN (SELECT w FROM q)" + scanned},
       false},
      {"UPDATE p SET v = 0 WHERE v IN (SELECT w FROM q)",
       {scan + "v IN (SELECT w FROM q)" + scanned},
       false},
      {"DELETE FROM p WHERE id = 1 AND v IN (SELECT w FROM q)",
       {"WHERE Clause Execution\n", "id = 1\n", scan + "v IN (SELECT w FROM q)" + scanned},
       false},
      {"UPDATE p SET v = 1 WHERE id = 2", {"WHERE Clause Execution\n"}, false},
  };
  for (const TCase& c : cases) {
    TQueryStatement& statement = TQueryStatement::Create(Db());
    statement.PrepareStatement(c.Sql);
    std::string plan;
    statement.ExecuteStatement(0, {}, nullptr, true, &plan);
    statement.Free();
    size_t at = 0;
    for (const std::string& part : c.InOrder) {
      const size_t found = plan.find(part, at);
      ASSERT_NE(found, std::string::npos) << c.Sql << "\n" << part << "\n" << plan;
      at = found + part.size();
    }
    EXPECT_EQ(plan.find("Join Execution") != std::string::npos, c.Joined) << c.Sql << "\n" << plan;
    // Only the IN conditions here are tested row by row.
    if (c.Sql.find(" IN ") == std::string::npos) {
      EXPECT_EQ(plan.find("Scan Expression Execution"), std::string::npos) << c.Sql << "\n" << plan;
    }
  }
}

TEST_F(TQueryStatementTest, ExecutedAgainWithoutPreparingAgain) {
  TQueryStatement& start = TQueryStatement::Create(Db());
  start.PrepareStatement("START TRANSACTION");
  EXPECT_EQ(start.StatementType(), qtStartTransaction);
  EXPECT_EQ(start.ExecuteStatement(), nullptr);
  // A failed execution leaves the statement prepared.
  EXPECT_EQ(ErrorCodeOf([&] { start.ExecuteStatement(); }), CAIRN_SQLEXEC);
  Run("ROLLBACK");
  EXPECT_EQ(start.ExecuteStatement(), nullptr);
  EXPECT_TRUE(Db().InTransaction());
  start.Free();
  Run("ROLLBACK");
}

TEST_F(TQueryStatementTest, ErrorsOfAScriptStatementNameItsPlaceInTheScript) {
  const std::vector<TScriptStatement> statements =
      SplitScript("START TRANSACTION;\n\n  COMMIT WORK FLUSHED");
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[1].Line, 3);
  EXPECT_EQ(statements[1].Column, 3);
  TQueryStatement& statement = TQueryStatement::Create(Db());
  const ECairnEngineError e = ErrorRaisedBy([&] {
    statement.PrepareStatement(statements[1].Text, statements[1].Line, statements[1].Column);
  });
  EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
  EXPECT_EQ(e.ErrorLine(), 3);
  EXPECT_EQ(e.ErrorColumn(), 15);
  EXPECT_FALSE(statement.Prepared());
  statement.Free();
}

TEST(StatementText, ScriptsSplitAtSemicolonsOutsideStringsNamesAndComments) {
  struct TCase {
    const char* Script;
    std::vector<TScriptStatement> Statements;
  };
  const TCase cases[] = {
      {"", {}},
      {" ;; ;\n", {}},
      {"a b;c", {{"a b", 1, 1}, {"c", 1, 5}}},
      {"x ';' \"a;b\" [c;d] -- e;f\n; /* g;\nh */ y",
       {{"x ';' \"a;b\" [c;d] -- e;f\n", 1, 1}, {"y", 3, 6}}},
      // A string left open: the rest is one statement, reported when prepared.
      {"a;\n b 'c;d", {{"a", 1, 1}, {"b 'c;d", 2, 2}}},
      {"a; 'open", {{"a", 1, 1}, {" 'open", 1, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    const std::vector<TScriptStatement> got = SplitScript(c.Script);
    ASSERT_EQ(got.size(), c.Statements.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Text, c.Statements[i].Text);
      EXPECT_EQ(got[i].Line, c.Statements[i].Line);
      EXPECT_EQ(got[i].Column, c.Statements[i].Column);
    }
  }
}

TEST(StatementText, MarkersBecomePlaceholdersOutsideStringsNamesAndComments) {
  struct TCase {
    const char* Script;
    const char* Text;
    std::vector<std::string> Markers;
  };
  const TCase cases[] = {
      {"SELECT ID FROM t WHERE Note = ':a;b' AND Name = :nm",
       "SELECT ID FROM t WHERE Note = ':a;b' AND Name = ?",
       {"nm"}},
      // A name may come twice; each marker is a parameter of its own.
      {"a = :x OR b = :X_1", "a = ? OR b = ?", {"x", "X_1"}},
      {"f(:[my name], :\"q\"\"x\", :12)", "f(?, ?, ?)", {"my name", "q\"x", "12"}},
      // A ":" without a name directly after it stays, so that the
      // markers after it keep their positions.
      {"a : b :: c :d:", "a : b :: c ?:", {"d"}},
      {"a [x:y] \"p:q\" /* :c */ -- :d\n :e", "a [x:y] \"p:q\" /* :c */ -- :d\n ?", {"e"}},
      {";; ; :p ; :q", "? ", {"p"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    const TSplitStatement s = SplitStatement(c.Script, {}, true);
    EXPECT_EQ(s.Text, c.Text);
    EXPECT_EQ(s.Markers, c.Markers);
  }
  // Without markers the text stays as written.
  EXPECT_EQ(SplitStatement("a = :b", {}, false).Text, "a = :b");
}

TEST(StatementText, EachStatementSplitOffSaysWhereTheNextOneBegins) {
  const std::string script = "START TRANSACTION; -- one\n  /* two */ UPDATE t SET a = :v;\n\n";
  const TSplitStatement first = SplitStatement(script, {}, true);
  EXPECT_EQ(first.Text, "START TRANSACTION");
  EXPECT_EQ(first.Next.Line, 2);
  EXPECT_EQ(first.Next.Column, 13);
  const TSplitStatement second = SplitStatement(script, first.Next, true);
  EXPECT_EQ(second.Text, "UPDATE t SET a = ?");
  EXPECT_EQ(second.Start.Line, 2);
  EXPECT_EQ(second.Start.Column, 13);
  EXPECT_EQ(second.Markers, std::vector<std::string>{"v"});
  // Nothing follows.
  EXPECT_EQ(second.Next.Offset, script.size());
  EXPECT_TRUE(SplitStatement(script, second.Next, true).Text.empty());
}

TEST(StatementText, AStatementTypedLineByLineEndsAtASemicolonOutsideStringsAndComments) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"SELECT *\n", false},
      {"SELECT *\nFROM t;\n", true},
      {"SELECT ';'\n", false},
      {"SELECT 1; -- done\n", true},
      {"SELECT 1 /* ;\nstill the comment\n", false},
      {"SELECT 1 /* ; */ ;", true},
      {"SELECT 1 -- ;\n", false},
      // Open, but ending in ";": it runs, and its preparation names the fault.
      {"SELECT 'open;  \n", true},
  };
  for (const auto& [text, ends] : cases) EXPECT_EQ(EndsStatement(text), ends) << text;
}

TEST(StatementText, PasswordsAfterEncryptedWithAreMasked) {
  EXPECT_EQ(MaskEncryptionPasswords("ALTER TABLE t ENCRYPTED WITH 'it''s' NOBACKUP"),
            "ALTER TABLE t ENCRYPTED WITH '***' NOBACKUP");
  EXPECT_EQ(MaskEncryptionPasswords("SELECT 'x' INTO u FROM t encrypted /*c*/ with 'p'"),
            "SELECT 'x' INTO u FROM t encrypted /*c*/ with '***'");
  EXPECT_EQ(MaskEncryptionPasswords("ALTER TABLE t ENCRYPTED WITH 'open"),
            "ALTER TABLE t ENCRYPTED WITH '***'");
  EXPECT_EQ(MaskEncryptionPasswords("SELECT 'with' FROM t"), "SELECT 'with' FROM t");

  std::string message = "found 'it''s' and it's";
  EXPECT_TRUE(MaskLiterals(message, EncryptionLiterals("ALTER TABLE t ENCRYPTED WITH 'it''s'")));
  EXPECT_EQ(message, "found '***' and ***");
}

TEST(QueryParameters, AParameterNotGivenKeepsItsValueAndANullBlobIsNotRead) {
  TExpressionParser parser;
  BeginStatement(parser, "SELECT a FROM t WHERE a = ? AND b = ? AND c = ?", 1, 1);
  TDataQuery query;
  query.ParseQuery(parser);
  ASSERT_EQ(query.FConstantParameters.size(), 3u);
  TExpToken& first = *query.FConstantParameters[0];
  TExpToken& second = *query.FConstantParameters[1];
  TExpToken& third = *query.FConstantParameters[2];

  // Three values: an integer, a memo, and a NULL blob whose length and
  // address are garbage.
  std::vector<TFieldDefinition> defs(3);
  defs[0].DataType = dtInteger;
  defs[0].DataSize = 4;
  defs[0].Offset = 0;
  defs[1].DataType = dtBlob;
  defs[1].SubType = stMemo;
  defs[1].Offset = 5;
  defs[2].DataType = dtBlob;
  defs[2].Offset = 5 + TDataCursor::kParamBlobReferenceSize;
  std::vector<uint8_t> buffer(5 + 2 * TDataCursor::kParamBlobReferenceSize, 0);
  const int32_t seven = 7;
  buffer[0] = 1;
  std::memcpy(&buffer[1], &seven, 4);
  const char memo[] = "abc";
  const uint32_t length = 3;
  const uint8_t* address = reinterpret_cast<const uint8_t*>(memo);
  buffer[5] = 1;
  std::memcpy(&buffer[6], &length, 4);
  std::memcpy(&buffer[10], &address, sizeof(address));
  std::memset(&buffer[defs[2].Offset + 1], 0xAB, 4 + sizeof(address));

  SetParameterValues(query.FConstantParameters, 1, defs, buffer.data());
  EXPECT_FALSE(first.FIsNull);
  EXPECT_EQ(first.IntegerValue(), 7);
  EXPECT_TRUE(second.FIsNull);  // not given yet: NULL

  SetParameterValues(query.FConstantParameters, 3, defs, buffer.data());
  EXPECT_FALSE(second.FIsNull);
  EXPECT_EQ(second.FDataSize, 4);
  EXPECT_EQ(second.StringValue(), "abc");
  EXPECT_TRUE(third.FIsNull);
  EXPECT_EQ(third.FDataType, dtBlob);

  // One value again: the others keep theirs.
  buffer[0] = 0;
  SetParameterValues(query.FConstantParameters, 1, defs, buffer.data());
  EXPECT_TRUE(first.FIsNull);
  EXPECT_EQ(second.StringValue(), "abc");
}

}  // namespace
}  // namespace cairn::test

namespace cairn::test {
namespace {

TEST(StatementLimits, OrderByTakesAtMost127Columns) {
  const auto orderBy = [](size_t count) {
    std::string sql = "SELECT a FROM t ORDER BY a";
    for (size_t i = 1; i < count; ++i) sql += ", a";
    TExpressionParser parser;
    BeginStatement(parser, sql, 1, 1);
    TDataQuery query;
    query.ParseQuery(parser);
    return query.FOrderByFields.size();
  };
  EXPECT_EQ(orderBy(127), 127u);
  const ECairnEngineError e = ErrorRaisedBy([&] { orderBy(128); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
  EXPECT_EQ(e.ErrorColumn(), static_cast<int32_t>(26 + 127 * 3));
}

TEST_F(TQueryStatementTest, TheCommitIntervalIsNeverZero) {
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.PrepareStatement("CREATE TABLE t (a INTEGER)");
  TDataQuery& query = statement.DataQuery();
  const int32_t buffer = FEngine.FMaxDataBufferSize;
  EXPECT_EQ(query.CommitInterval(100), 2 * buffer / 100);
  EXPECT_EQ(query.CommitInterval(70000), 1);
  query.FCommitIntervalSet = true;
  query.FCommitInterval = 5;
  EXPECT_EQ(query.CommitInterval(70000), 5);
  statement.Free();
  EXPECT_EQ(Failure("INSERT INTO a VALUES (1) COMMIT INTERVAL 0").ErrorCode(), CAIRN_SQLPARSE);
}

TEST_F(TQueryStatementTest, AnIntoTargetReplacesATableOfItsName) {
  Run("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{{"a", 1}}});
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.PrepareStatement("CREATE TABLE t (b INTEGER)");
  statement.DataQuery().ReplaceResultTarget(Describe({{"b", dtInteger}, {"c", dtInteger}}), false);
  statement.Free();
  TDataTable& t = Open(Db(), "t");
  EXPECT_EQ(t.RecordCount(), 0);
  ASSERT_EQ(t.FieldDefinitions().size(), 2u);
  EXPECT_EQ(t.FieldDefinitions()[0].FieldName, "b");
  EXPECT_TRUE(TableIsSound(t));
  Close(Db(), t);
}

}  // namespace
}  // namespace cairn::test

namespace cairn::test {
namespace {

TEST_F(TQueryStatementTest, AParameterNotGivenKeepsItsValueFromExecutionToExecution) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  std::vector<TFieldDefinition> defs(2);
  for (size_t i = 0; i < defs.size(); ++i) {
    defs[i].DataType = dtInteger;
    defs[i].DataSize = 4;
    defs[i].Offset = static_cast<uint16_t>(i * 5);
  }
  std::vector<uint8_t> buffer(10, 0);
  const auto put = [&](size_t i, int32_t value) {
    buffer[i * 5] = 1;
    std::memcpy(&buffer[i * 5 + 1], &value, 4);
  };
  TQueryStatement& insert = TQueryStatement::Create(Db());
  insert.PrepareStatement("INSERT INTO t VALUES (?, ?)");
  EXPECT_EQ(insert.ParametersCount(), 2);
  put(0, 1);
  insert.ExecuteStatement(1, defs, buffer.data());  // b: NULL, never given
  put(0, 2);
  put(1, 20);
  insert.ExecuteStatement(2, defs, buffer.data());
  put(0, 3);
  insert.ExecuteStatement(1, defs, buffer.data());  // b keeps 20
  insert.Free();
  EXPECT_EQ(Column("t", "a"), (std::vector<std::optional<int32_t>>{1, 2, 3}));
  EXPECT_EQ(Column("t", "b"), (std::vector<std::optional<int32_t>>{std::nullopt, 20, 20}));
  EXPECT_TRUE(Sound("t"));
}

}  // namespace
}  // namespace cairn::test
