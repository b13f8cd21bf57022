// The joined rows of statements' sources: joins of every kind, the
// placement of WHERE and ON conditions, the join order chosen, sub-selects
// and the conditions that name no column.
#include "tests/engine/sql/sql_fixture.h"

namespace cairn::test {
namespace {

struct TJoinCase {
  std::string Sql;
  TRowTexts Rows;
};

class SourceTables : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    IntTable("a", {"id", "k"}, {{"1", "1"}, {"2", "0"}, {"3", "5"}}, {1});
    IntTable("b", {"aid", "y"}, {{"1", "10"}, {"1", "11"}, {"2", "20"}, {"4", "40"}}, {1});
    IntTable("c", {"y"}, {{"10"}, {"20"}, {"30"}});
    IntTable("t", {"x"}, {{"3"}, {"7"}});
    IntTable("ti", {"x"}, {{"3"}, {"7"}}, {1});
    IntTable("p", {"x"}, {{"1"}, {"5"}});
    IntTable("q", {"y"}, {{"3"}});
  }

  void Check(const std::vector<TJoinCase>& cases) {
    for (const TJoinCase& c : cases) EXPECT_EQ(Joined(c.Sql), c.Rows) << c.Sql;
  }
};

TEST_F(SourceTables, AConstantTurnedRoundMirrorsTheComparison) {
  for (const std::string table : {"t", "ti"}) {
    Check({{"SELECT * FROM " + table + " WHERE 5 < x", {"7"}},
           {"SELECT * FROM " + table + " WHERE 5 > x", {"3"}},
           {"SELECT * FROM " + table + " WHERE 7 <= x", {"7"}},
           {"SELECT * FROM " + table + " WHERE 3 >= x", {"3"}},
           {"SELECT * FROM " + table + " WHERE 3 <> x", {"7"}}});
  }
  // A join condition re-rooted at the smaller table.
  Check({{"SELECT * FROM p JOIN q ON p.x < q.y", {"1,3"}},
         {"SELECT * FROM p JOIN q ON p.x < q.y NOJOINOPTIMIZE", {"1,3"}},
         {"SELECT * FROM p JOIN q ON q.y > p.x", {"1,3"}},
         {"SELECT * FROM p JOIN q ON q.y > p.x NOJOINOPTIMIZE", {"1,3"}},
         {"SELECT * FROM p, q WHERE p.x >= q.y", {"5,3"}},
         {"SELECT * FROM p, q WHERE p.x >= q.y NOJOINOPTIMIZE", {"5,3"}}});
}

TEST_F(SourceTables, JoinsOfEveryKind) {
  Check({
      {"SELECT * FROM a, c",
       {"1,10", "1,20", "1,30", "2,10", "2,20", "2,30", "3,10", "3,20", "3,30"}},
      {"SELECT * FROM a JOIN b ON a.id = b.aid", {"1,1", "1,1", "2,2"}},
      {"SELECT * FROM a, b WHERE a.id = b.aid", {"1,1", "1,1", "2,2"}},
      {"SELECT * FROM b, a WHERE a.id = b.aid NOJOINOPTIMIZE", {"1,1", "1,1", "2,2"}},
      {"SELECT * FROM a AS x INNER JOIN b y ON y.aid = x.id AND x.k = 1", {"1,1", "1,1"}},
      {"SELECT * FROM a LEFT JOIN b ON a.id = b.aid", {"1,1", "1,1", "2,2", "3,-"}},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.id = b.aid WHERE b.aid IS NULL", {"3,-"}},
      {"SELECT * FROM a LEFT JOIN b ON a.id = b.aid WHERE b.y = 20", {"2,2"}},
      {"SELECT * FROM b RIGHT JOIN a ON a.id = b.aid", {"-,3", "1,1", "1,1", "2,2"}},
      {"SELECT * FROM a JOIN b ON a.id = b.aid RIGHT JOIN c ON b.y = c.y",
       {"-,-,30", "1,1,10", "2,2,20"}},
      {"SELECT * FROM a JOIN b ON a.id = b.aid JOIN c ON b.y = c.y", {"1,1,10", "2,2,20"}},
      {"SELECT * FROM a LEFT JOIN b ON a.id = b.aid LEFT JOIN c ON b.y = c.y",
       {"1,1,-", "1,1,10", "2,2,20", "3,-,-"}},
      // Evaluated per candidate row, not as a join condition.
      {"SELECT * FROM a, b WHERE a.id = b.aid + 1", {"2,1", "2,1", "3,2"}},
      {"SELECT * FROM a, b WHERE a.id = b.aid OR b.y = 40",
       {"1,1", "1,1", "1,4", "2,2", "2,4", "3,4"}},
  });
}

TEST_F(SourceTables, LeftJoinKeepsAConditionOnItsSourceInTheJoin) {
  // (2, NULL) stays: a.k = 1 decides whether b matches, not whether a's
  // row appears.
  Check({{"SELECT * FROM a LEFT JOIN b ON a.id = b.aid AND a.k = 1", {"1,1", "1,1", "2,-", "3,-"}},
         {"SELECT * FROM a LEFT JOIN b ON a.k = 1 AND b.aid = a.id", {"1,1", "1,1", "2,-", "3,-"}},
         {"SELECT * FROM a LEFT JOIN b ON a.id = b.aid AND b.y = 11", {"1,1", "2,-", "3,-"}}});
}

