// INSERT, UPDATE and DELETE: the values stored and their conversions, the
// rows changed with and without joins, and the statement's transaction
// with its interval commits.
#include "engine/core/directory.h"
#include "engine/sql/query_kinds.h"
#include "tests/engine/sql/sql_fixture.h"

namespace cairn::test {
namespace {

class ChangeStatements : public TSqlTest {
 protected:
  void SetUp() override {
    TSqlTest::SetUp();
    IntTable("a", {"id", "k"}, {{"1", "1"}, {"2", "0"}, {"3", "5"}}, {1, 2});
    IntTable("b", {"aid", "y"}, {{"1", "10"}, {"1", "11"}, {"2", "20"}, {"4", "40"}}, {1});
    MakeTable("v",
              Table({{"id", dtInteger},
                     {"s", dtSmallInt},
                     {"name", dtString, 40},
                     {"notes", dtBlob, 0, stMemo}},
                    {}),
              {{"1", "1", "abc", std::nullopt}});
  }

  // Prepares and executes a change statement's own work, without
  // preparing its child queries as statements (a sub-select is read by
  // the row source itself).
  int32_t RunChange(const std::string& sql) {
    // Freed last: the query's results go first.
    const TScopedStatement statement(Dir());
    std::unique_ptr<TDataQuery> query = Parse(sql);
    BelongTo(*query, statement.Statement);
    PrepareChange(*query);
    TDataCursor* result = nullptr;
    ExecuteChange(*query, result);
    return query->FRowsAffected;
  }

