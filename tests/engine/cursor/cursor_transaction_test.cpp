// Transactions as the users of cursors see them: changes kept back until
// commit, their record locks kept until the end, rollback to the state at
// the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/lock_file_data.h"
#include "engine/core/lock_file_positions.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

class CursorTransaction : public TCursorTest {
 protected:
  std::string Files(const std::string& table) {
    return ReadFileBytes(FDir.File(table + ".dat")) + ReadFileBytes(FDir.File(table + ".idx")) +
           ReadFileBytes(FDir.File(table + ".blb"));
  }
  static int Count(TDataCursor& c) {
    c.Refresh();
    return c.TotalRecordCount();
  }
  static int LockFirstRecord(TDataCursor& c) {
    c.LockRecord(1);
    c.UnlockRecord(1);
    return 1;
  }
  static void SetFirstN(TDataCursor& c, int32_t n) {
    TBytes r = First(c);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    SetInt(c, r, kN, n);
    ASSERT_TRUE(c.ModifyRecord(r.data()));
  }
};

TEST_F(CursorTransaction, RestrictedCommitAndRollback) {
  MakeRows("a", {{1, 10}, {2, 20}});
  MakeRows("b", {{1, 10}});
  const TPeerCursor peer(FDir.Path(), "a");
  TLockPeer process({peer.Command(Count), peer.Command(LockFirstRecord)});
  TDataCursor& a = OpenCursor("a");
  TDataCursor& b = OpenCursor("b");
  TDataDirectory& dir = Dir();
  const std::string before = Files("a");

  dir.StartTransaction({"a"});
  AppendRow(a, {3, 30});
  SetFirstN(a, 100);
  EXPECT_EQ(a.TotalRecordCount(), 3);
  // Nothing is written yet; the changed record stays locked.
  EXPECT_EQ(Files("a"), before);
  EXPECT_EQ(process.Run(0), 2);
  EXPECT_EQ(process.Run(1), -CAIRN_RECLOCKFAILED);
  // Another table is no part of it.
  AppendRow(b, {2, 20});
  EXPECT_FALSE(b.DataTable().InTransaction());
  dir.RollbackTransaction();
  EXPECT_EQ(ForwardN(a), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Files("a"), before);
  EXPECT_EQ(process.Run(1), 1);
  EXPECT_EQ(b.TotalRecordCount(), 2);

  dir.StartTransaction({"a"});
  AppendRow(a, {3, 30});
  SetFirstN(a, 100);
  dir.CommitTransaction(false, true);
  EXPECT_FALSE(dir.InTransaction());
  EXPECT_EQ(process.Run(0), 3);
  EXPECT_EQ(process.Run(1), 1);
  EXPECT_EQ(ForwardN(a), (std::vector<int32_t>{100, 2, 3}));
  EXPECT_FALSE(a.DataTable().DataTableLocks()->HoldsAny());
  EXPECT_TRUE(TableIsSound(a.DataTable()));
}

