// SELECT execution: result columns and their names, aggregates, grouping,
// duplicates, ordering with TOP, the merge operations, live results, the
// plan and the preparation errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tests/engine/sql/select_fixture.h"

namespace cairn::test {
namespace {

class SelectQuery : public TSelectTest {};

TEST_F(SelectQuery, AggregatesOfAnEmptyTableAndTheirNames) {
  MakeTable("e", {{"x", dtInteger}}, {});
  EXPECT_EQ(Run("SELECT COUNT(*), SUM(x) FROM e"), (TTextRows{{"0", std::nullopt}}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Count Of *", "Sum Of x"}));
  MakeTable("t", {{"x", dtInteger}}, {{std::nullopt}, {std::nullopt}});
  // COUNT of a column counts its values; SUM and AVG of none are blank.
  EXPECT_EQ(Run("SELECT COUNT(x), SUM(x), AVG(x), MIN(x), COUNT(*) FROM t"),
            (TTextRows{{"0", std::nullopt, std::nullopt, std::nullopt, "2"}}));
}

TEST_F(SelectQuery, ColumnNamesAreMadeUnique) {
  MakeTable("e", {{"id", dtInteger}, {"x", dtInteger}}, {});
  Run("SELECT id, id AS RecordID, id, x + 1, x + 2 FROM e");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"id", "RecordID_1", "id_1", "Expression", "Expression_1"}));
  Run("SELECT MAX(x), MIN(x + 1), AVG(x) AS [Long name], LIST(x) FROM e");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Max Of x", "Min Of Expr", "Long name", "List Of x"}));
}

TEST_F(SelectQuery, AverageAndStandardDeviation) {
  MakeIntegers("i", "x", {"1", "2"});
  const TTextRows rows = Run("SELECT AVG(x), STDDEV(x) FROM i");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_DOUBLE_EQ(std::stod(*rows[0][1]), 0.7071067811865476);
  MakeIntegers("one", "x", {"5"});
  EXPECT_EQ(Run("SELECT STDDEV(x) FROM one"), Column({"0"}));
  MakeTable("f", {{"x", dtFloat}}, {{"0.1"}, {"0.1"}, {"0.1"}});
  EXPECT_EQ(Run("SELECT STDDEV(x) FROM f"), Column({"0"}));
}

TEST_F(SelectQuery, SetOperations) {
  MakeIntegers("a", "x", {"1", "1", "2", "2", "3"});
  MakeIntegers("b", "x", {"1", "1", "2", "4"});
  struct TCase {
    const char* Operation;
    std::vector<TCell> Rows;
  } cases[] = {
      {"UNION", {"1", "2", "3", "4"}},
      {"UNION ALL", {"1", "1", "1", "1", "2", "2", "2", "3", "4"}},
      {"INTERSECT", {"1", "2"}},
      {"INTERSECT ALL", {"1", "1", "2"}},
      {"EXCEPT", {"3"}},
      {"EXCEPT ALL", {"2", "3"}},
  };
  for (const TCase& c : cases) {
    TTextRows rows = Run(std::string("SELECT x FROM a ") + c.Operation + " SELECT x FROM b");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, Column(c.Rows)) << c.Operation;
  }
}

TEST_F(SelectQuery, AnOrderingAfterTheLastPartOrdersTheMergedRows) {
  MakeIntegers("a", "x", {"1", "3"});
  MakeIntegers("b", "x", {"4", "2"});
  EXPECT_EQ(Run("SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC"),
            Column({"4", "3", "2", "1"}));
  EXPECT_EQ(Run("SELECT x FROM a UNION ALL SELECT x FROM b ORDER BY 1 TOP 3"),
            Column({"1", "2", "3"}));
}

TEST_F(SelectQuery, SetOperationsWidenTextsAndRefuseBlobComparisons) {
  MakeTable("s", {{"v", dtString, 3}}, {{"abc"}});
  MakeTable("l", {{"v", dtString, 10}}, {{"abcdefghij"}, {"abcdefghik"}});
  TTextRows rows = Run("SELECT v FROM s UNION SELECT v FROM l");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, Column({"abc", "abcdefghij", "abcdefghik"}));

  // A float part makes the column a float: 1.5 is not cut to 1.
  MakeIntegers("i", "x", {"1"});
  MakeTable("f", {{"x", dtFloat}}, {{"1.5"}, {"1"}});
  rows = Run("SELECT x FROM i UNION SELECT x FROM f");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, Column({"1", "1.5"}));

  MakeTable("ma", {{"id", dtInteger}, {"m", dtBlob, 0, stMemo}}, {{"1", "x"}});
  MakeTable("mb", {{"id", dtInteger}, {"m", dtBlob, 0, stMemo}}, {{"1", "y"}});
  for (const char* operation : {"EXCEPT ALL", "INTERSECT ALL", "UNION"}) {
    const ECairnEngineError e = ErrorRaisedBy([&] {
      Prepare(std::string("SELECT id, m FROM ma ") + operation + " SELECT id, m FROM mb");
    });
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE) << operation;
    EXPECT_NE(std::string(e.what()).find("BLOB columns"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Run("SELECT id, m FROM ma UNION ALL SELECT id, m FROM mb").size(), 2u);
}

