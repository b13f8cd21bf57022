// IN and NOT IN over sub-selects: the values read before the first row,
// each tested value answered through a filter on the sub-select's canned
// result, or, where the tested column leads an index, the values taken as
// an IN list into that table's filter. Both ways give the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/os_calls.h"
#include "tests/engine/sql/select_fixture.h"

namespace cairn::test {
namespace {

class SubSelects : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    // a: x and t tested row by row; ix and it hold the same values and
    // lead indexes.
    TTableDescription d = Describe({{"id", dtInteger},
                                    {"x", dtInteger},
                                    {"ix", dtInteger},
                                    {"t", dtString, 10},
                                    {"it", dtString, 10}});
    AddSecondary(d, "ixIx", {3}, false);
    AddSecondary(d, "ixIt", {5}, false);
    MakeTable("a", {},
              {{"1", "1", "1", "p", "p"},
               {"2", "2", "2", "q", "q"},
               {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
              d);
    // The sub-selects' values by k: 1 gives {1, NULL}, 2 gives {2, 2},
    // 3 nothing, 4 {NULL} (w holds them as texts); 5 a text as long as w.
    MakeTable("s", {{"k", dtInteger}, {"v", dtInteger}, {"w", dtString, 10}},
              {{"1", "1", "p"},
               {"1", std::nullopt, std::nullopt},
               {"2", "2", "q"},
               {"2", "2", "q"},
               {"4", std::nullopt, std::nullopt},
               {"5", std::nullopt, "pxxxxxxxxx"}});
  }

  // The first column of the statement's rows.
  std::vector<std::string> Ids(const std::string& sql) { return FirstColumn(Run(sql)); }
  static std::vector<std::string> FirstColumn(const TTextRows& rows) {
    std::vector<std::string> ids;
    for (const TTextRow& row : rows) ids.push_back(row[0].value_or("NULL"));
    return ids;
  }

  // The lines of one section of a plan, from its heading to the next
  // heading or the plan's footer; empty when the plan has no such section.
  static std::vector<std::string> Section(const std::string& plan, const std::string& heading) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = plan.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(plan.substr(at, end - at));
    const auto ruled = [&](size_t i) {
      return i + 1 < lines.size() && !lines[i + 1].empty() &&
             lines[i + 1].find_first_not_of('-') == std::string::npos;
    };
    size_t first = 0;
    while (first < lines.size() && !(lines[first] == heading && ruled(first))) ++first;
    size_t last = first + 1;
    while (last < lines.size() && !ruled(last) && !lines[last].starts_with("====")) ++last;
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(last, lines.size()))};
  }

  TDataCursor& SubSelectResult() const {
    return *FStatement->DataQuery().FSubQueries.at(0)->FResultTable;
  }
};