// An unrestricted transaction covers every table; inside its commit the
// directory write-locks them all, and no table takes or gives back a write
// lock of its own. A commit that keeps the locks writes the changes and
// goes on.
TEST_F(CursorTransaction, UnrestrictedCommitWithAndWithoutReleasingLocks) {
  MakeRows("a", {{1, 10}});
  MakeRows("b", {{1, 10}});
  const TPeerCursor peerA(FDir.Path(), "a");
  const TPeerCursor peerB(FDir.Path(), "b");
  TLockPeer process({peerA.Command(Count), peerB.Command(Count), peerA.Command(LockFirstRecord),
                     peerA.Command([](TDataCursor& c) {
                       AppendRow(c, {9, 90});
                       return 1;
                     })});
  TDataCursor& a = OpenCursor("a");
  TDataCursor& b = OpenCursor("b");
  TDataDirectory& dir = Dir();
  dir.StartTransaction({});
  SetFirstN(a, 100);
  AppendRow(b, {2, 20});
  dir.CommitTransaction(false, false);
  EXPECT_TRUE(dir.InTransaction());
  EXPECT_TRUE(a.DataTable().InTransaction());
  EXPECT_EQ(process.Run(1), 2);
  EXPECT_EQ(process.Run(2), -CAIRN_RECLOCKFAILED);
  for (TDataCursor* c : {&a, &b})
    EXPECT_FALSE(c->DataTable().DataTableLocks()->Holds(lsWriteLocked));
  // Changes after that commit are still rolled back.
  SetFirstN(a, 200);
  AppendRow(b, {3, 30});
  dir.RollbackTransaction();
  EXPECT_EQ(ForwardN(a), (std::vector<int32_t>{100}));
  EXPECT_EQ(ForwardN(b), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(process.Run(2), 1);
  // And with releasing the locks the transaction ends; others write again.
  dir.StartTransaction({});
  SetFirstN(a, 300);
  dir.CommitTransaction(true, true);
  EXPECT_FALSE(dir.InTransaction());
  EXPECT_FALSE(a.DataTable().DataTableLocks()->HoldsAny());
  EXPECT_EQ(process.Run(3), 1);
  EXPECT_EQ(process.Run(0), 2);
  a.Refresh();
  EXPECT_EQ(ForwardN(a), (std::vector<int32_t>{300, 9}));
}

// An exclusive table whose changes outgrow its caches: inside a transaction
// the caches grow instead of writing, so a rollback leaves every file as it
// was at the start.
TEST_F(CursorTransaction, RollingBackAnExclusiveTableLargerThanItsCache) {
  FEngine.FMaxDataBufferCount = 8;
  FEngine.FMaxIndexBufferCount = 4;
  FEngine.FMaxBlobBufferCount = 4;
  std::vector<TRow> rows;
  std::vector<int32_t> values;
  for (int32_t n = 1; n <= 300; ++n) {
    rows.push_back({n, n * 10, "name " + std::to_string(n), "memo " + std::to_string(n)});
    values.push_back(n);
  }
  MakeRows("t", rows);
  const std::string before = Files("t");
  TDataCursor& c = OpenCursor("t", true);
  TDataDirectory& dir = Dir();
  dir.StartTransaction({"t"});
  TBytes r = First(c);
  for (int32_t i = 0; i < 300; ++i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(c.DeleteRecord(r.data()));
    } else {
      ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
      SetInt(c, r, kN, 1000 + i);
      WriteBlob(c, r, kMemo, std::string(200, 'x'));
      ASSERT_TRUE(c.ModifyRecord(r.data()));
      c.FreeAllBlobs(true);
      if (c.GetNextRecord(r.data()) != 0) break;
    }
    if (c.GetCurrentRecord(r.data()) != 0) break;
  }
  for (int32_t n = 301; n <= 400; ++n) AppendRow(c, {n, n * 10, "new", "new memo"});
  EXPECT_GT(c.DataTable().Statistics().Data.CachedUnits, 8);
  EXPECT_EQ(Files("t"), before);
  dir.RollbackTransaction();
  EXPECT_EQ(ForwardN(c), values);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.CloseCursor();
  EXPECT_EQ(Files("t"), before);
}

// A transaction that keeps many record locks of one table turns them into
// the table lock while nobody else holds a record lock of it: one lock for
// the kernel's list instead of hundreds. Meanwhile nobody else can lock any
// record of the table; at the end the lock goes whole.
TEST_F(CursorTransaction, ManyRecordLocksBecomeTheTableLock) {
  MakeRows("t", {});
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command([](TDataCursor& c) {
                       c.LockRecord(5000);
                       return 1;
                     }),
                     peer.Command([](TDataCursor& c) {
                       c.UnlockRecord(5000);
                       return 1;
                     }),
                     peer.Command([](TDataCursor& c) {
                       c.LockRecord(4000);
                       c.UnlockRecord(4000);
                       return 1;
                     })});
  TDataCursor& c = OpenCursor("t");
  TDataDirectory& dir = Dir();
  const std::string data = FDir.File("t.dat");
  const TLockLayout& layout = FEngine.LockLayout();
  const TLockRange table = TableLock(layout);

  dir.StartTransaction({"t"});
  int32_t n = 0;
  const auto add = [&] {
    ++n;
    AppendRow(c, {n, n * 10});
  };
  // (The kernel merges the locks of neighbouring records; what matters is
  // that they are not yet the table lock.)
  while (n < kRecordLocksBeforeEscalation) add();
  EXPECT_NE(LockHeldOver(data, RecordLock(layout, 1)), table);
  EXPECT_NE(LockHeldOver(data, RecordLock(layout, 1)).Length, 0);
  add();
  EXPECT_EQ(LockHeldOver(data, RecordLock(layout, 1)), table);
  EXPECT_EQ(process.Run(2), -CAIRN_RECLOCKFAILED);
  while (n < 300) add();
  dir.CommitTransaction(false, true);
  EXPECT_EQ(LockHeldOver(data, table).Length, 0);
  EXPECT_EQ(process.Run(2), 1);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());

  // Somebody else holds a record lock of the table: the locks stay one by
  // one, and go one by one at the end.
  ASSERT_EQ(process.Run(0), 1);
  dir.StartTransaction({"t"});
  const int32_t first = n + 1;
  while (n < 300 + 2 * kRecordLocksBeforeEscalation + 10) add();
  EXPECT_NE(LockHeldOver(data, RecordLock(layout, first)), table);
  EXPECT_NE(LockHeldOver(data, RecordLock(layout, first)).Length, 0);
  dir.CommitTransaction(false, true);
  EXPECT_EQ(LockHeldOver(data, RecordLock(layout, first)).Length, 0);
  EXPECT_EQ(process.Run(1), 1);
  EXPECT_EQ(c.TotalRecordCount(), n);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

}  // namespace
}  // namespace cairn::test