TEST_F(SelectQuery, OrderByWithTopAndItsPlan) {
  MakeTable("u", {{"id", dtInteger}, {"v", dtInteger}},
            {{"1", "5"}, {"2", "3"}, {"3", "9"}, {"4", "1"}, {"5", "7"}});
  EXPECT_EQ(Run("SELECT * FROM u ORDER BY v DESC TOP 3"),
            (TTextRows{{"3", "9"}, {"5", "7"}, {"1", "5"}}));
  const std::vector<std::string>& plan = FSelect->PlanLines();
  const std::vector<std::string> expected = {
      "Result Set Generation",
      "---------------------",
      "",
      "Result set will be canned",
      "Result set will consist of one or more rows",
      "Result set will be ordered by the following column(s) using a case-sensitive temporary "
      "index:",
      "v DESC",
      ""};
  EXPECT_EQ(plan, expected);
  std::string text;
  Prepare("SELECT * FROM u ORDER BY v DESC TOP 3");
  Execute(&text);
  EXPECT_NE(text.find("Tables Involved\n---------------\n\nu (u) table opened shared, has 5 rows\n"
                      "\nResult Set Generation\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Run("SELECT id FROM u TOP 3"), Column({"1", "2", "3"}));
  // Over more rows than are kept while reading: the first three in order,
  // ties in the order the rows came.
  TTextRows many;
  for (int i = 0; i < 3000; ++i)
    many.push_back({std::to_string(i), std::to_string((i * 7) % 1000)});
  MakeTable("m", {{"id", dtInteger}, {"v", dtInteger}}, many);
  EXPECT_EQ(Run("SELECT id, v FROM m ORDER BY v DESC TOP 4"),
            (TTextRows{{"857", "999"}, {"1857", "999"}, {"2857", "999"}, {"714", "998"}}));
  // The row limit cuts the finished result, not its input.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM u WHERE v > 2", false, 1), Column({"4"}));
  EXPECT_EQ(Run("SELECT DISTINCT v / 4 FROM u", false, 2), Column({"1", "0"}));
  EXPECT_EQ(Run("SELECT id FROM u TOP 4", false, 2), Column({"1", "2"}));
  EXPECT_EQ(Run("SELECT v, COUNT(*) FROM u GROUP BY v ORDER BY v", false, 2),
            (TTextRows{{"1", "1"}, {"3", "1"}}));
}

TEST_F(SelectQuery, WithoutOrderByAResultIsInTheOrderOfItsKey) {
  TTableDescription d = Describe({{"id", dtInteger}, {"g", dtString, 4}});
  d.Indexes[0].KeyFields[0] = 1;
  d.Indexes[0].KeyFieldCount = 1;
  d.Indexes[0].KeyUnique = true;
  MakeTable("k", {}, {{"3", "b"}, {"1", "a"}, {"2", "b"}, {"5", "a"}}, d);
  EXPECT_EQ(Run("SELECT g, id FROM k"),
            (TTextRows{{"a", "1"}, {"b", "2"}, {"b", "3"}, {"a", "5"}}));
  // TOP without ORDER BY takes the first rows read, shown in key order.
  EXPECT_EQ(Run("SELECT id FROM k TOP 2"), Column({"1", "3"}));
  EXPECT_EQ(Run("SELECT g, COUNT(*) FROM k GROUP BY g"), (TTextRows{{"a", "2"}, {"b", "2"}}));
  // A table without a key of its own keeps the order its rows are read in.
  MakeIntegers("plain", "x", {"9", "1", "5"});
  EXPECT_EQ(Run("SELECT x FROM plain"), Column({"9", "1", "5"}));
}

TEST_F(SelectQuery, OrderingIgnoresCaseOnlyWithNocase) {
  MakeTable("n", {{"s", dtString, 10}}, {{"b"}, {"A"}, {"a"}, {"B"}});
  EXPECT_EQ(Run("SELECT s FROM n ORDER BY s"), Column({"A", "B", "a", "b"}));
  EXPECT_EQ(Run("SELECT s FROM n ORDER BY s NOCASE"), Column({"A", "a", "b", "B"}));
}

TEST_F(SelectQuery, ConstantConditionsAreEvaluatedOnce) {
  MakeIntegers("t", "x", {"3", "7"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t WHERE 1 = 0"), Column({"0"}));
  EXPECT_TRUE(Run("SELECT * FROM t WHERE 1 = 0", true).empty());
  EXPECT_TRUE(FSelect->LiveResult());
  EXPECT_TRUE(Run("SELECT x + 1 FROM t WHERE 1 = 0").empty());
  EXPECT_EQ(Run("SELECT x FROM t WHERE 1 = 1"), Column({"3", "7"}));
  EXPECT_EQ(Run("SELECT x FROM t WHERE 5 < x"), Column({"7"}));
}

TEST_F(SelectQuery, ResultsOfJoinedRowsAndSubSelects) {
  MakeIntegers("a", "x", {"1", "5"});
  MakeIntegers("b", "y", {"3"});
  for (const char* options : {"", " NOJOINOPTIMIZE"}) {
    EXPECT_EQ(Run(std::string("SELECT a.x, b.y FROM a JOIN b ON a.x < b.y") + options),
              (TTextRows{{"1", "3"}}))
        << options;
  }
  EXPECT_EQ(Run("SELECT * FROM a, b ORDER BY x DESC"), (TTextRows{{"5", "3"}, {"1", "3"}}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Run("SELECT b.*, COUNT(*) FROM a LEFT JOIN b ON a.x = b.y GROUP BY y"),
            (TTextRows{{std::nullopt, "2"}}));
  EXPECT_EQ(Run("SELECT x FROM a WHERE x IN (SELECT y + 2 FROM b)"), Column({"5"}));
}

TEST_F(SelectQuery, GroupingHavingAndDistinct) {
  MakeTable(
      "g", {{"k", dtString, 5}, {"v", dtInteger}},
      {{"a", "1"}, {"b", "2"}, {"a", "3"}, {std::nullopt, "4"}, {"b", std::nullopt}, {"a", "1"}});
  EXPECT_EQ(
      Run("SELECT k, SUM(v), COUNT(v), COUNT(*), MAX(v) - MIN(v) FROM g GROUP BY k ORDER BY k"),
      (TTextRows{{std::nullopt, "4", "1", "1", "0"},
                 {"a", "5", "3", "3", "2"},
                 {"b", "2", "1", "2", "0"}}));
  EXPECT_EQ(Run("SELECT k FROM g GROUP BY k HAVING COUNT(*) > 2"), Column({"a"}));
  EXPECT_EQ(Run("SELECT k, RUNSUM(v) FROM g GROUP BY k ORDER BY k"),
            (TTextRows{{std::nullopt, "4"}, {"a", "9"}, {"b", "11"}}));
  TTextRows distinct = Run("SELECT DISTINCT k, v FROM g");
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_EQ(Run("SELECT DISTINCT k FROM g GROUP BY k").size(), 3u);
}

TEST_F(SelectQuery, LiveAndCannedResults) {
  MakeIntegers("t", "x", {"3", "7", "9"});
  Run("SELECT x FROM t WHERE x > 5", true);
  EXPECT_TRUE(FSelect->LiveResult());
  EXPECT_EQ(FSelect->RowsAffected(), 2);
  EXPECT_EQ(RowsOf(Execute(), 1), Column({"7", "9"}));
  // An ORDER BY that an index gives keeps the result live.
  TTableDescription d = Describe({{"id", dtInteger}, {"name", dtString, 10}});
  AddSecondary(d, "ixName", {2}, false);
  d.Indexes[1].KeyDescendingFields[0] = true;
  d.Indexes[1].KeyDescending = true;
  MakeTable("named", {}, {{"1", "b"}, {"2", "c"}, {"3", "a"}}, d);
  EXPECT_EQ(Run("SELECT id, name FROM named ORDER BY name DESC", true),
            (TTextRows{{"2", "c"}, {"1", "b"}, {"3", "a"}}));
  EXPECT_TRUE(FSelect->LiveResult());
  EXPECT_EQ(FSelect->PlanLines()[5],
            "Result set will be ordered by the secondary index ixName for the table named");
  EXPECT_EQ(Run("SELECT id, name FROM named ORDER BY name", true),
            (TTextRows{{"3", "a"}, {"1", "b"}, {"2", "c"}}));
  EXPECT_FALSE(FSelect->LiveResult());
  // Joins and sub-selects are never live.
  MakeIntegers("u", "y", {"7"});
  EXPECT_EQ(Run("SELECT t.x, u.y FROM t, u WHERE t.x = u.y", true), (TTextRows{{"7", "7"}}));
  EXPECT_FALSE(FSelect->LiveResult());
  EXPECT_EQ(Run("SELECT x FROM t WHERE x IN (SELECT y FROM u)", true), Column({"7"}));
  EXPECT_FALSE(FSelect->LiveResult());
  Run("SELECT DISTINCT x FROM t", true);
  EXPECT_FALSE(FSelect->LiveResult());
  // Executing again gives the result afresh in the same table.
  TDataCursor& again = Execute();
  EXPECT_EQ(RowsOf(again, 1), Column({"3", "7", "9"}));
  EXPECT_EQ(&Execute(), &again);
  EXPECT_EQ(RowsOf(again, 1), Column({"3", "7", "9"}));
  EXPECT_EQ(FSelect->PlanLines()[3], "Result set will be canned");
}

// The result table of a statement executed again is written over by the
// new rows, its surplus deleted, or emptied when large: the rows always
// come in the order of the new result, also when rows appended later take
// slots that deleted ones left (in reverse).
TEST_F(SelectQuery, AResultExecutedAgainWithMoreOrFewerRowsKeepsItsOrder) {
  MakeIntegers("t", "x", {"3", "7", "9"});
  const auto change = [&](const std::string& sql) {
    TQueryStatement& statement = TQueryStatement::Create(Dir());
    statement.PrepareStatement(sql);
    statement.ExecuteStatement();
    statement.Free();
  };
  const auto descending = [](std::vector<int> values) {
    std::sort(values.rbegin(), values.rend());
    TTextRows rows;
    for (int v : values) rows.push_back({std::to_string(v)});
    return rows;
  };
  TSelectQuery& select = Prepare("SELECT x FROM t ORDER BY x DESC");
  const auto rows = [&] { return RowsOf(Execute(), select.VisibleColumnCount()); };
  EXPECT_EQ(rows(), descending({3, 7, 9}));
  change("DELETE FROM t WHERE x = 7");
  for (const char* v : {"1", "2", "8"}) change(std::string("INSERT INTO t VALUES (") + v + ")");
  EXPECT_EQ(rows(), descending({1, 2, 3, 8, 9}));
  change("DELETE FROM t WHERE x >= 3");
  EXPECT_EQ(rows(), descending({1, 2}));
  for (const char* v : {"5", "6", "4", "10"})
    change(std::string("INSERT INTO t VALUES (") + v + ")");
  EXPECT_EQ(rows(), descending({1, 2, 4, 5, 6, 10}));
  std::vector<int> many = {1, 2, 4, 5, 6, 10};
  std::vector<std::string> hundreds;
  for (int v = 100; v < 400; ++v) {
    many.push_back(v);
    hundreds.push_back(std::to_string(v));
  }
  MakeIntegers("h", "x", hundreds);
  change("INSERT INTO t SELECT x FROM h");
  EXPECT_EQ(rows(), descending(many));
  change("DELETE FROM t WHERE x >= 5");
  EXPECT_EQ(rows(), descending({1, 2, 4}));
  EXPECT_EQ(select.RowsAffected(), 3);
}

TEST_F(SelectQuery, ProgressIsReportedPerStepAndMayAbort) {
  MakeIntegers("t", "x", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  FSession.FProgress = 10;
  struct TProgress {
    std::vector<int> Reported;
    int AbortAt = 1000;
  } progress;
  auto report = [](void* data, uint16_t percent, bool& abort) {
    auto& p = *static_cast<TProgress*>(data);
    p.Reported.push_back(percent);
    abort = percent >= p.AbortAt;
    return true;
  };
  Prepare("SELECT x FROM t ORDER BY x");
  FStatement->SetAbortProgressCallback(&progress, report);
  EXPECT_EQ(RowsOf(Execute(), 1).size(), 10u);
  EXPECT_EQ(progress.Reported, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  progress = {{}, 50};
  EXPECT_EQ(RowsOf(Execute(), 1), Column({"1", "2", "3", "4"}));
  EXPECT_TRUE(FSelect->Aborted());
  EXPECT_EQ(progress.Reported.back(), 50);
}

TEST_F(SelectQuery, EncryptedSourcesGiveEncryptedResults) {
  TTableDescription d = Describe({{"secret", dtString, 20}});
  d.Encrypted = true;
  d.Password = "table password";
  FSession.AddPassword("table password");
  MakeTable("book", {}, {{"hunter2-unique"}}, d);
  Prepare("SELECT secret FROM book ORDER BY secret");
  TDataCursor& result = Execute();
  EXPECT_TRUE(result.DataTable().Encrypted());
  EXPECT_EQ(RowsOf(result, 1), Column({"hunter2-unique"}));
  result.FlushBuffers(true, false, true, true, true);
  ExpectNoFileHolds("hunter2-unique", "book");
  // The session does not keep the result's key.
  EXPECT_EQ(FSession.Passwords().size(), 1u);
  // ENCRYPTED WITH gives the result the caller's password, which the
  // session keeps no more than the key.
  Prepare("SELECT secret FROM book ENCRYPTED WITH 'result password'");
  TDataCursor& own = Execute();
  EXPECT_TRUE(own.DataTable().Encrypted());
  EXPECT_EQ(own.DataTable().GetPassword(), "result password");
  EXPECT_EQ(RowsOf(own, 1), Column({"hunter2-unique"}));
  EXPECT_FALSE(FSession.CheckForPassword("result password"));
}

TEST_F(SelectQuery, PreparationErrors) {
  MakeTable("t", {{"a", dtInteger}, {"m", dtBlob, 0, stMemo}}, {});
  struct TCase {
    const char* Sql;
    const char* Message;
  } cases[] = {
      {"SELECT a, COUNT(*) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing at line 1, "
       "column 11"},
      {"SELECT a FROM t HAVING a > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT SUM(COUNT(a)) FROM t", "Invalid nesting of aggregate functions"},
      {"SELECT a + SUM(a) FROM t GROUP BY a", "Invalid use of non-aggregated column in expression"},
      {"SELECT NULL FROM t", "Invalid column expression"},
      {"SELECT * AS b FROM t", "Invalid use of column correlation name b"},
      {"SELECT m FROM t ORDER BY m", "Invalid ORDER BY BLOB column name"},
      {"SELECT a, m FROM t ORDER BY 2", "Invalid ORDER BY BLOB column number"},
      {"SELECT m FROM t GROUP BY m", "Invalid GROUP BY BLOB column name"},
      {"SELECT DISTINCT m FROM t", "Invalid DISTINCT BLOB column"},
      {"SELECT a FROM t ORDER BY 2", "Expected column number"},
      {"SELECT a FROM t UNION SELECT a, a FROM t", "The number of columns in queries involved"},
  };
  for (const TCase& c : cases) {
    const ECairnEngineError e = ErrorRaisedBy([&] { Prepare(c.Sql); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE) << c.Sql;
    EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
  }
  std::string many = "SELECT a FROM t ORDER BY a";
  for (int i = 0; i < 127; ++i) many += ", a";
  const ECairnEngineError e = ErrorRaisedBy([&] { Prepare(many); });
  EXPECT_NE(std::string(e.what()).find("More than 127 ORDER BY columns are not allowed"),
            std::string::npos);
}

TEST_F(SelectQuery, MemoColumnsAndExpressions) {
  MakeTable("m", {{"id", dtInteger}, {"s", dtString, 40}, {"memo", dtBlob, 0, stMemo}},
            {{"1", "abc", "long text"}, {"2", std::nullopt, std::nullopt}});
  EXPECT_EQ(Run("SELECT memo, s || 'x', '' FROM m"),
            (TTextRows{{"long text", "abcx", std::nullopt}, {std::nullopt, "x", std::nullopt}}));
  EXPECT_EQ(FSelect->ResultFields()[2].Length, 512);
  EXPECT_EQ(Run("SELECT LIST(s) FROM m"), Column({"abc"}));
}

TEST_F(SelectQuery, IdentityIsTheSessionsLastAutoIncrementValue) {
  MakeTable("a", {{"id", dtInteger, 0, stAutoInc}, {"x", dtInteger}}, {});
  Prepare("SELECT @@IDENTITY");
  EXPECT_EQ(RowsOf(Execute(), 1), Column({"0"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Identity"}));
  TQueryStatement& insert = TQueryStatement::Create(Dir());
  insert.PrepareStatement("INSERT INTO a (x) VALUES (5)");
  insert.ExecuteStatement();
  insert.Free();
  EXPECT_EQ(RowsOf(Execute(), 1), Column({"1"}));
}

TEST_F(SelectQuery, SelectIntoReplacesTheTarget) {
  MakeIntegers("t", "x", {"1", "2"});
  MakeIntegers("target", "y", {"9", "9", "9"});
  Run("SELECT x INTO target FROM t");
  FreeStatement();
  EXPECT_EQ(Run("SELECT * FROM target"), Column({"1", "2"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace cairn::test