TEST_F(SourceTables, ConditionsWithoutColumnsAreEvaluatedOnce) {
  Check({{"SELECT * FROM a WHERE 1 = 0", {}},
         {"SELECT * FROM a, b WHERE 1 = 0 AND a.id = b.aid", {}},
         {"SELECT * FROM a LEFT JOIN b ON a.id = b.aid WHERE 1 = 0", {}},
         {"SELECT * FROM a WHERE 1 = 1 AND k = 0", {"2"}}});
  std::unique_ptr<TDataQuery> query = Parse("SELECT * FROM a WHERE ? = 1");
  TRowSource rows(*query, Dir());
  rows.Prepare({});
  for (const int32_t value : {1, 0, 1}) {
    query->FConstantParameters[0]->SetIntegerValue(value);
    rows.Execute();
    EXPECT_EQ(rows.ConstantsHold(), value == 1);
    int count = 0;
    for (bool row = rows.First(); row; row = rows.Next()) ++count;
    EXPECT_EQ(count, value == 1 ? 3 : 0);
  }
}

TEST_F(SourceTables, SubSelectsInWhere) {
  Check({{"SELECT * FROM a WHERE id IN (SELECT aid FROM b WHERE y > 10)", {"1", "2"}},
         {"SELECT * FROM a WHERE id NOT IN (SELECT aid FROM b)", {"3"}},
         {"SELECT * FROM a WHERE id IN (SELECT b.aid FROM b JOIN c ON b.y = c.y)", {"1", "2"}},
         {"SELECT * FROM a WHERE 4 IN (SELECT aid FROM b)", {"1", "2", "3"}},
         {"SELECT * FROM a WHERE id + 1 IN (SELECT aid FROM b TOP 1)", {}},
         {"SELECT * FROM a, c WHERE c.y IN (SELECT y FROM b) AND a.id = 3", {"3,10", "3,20"}}});
  // An empty set, and (through an index on the tested column) more values
  // than an IN list takes: the set is then tested row by row.
  Check({{"SELECT * FROM a WHERE id IN (SELECT aid FROM b WHERE y > 100)", {}},
         {"SELECT * FROM a WHERE id NOT IN (SELECT aid FROM b WHERE y > 100)", {"1", "2", "3"}}});
  std::vector<TValues> many;
  for (int i = 0; i <= static_cast<int>(TRowSource::kMaxListedValues); ++i)
    many.push_back({std::to_string(i * 2)});
  IntTable("m", {"v"}, many);
  Check({{"SELECT * FROM a WHERE id IN (SELECT v FROM m)", {"2"}},
         {"SELECT * FROM a WHERE id NOT IN (SELECT v FROM m)", {"1", "3"}}});
  ExpectEngineError(CAIRN_SQLPARSE, "cannot group",
                    [&] { Joined("SELECT * FROM a WHERE id IN (SELECT COUNT(*) FROM b)"); });
}

TEST_F(SourceTables, NamesAndTheirErrors) {
  Check({{"SELECT * FROM db\\a WHERE a.id = 2", {"2"}},
         {"SELECT * FROM \"a.dat\" x WHERE x.id = 3", {"3"}}});
  ExpectEngineError(CAIRN_SQLPARSE, "Duplicate table or table correlation name a",
                    [&] { Joined("SELECT * FROM a, b AS a"); });
  ExpectEngineError(CAIRN_SQLPARSE, "Ambiguous column name y",
                    [&] { Joined("SELECT * FROM b, c WHERE y = 10"); });
  ExpectEngineError(CAIRN_SQLPARSE, "Table correlation name c in JOIN clause expression is invalid",
                    [&] { Joined("SELECT * FROM a JOIN b ON a.id = c.y JOIN c ON c.y = b.y"); });
  ExpectEngineError(CAIRN_SQLPARSE, "column name", [&] { Joined("SELECT * FROM a WHERE z = 1"); });
  ExpectEngineError(CAIRN_SQLPARSE, "cannot be the target of a RIGHT OUTER JOIN", [&] {
    TSourceOptions options;
    options.KeepDriver = true;
    Joined("SELECT * FROM a RIGHT JOIN b ON a.id = b.aid", options);
  });
}

TEST_F(SourceTables, TheOptimizerDrivesFromTheSmallestTable) {
  std::vector<std::string> plan;
  TSourceOptions options;
  options.Plan = &plan;
  EXPECT_EQ(Joined("SELECT * FROM c JOIN q ON c.y > q.y", options),
            (TRowTexts{"10,3", "20,3", "30,3"}));
  const std::string all = [&] {
    std::string text;
    for (const std::string& line : plan) text += line + "\n";
    return text;
  }();
  EXPECT_NE(all.find("Optimized Join Ordering"), std::string::npos) << all;
  EXPECT_NE(all.find("The driver table is the q table (q)"), std::string::npos) << all;
  plan.clear();
  EXPECT_EQ(Joined("SELECT * FROM c JOIN q ON c.y > q.y NOJOINOPTIMIZE", options).size(), 3u);
  EXPECT_NE(plan.back().empty() ? plan[plan.size() - 2].find("NOJOINOPTIMIZE clause")
                                : plan.back().find("NOJOINOPTIMIZE clause"),
            std::string::npos);
}