  // The size of the memo of the row with that id.
  uint32_t NotesSize(int32_t id) {
    TDataCursor& c = OpenCursor("v");
    std::vector<uint8_t> r(c.RecordSize());
    uint32_t size = 0;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
      uint8_t bytes[4] = {};
      c.GetField(1, r.data(), bytes);
      if (LoadLE<int32_t>(bytes) == id) c.OpenBlob(4, r.data(), kBlobReadOnly, false, false, size);
    }
    c.Free();
    return size;
  }
};

TEST_F(ChangeStatements, InsertStoresEachValueInItsColumnsType) {
  EXPECT_EQ(Run("INSERT INTO v VALUES (2, 7, 'x', 'memo text')"), 1);
  EXPECT_EQ(Run("INSERT INTO v (id, name) VALUES (3, NULL)"), 1);
  EXPECT_EQ(Run("INSERT INTO v (name, id, s) VALUES (12, '4', 2.9)"), 1);
  EXPECT_EQ(Contents("v"), (TRowTexts{"1,1,abc,-", "2,7,x,memo text", "3,-,-,-", "4,2,12,-"}));
  ExpectEngineError(CAIRN_SQLPARSE, "The number of columns must match match the number of values",
                    [&] { Run("INSERT INTO v VALUES (5, 1)"); });
  ExpectEngineError(CAIRN_SQLPARSE, "column name", [&] { Run("INSERT INTO v (zz) VALUES (5)"); });
  ExpectEngineError(CAIRN_SQLPARSE, "column name", [&] { Run("INSERT INTO v (id) VALUES (id)"); });
  // A value the column cannot hold fails naming the column, never stored
  // as another value.
  ExpectEngineError(CAIRN_SQLEXEC, "out of range for column s in INSERT statement",
                    [&] { Run("INSERT INTO v (id, s) VALUES (6, 70000)"); });
  ExpectEngineError(CAIRN_SQLEXEC,
                    "type mismatch between column id and constant value x1 in INSERT statement",
                    [&] { Run("INSERT INTO v (id) VALUES ('x1')"); });
  ExpectEngineError(CAIRN_SQLEXEC, "in UPDATE statement",
                    [&] { Run("UPDATE v SET s = 40000 + id"); });
  EXPECT_EQ(Contents("v").size(), 4u);
}

TEST_F(ChangeStatements, InsertSelectTakesTheRowsBeforeInsertingThem) {
  EXPECT_EQ(Run("INSERT INTO b SELECT id, k FROM a WHERE k > 0"), 2);
  EXPECT_EQ(Contents("b"), (TRowTexts{"1,1", "1,10", "1,11", "2,20", "3,5", "4,40"}));
  // Its own target, named with its directory: three rows, not a table that
  // grows until it is full.
  EXPECT_EQ(Run("INSERT INTO a SELECT id + 10, k FROM DB\\a"), 3);
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,1", "11,1", "12,0", "13,5", "2,0", "3,5"}));
  EXPECT_EQ(Run("INSERT INTO a (k, id) SELECT MAX(k), COUNT(*) FROM a"), 1);
  EXPECT_EQ(Contents("a").size(), 7u);
  ExpectEngineError(CAIRN_SQLPARSE, "The number of columns must match match the number of values",
                    [&] { Run("INSERT INTO a SELECT aid FROM b"); });
}

TEST_F(ChangeStatements, DateTextsAreCheckedAsDates) {
  MakeTable("d", Table({{"id", dtInteger}, {"day", dtDate}, {"label", dtString, 12}}, {}), {});
  EXPECT_EQ(Run("INSERT INTO d VALUES (1, '2026-12-25', 42)"), 1);
  EXPECT_EQ(Run("UPDATE d SET day = '2027-01-01', label = day WHERE id = 1"), 1);
  TDataCursor& c = OpenCursor("d");
  std::vector<uint8_t> r(c.RecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  uint8_t day[4] = {};
  ASSERT_TRUE(c.GetField(2, r.data(), day));
  int32_t expected = 0;
  ASSERT_TRUE(TextToDate("2027-01-01", expected));
  EXPECT_EQ(LoadLE<int32_t>(day), expected);
  std::vector<uint8_t> label(13);
  ASSERT_TRUE(c.GetField(3, r.data(), label.data()));
  EXPECT_STREQ(reinterpret_cast<const char*>(label.data()), "2026-12-25");
  c.Free();
  ExpectEngineError(CAIRN_SQLPARSE, "", [&] { Run("INSERT INTO d (day) VALUES ('2026-13-45')"); });
}

TEST_F(ChangeStatements, LastAutoIncReadsAnyTableOfTheDatabase) {
  MakeTable("n", Table({{"id", dtInteger, 0, stAutoInc}, {"x", dtInteger}}, {}), {});
  EXPECT_EQ(Run("INSERT INTO n (x) VALUES (7)"), 1);
  EXPECT_EQ(Run("INSERT INTO n (x) VALUES (8)"), 1);
  EXPECT_EQ(Run("INSERT INTO b VALUES (LASTAUTOINC(n), LASTAUTOINC(b))"), 1);
  EXPECT_EQ(Run("INSERT INTO b (aid, y) VALUES (IDENT_CURRENT(n), 0)"), 1);
  EXPECT_EQ(Contents("b"), (TRowTexts{"1,10", "1,11", "2,0", "2,0", "2,20", "4,40"}));
  EXPECT_EQ(Contents("n"), (TRowTexts{"1,7", "2,8"}));
}

TEST_F(ChangeStatements, AMemoFromAStringIsTheTextOnly) {
  EXPECT_EQ(Run("INSERT INTO v (id, notes) SELECT id + 1, name FROM v"), 1);
  EXPECT_EQ(NotesSize(2), 3u);
  EXPECT_EQ(Run("UPDATE v SET notes = name WHERE id = 1"), 1);
  EXPECT_EQ(NotesSize(1), 3u);
  EXPECT_EQ(Contents("v"), (TRowTexts{"1,1,abc,abc", "2,-,-,abc"}));
  // NULL leaves an empty memo.
  EXPECT_EQ(Run("UPDATE v SET notes = NULL"), 2);
  EXPECT_EQ(NotesSize(1), 0u);
  EXPECT_EQ(Contents("v"), (TRowTexts{"1,1,abc,-", "2,-,-,-"}));
}

TEST_F(ChangeStatements, UpdateChangesEachMatchedRow) {
  // Through the index on k: the changed record is not met again.
  EXPECT_EQ(Run("UPDATE a SET k = k + 10 WHERE k >= 0"), 3);
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,11", "2,10", "3,15"}));
  EXPECT_EQ(Run("UPDATE a SET k = 0 WHERE 1 = 0"), 0);
  ExpectEngineError(CAIRN_SQLPARSE, "Only columns from the table being updated can be assigned",
                    [&] { Run("UPDATE a SET y = 1 FROM b WHERE a.id = b.aid"); });
  ExpectEngineError(CAIRN_SQLPARSE, "column name", [&] { Run("UPDATE a SET zz = 1"); });
  EXPECT_EQ(Run("UPDATE a SET k = k - 10 WHERE id > 1"), 2);
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,11", "2,0", "3,5"}));
  // Each joined row applies the SET once: record 1 is matched twice.
  EXPECT_EQ(Run("UPDATE a SET k = k + b.y FROM b WHERE a.id = b.aid"), 3);
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,32", "2,20", "3,5"}));
}

TEST_F(ChangeStatements, DeleteRemovesEachMatchedRowOnce) {
  EXPECT_EQ(Run("DELETE FROM a WHERE 1 = 0"), 0);
  EXPECT_EQ(Contents("a").size(), 3u);
  // Record 1 has two joined rows in b: it is deleted once, and the
  // statement goes on.
  EXPECT_EQ(Run("DELETE FROM a, b WHERE a.id = b.aid"), 2);
  EXPECT_EQ(Contents("a"), (TRowTexts{"3,5"}));
  EXPECT_EQ(Run("DELETE FROM b"), 4);
  EXPECT_EQ(Contents("b"), TRowTexts{});
}

TEST_F(ChangeStatements, ASubSelectOverTheTargetSeesItAsItWas) {
  IntTable("t", {"id", "x", "flag"}, {{"1", "5", "1"}, {"2", "5", "0"}, {"3", "6", "0"}});
  EXPECT_EQ(RunChange("DELETE FROM t WHERE x IN (SELECT x FROM t WHERE flag = 1)"), 2);
  EXPECT_EQ(Contents("t"), (TRowTexts{"3,6,0"}));
}

TEST_F(ChangeStatements, IntervalCommitsStayWhenALaterRowFails) {
  TTableDescription d = Describe({{"id", dtInteger}, {"k", dtInteger}});
  AddSecondary(d, "ixK", {2}, true);
  MakeTable("u", d, {{"1", "1"}, {"2", "2"}, {"3", "3"}});
  const TRowTexts before{"1,1", "2,2", "3,3"};
  // k is unique: the second row fails. Without an interval commit the
  // statement's transaction is rolled back whole.
  int32_t affected = -1;
  ErrorRaisedBy([&] { Run("UPDATE u SET k = 7", &affected); });
  EXPECT_EQ(affected, 0);
  EXPECT_EQ(Contents("u"), before);
  // With an interval of 1 the first row's change was committed and counts.
  ErrorRaisedBy([&] { Run("UPDATE u SET k = 7 COMMIT INTERVAL 1", &affected); });
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(Contents("u"), (TRowTexts{"1,7", "2,2", "3,3"}));
}

TEST_F(ChangeStatements, AnAbortRollsTheStatementBack) {
  TQueryStatement& statement = TQueryStatement::Create(Dir());
  std::vector<uint16_t> seen;
  statement.SetAbortProgressCallback(&seen, [](void* data, uint16_t percent, bool& abort) {
    static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
    abort = true;
    return true;
  });
  statement.PrepareStatement("UPDATE a SET k = 100");
  statement.ExecuteStatement();
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(statement.RowsAffected(), 0);
  statement.Free();
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,1", "2,0", "3,5"}));
}

TEST_F(ChangeStatements, InACallersTransactionOnlyAnIntervalCommits) {
  TDataDirectory& dir = Dir();
  dir.StartTransaction({});
  EXPECT_EQ(Run("UPDATE a SET k = 100"), 3);
  EXPECT_TRUE(dir.InTransaction());
  dir.RollbackTransaction();
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,1", "2,0", "3,5"}));
  dir.StartTransaction({});
  EXPECT_EQ(Run("UPDATE a SET k = 100 WHERE id < 3 COMMIT INTERVAL 1 FLUSH"), 2);
  EXPECT_TRUE(dir.InTransaction());
  dir.RollbackTransaction();
  EXPECT_EQ(Contents("a"), (TRowTexts{"1,100", "2,100", "3,5"}));
}

}  // namespace
}  // namespace cairn::test