TEST_F(SubSelects, NullsOnEitherSideTheSameRowByRowAndThroughAnIndex) {
  struct TCase {
    int K;
    std::vector<std::string> In;  // the ids of a whose value is in the set
  };
  // = holds for two NULLs here, so a NULL is in a set that holds one, and
  // NOT IN is the negation of IN.
  const TCase cases[] = {{1, {"1", "3"}}, {2, {"2"}}, {3, {}}, {4, {"3"}}};
  const std::vector<std::string> all{"1", "2", "3"};
  for (const TCase& c : cases) {
    std::vector<std::string> notIn;
    std::set_difference(all.begin(), all.end(), c.In.begin(), c.In.end(),
                        std::back_inserter(notIn));
    const std::string k = std::to_string(c.K);
    for (const auto& [tested, column] :
         {std::pair{"x", "v"}, std::pair{"ix", "v"}, std::pair{"t", "w"}, std::pair{"it", "w"}}) {
      const std::string sub = std::string("(SELECT ") + column + " FROM s WHERE k = " + k + ")";
      const std::string from = std::string("SELECT id FROM a WHERE ") + tested;
      EXPECT_EQ(Ids(from + " IN " + sub), c.In) << tested << " IN " << sub;
      EXPECT_EQ(Ids(from + " NOT IN " + sub), notIn) << tested << " NOT IN " << sub;
    }
  }
  // The tested value a constant, a NULL among them.
  EXPECT_EQ(Ids("SELECT id FROM a WHERE NULL IN (SELECT v FROM s WHERE k = 4)"), all);
  EXPECT_EQ(Ids("SELECT id FROM a WHERE 2 NOT IN (SELECT v FROM s WHERE k = 1)"), all);
  // A tested value of another type or size than the column: equal values
  // match, a value the column cannot hold matches nothing.
  EXPECT_EQ(Ids("SELECT id FROM a WHERE x * 1.0 IN (SELECT v FROM s WHERE k = 2)"),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(Ids("SELECT id FROM a WHERE x + 0.5 IN (SELECT v FROM s WHERE k = 2)"),
            std::vector<std::string>{});
  EXPECT_EQ(Ids("SELECT id FROM a WHERE t + 'xxxxxxxxx' IN (SELECT w FROM s WHERE k = 5)"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(Ids("SELECT id FROM a WHERE t + 'xxxxxxxxxx' IN (SELECT w FROM s WHERE k = 5)"),
            std::vector<std::string>{});
  // Each row of a repeated by the join tests its value again: the answer
  // for a repeated value stands, a changed one is tested anew.
  MakeIntegers("two", "n", {"1", "2"});
  EXPECT_EQ(Ids("SELECT a.id FROM a, two WHERE a.x IN (SELECT v FROM s WHERE k = 1) "
                "NOJOINOPTIMIZE"),
            (std::vector<std::string>{"1", "1", "3", "3"}));
  // Tested inside an expression, through the same filter.
  EXPECT_EQ(Ids("SELECT id FROM a WHERE IF(x IN (SELECT v FROM s WHERE k = 2) THEN FALSE ELSE "
                "TRUE)"),
            (std::vector<std::string>{"1", "3"}));
}

TEST_F(SubSelects, PlanShowsTheFilterOnTheResultOrTheListInTheIndex) {
  MakeTable("m", {{"n", dtBlob, 0, stMemo}}, {{"p"}});
  // The sub-select's result holds one key per value: INTEGER keys of 5
  // bytes and the record identifier's 5, so the one key equal to 1 costs
  // 10 bytes and 30 % more for the compressed index: 13. A memo has no
  // index: each record of the result is read, one of 40 bytes here.
  struct TCase {
    std::string Sql;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"SELECT id FROM a WHERE x IN (SELECT v FROM s WHERE k = 1)",
       {"Sub-Query Execution", "-------------------", "", "The expression:", "",
        "x IN (SELECT v FROM s WHERE k = 1)", "",
        "is OPTIMIZED and is estimated to cost 13 bytes per candidate row", ""}},
      {"SELECT id FROM a WHERE t NOT IN (SELECT n FROM m)",
       {"Sub-Query Execution", "-------------------", "", "The expression:", "",
        "t NOT IN (SELECT n FROM m)", "",
        "is UN-OPTIMIZED and is estimated to cost 40 bytes per candidate row", ""}},
      // Through the index on ix nothing is tested row by row.
      {"SELECT id FROM a WHERE ix IN (SELECT v FROM s WHERE k = 1)", {}},
  };
  for (const TCase& c : cases) {
    Prepare(c.Sql);
    std::string plan;
    Execute(&plan);
    EXPECT_EQ(Section(plan, "Sub-Query Execution"), c.Lines) << plan;
  }
  // Where the list really goes: into the filter of the table, rewritten.
  Prepare("SELECT id FROM a WHERE ix IN (SELECT v FROM s WHERE k = 1)");
  std::string plan;
  Execute(&plan);
  const std::vector<std::string> where = Section(plan, "WHERE Clause Execution");
  ASSERT_EQ(where.size(), 9u) << plan;
  EXPECT_EQ(where[5], "ix IN (SELECT v FROM s WHERE k = 1)");
  EXPECT_TRUE(where[7].starts_with("has been rewritten and is OPTIMIZED, covers ")) << where[7];
  EXPECT_TRUE(where[7].ends_with(" and will be applied to the a table (a) before any joins"));
}

TEST_F(SubSelects, ChangeStatementsShowTheSectionAfterTheirRows) {
  TQueryStatement& update = TQueryStatement::Create(Dir());
  update.PrepareStatement("UPDATE a SET x = 0 WHERE x IN (SELECT v FROM s WHERE k = 2)");
  std::string plan;
  update.ExecuteStatement(0, {}, nullptr, true, &plan);
  EXPECT_EQ(update.RowsAffected(), 1);
  update.Free();
  const size_t scan = plan.find("Scan Expression Execution");
  const size_t sub = plan.find("Sub-Query Execution");
  ASSERT_NE(sub, std::string::npos) << plan;
  EXPECT_LT(scan, sub) << plan;
  EXPECT_EQ(plan.find("Sub-Query Execution", sub + 1), std::string::npos) << plan;
}

TEST_F(SubSelects, AChangeThatFailsLeavesNoRowChangedThoughItsSubSelectMadeItsResult) {
  // The private directory is the database's here: the result is made
  // while the statement's transaction is open there.
  TTableDescription d = Describe({{"id", dtInteger}, {"k", dtInteger}});
  AddSecondary(d, "ixK", {2}, true);
  MakeTable("u", {}, {{"1", "1"}, {"2", "2"}, {"3", "3"}}, d);
  TQueryStatement& update = TQueryStatement::Create(Dir());
  update.PrepareStatement("UPDATE u SET k = 7 WHERE id IN (SELECT v FROM s) OR id = 3");
  EXPECT_EQ(ErrorRaisedBy([&] { update.ExecuteStatement(); }).ErrorCode(), CAIRN_KEYVIOL);
  update.Free();
  EXPECT_EQ(FirstColumn(Run("SELECT k FROM u")), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SubSelects, APreparedStatementReadsItsSubSelectAgainInEachExecution) {
  Prepare("SELECT id FROM a WHERE x IN (SELECT v FROM s WHERE k = ?)");
  TExpToken& k = *FStatement->DataQuery().FConstantParameters.at(0);
  const auto run = [&](int32_t value, std::string* plan = nullptr) {
    k.SetIntegerValue(value);
    return FirstColumn(RowsOf(Execute(plan), 1));
  };
  EXPECT_EQ(run(1), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(run(2), (std::vector<std::string>{"2"}));
  EXPECT_EQ(run(3), std::vector<std::string>{});
  // A row added since is read by the next execution.
  TQueryStatement& insert = TQueryStatement::Create(Dir());
  insert.PrepareStatement("INSERT INTO s VALUES (3, 2, 'q')");
  insert.ExecuteStatement();
  insert.Free();
  std::string plan;
  EXPECT_EQ(run(3, &plan), (std::vector<std::string>{"2"}));
  // Each execution adds its filter afresh and writes the section again.
  EXPECT_NE(plan.find("Sub-Query Execution"), std::string::npos) << plan;
  EXPECT_EQ(run(1), (std::vector<std::string>{"1", "3"}));
}

TEST_F(SubSelects, ACorrelatedSubSelectIsRefusedNamingTheColumn) {
  for (const std::string sql :
       {"SELECT id FROM a WHERE x IN (SELECT v FROM s WHERE s.k = a.id)",
        "SELECT id FROM a AS o WHERE x IN (SELECT v FROM s WHERE k IN (SELECT v FROM s AS i "
        "WHERE i.k = O.id))"}) {
    const ECairnEngineError e = ErrorRaisedBy([&] { Prepare(sql); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
    const size_t at = sql.rfind(" = ") + 3;
    EXPECT_EQ(e.ErrorMessage(), "A sub-query cannot use the column " + sql.substr(at, 4) +
                                    " of the query it is part of")
        << sql;
    EXPECT_EQ(e.ErrorColumn(), static_cast<int32_t>(at + 1)) << sql;
  }
  // A name that no query has stays an unknown column.
  EXPECT_EQ(ErrorRaisedBy([&] { Prepare("SELECT id FROM a WHERE x IN (SELECT z.v FROM s)"); })
                .ErrorMessage()
                .find("Expected column name but instead found z.v"),
            0u);
}

TEST_F(SubSelects, TheResultOfAnEncryptedSourceIsEncrypted) {
  TTableDescription d = Describe({{"secret", dtString, 20}});
  d.Encrypted = true;
  d.Password = "table password";
  FSession.AddPassword("table password");
  MakeTable("book", {}, {{"hunter2-unique"}}, d);
  Prepare("SELECT id FROM a WHERE t NOT IN (SELECT secret FROM book)");
  EXPECT_EQ(RowsOf(Execute(), 1).size(), 3u);
  TDataCursor& result = SubSelectResult();
  EXPECT_TRUE(result.DataTable().Encrypted());
  result.FlushBuffers(true, false, true, true, true);
  ExpectNoFileHolds("hunter2-unique", "book");
  // The session does not keep the result's key.
  EXPECT_EQ(FSession.Passwords().size(), 1u);
  // Without random bytes for a key the statement fails with the source's
  // error rather than waiting for them or going on without a key.
  FreeStatement();
  TFaultInjectingOSCalls faults;
  faults.Add({TOSCall::Random, 1, ENOSYS, -1, 0});
  TOSCallsScope scope(faults);
  Prepare("SELECT id FROM a WHERE t NOT IN (SELECT secret FROM book)");
  EXPECT_THROW(Execute(), ECairnEngineError);
}

}  // namespace
}  // namespace cairn::test