TEST_F(SourceTables, AnInnerTableIsReadThroughItsIndexPerRow) {
  // g(tag, id): id indexed, tag = id * 10; the blank id has tag 7, id 2
  // a second record with tag 21, so that a value's matches run on past the
  // first entry and stop at the next value.
  std::vector<TValues> rows;
  // Enough records for an index of several levels.
  for (int32_t id = 1; id <= 4096; ++id)
    rows.push_back({std::to_string(id * 10), std::to_string(id)});
  rows.push_back({"7", std::nullopt});
  rows.push_back({"21", "2"});
  IntTable("g", {"tag", "id"}, rows, {2});
  IntTable("r", {"id"}, {{"1"}, {"2"}, {"4096"}, {"7000"}, {std::nullopt}, {"1"}});
  // The same lookups through a unique primary index.
  Run("CREATE TABLE pk (id INTEGER, tag INTEGER, PRIMARY KEY (id))");
  Run("INSERT INTO pk SELECT id, tag FROM g WHERE tag <> 21 AND id IS NOT NULL");
  // = holds for two blanks; 7000 has no match.
  Check({{"SELECT * FROM r JOIN g ON r.id = g.id NOJOINOPTIMIZE",
          {"-,7", "1,10", "1,10", "2,20", "2,21", "4096,40960"}},
         {"SELECT * FROM r LEFT JOIN g ON g.id = r.id + 0 NOJOINOPTIMIZE",
          {"-,7", "1,10", "1,10", "2,20", "2,21", "4096,40960", "7000,-"}},
         {"SELECT * FROM r, g WHERE g.id = r.id * 1000 NOJOINOPTIMIZE",
          {"-,7", "1,10000", "1,10000", "2,20000"}},
         {"SELECT * FROM r LEFT JOIN pk ON pk.id = r.id NOJOINOPTIMIZE",
          {"-,-", "1,1", "1,1", "2,2", "4096,4096", "7000,-"}}});
  std::unique_ptr<TDataQuery> query = Parse("SELECT * FROM r JOIN g ON r.id = g.id NOJOINOPTIMIZE");
  TRowSource source(*query, Dir());
  source.Prepare({});
  source.Execute(true);
  std::string plan;
  for (const std::string& line : source.ExecutionPlan()) plan += line + "\n";
  EXPECT_NE(plan.find("is OPTIMIZED: each row looks its key up in the index ixid of the g table"),
            std::string::npos)
      << plan;
}

TEST_F(SourceTables, ThePlanSaysWhereEachConditionWent) {
  const TScopedStatement statement(Dir());
  std::unique_ptr<TDataQuery> query = Parse(
      "SELECT * FROM ti, c WHERE ti.x = 3 AND c.y > ti.x + 1 AND 2 > 1 AND "
      "(ti.x = 3 OR c.y = 30) AND c.y IN (SELECT y FROM b) NOJOINOPTIMIZE");
  BelongTo(*query, statement.Statement);
  std::vector<std::string> joins;
  TSourceOptions options;
  options.Plan = &joins;
  TRowSource rows(*query, Dir());
  rows.Prepare(options);
  rows.Execute(true);
  std::string plan;
  for (const std::string& line : joins) plan += line + "\n";
  for (const std::string& line : rows.ExecutionPlan()) plan += line + "\n";
  for (const std::string part :
       {"WHERE Clause Execution\n----------------------\n",
        "ti.x = 3\n\nis OPTIMIZED, covers 1 rows or index keys, costs ",
        " bytes, and will be applied to the ti table (ti) before any joins",
        "The ti table (ti) is joined to the c table (c) with the INNER JOIN expression:\n\nc.y > "
        "ti.x + 1 AND (ti.x = 3 OR c.y = 30)\n",
        "Scan Expression Execution\n-------------------------\n\nThe expression:\n\nc.y IN "
        "(SELECT y FROM b)\n\nis UN-OPTIMIZED and will be applied to each candidate row in "
        "the c table (c) as the result set is generated",
        "Join Execution\n--------------\n\nCosts ARE NOT being taken into account when "
        "executing this join\n",
        "2 > 1\n\nnames no column and has been evaluated once, before any rows were read, as "
        "true",
        "The expression:\n\nc.y > ti.x + 1 AND (ti.x = 3 OR c.y = 30)\n\nis UN-OPTIMIZED\n"}) {
    EXPECT_NE(plan.find(part), std::string::npos) << part << "\n" << plan;
  }
  int count = 0;
  for (bool row = rows.First(); row; row = rows.Next()) ++count;
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace cairn::test
