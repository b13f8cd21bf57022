#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/lock_file_positions.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn {
namespace {

using namespace test;

// Every lock call of the file layer, as (offset, length, locking).
class TLockLog : public TOSCalls {
 public:
  struct TCall {
    int64_t Offset;
    int64_t Length;
    bool Lock;
  };
  int LockControl(int fd, int command, struct flock* lock) override {
    if (command == F_OFD_SETLK)
      FCalls.push_back({lock->l_start, lock->l_len, lock->l_type != F_UNLCK});
    return TOSCalls::LockControl(fd, command, lock);
  }
  std::vector<TCall> FCalls;
};

class DataTableTransaction : public TTableTest {
 protected:
  static TTableDescription Numbers() {
    TTableDescription d = Describe({{"N", dtInteger}});
    d.Indexes[0] = IndexOn("", {1}, true);
    return d;
  }
  static void Add(TDataTable& t, int32_t n) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "N", n);
    if (t.Exclusive() || t.InTransaction()) {
      t.InsertRecord(r.data(), {});
    } else {
      Insert(t, r);
    }
  }
  // The values of the table in key order.
  static std::vector<int32_t> Values(TDataTable& t) {
    std::vector<int32_t> values;
    TIndexPosition at;
    TBytes r(t.RecordLength());
    for (bool more = t.SeekFirst(0, at, r.data()); more; more = t.Step(0, at, true, r.data()))
      values.push_back(GetInt(t, r, "N"));
    t.ReadUnlockTable();
    return values;
  }
  std::string Files(const std::string& table) {
    return ReadFileBytes(FDir.File(table + ".dat")) + ReadFileBytes(FDir.File(table + ".idx"));
  }
};

// A transaction on an exclusive table first writes what was changed before
// it; rollback then restores exactly that state.
TEST_F(DataTableTransaction, ExclusiveRollbackRestoresTheStateAtTheStart) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "n", Numbers());
  for (int32_t n = 1; n <= 3; ++n) Add(t, n);
  dir.StartTransaction({});
  EXPECT_TRUE(t.InTransaction());
  const std::string atStart = Files("n");
  Close(dir, t);
  TDataTable& reopened = Open(dir, "n", true);
  EXPECT_EQ(&reopened, &t);
  for (int32_t n = 4; n <= 300; ++n) Add(t, n);
  EXPECT_TRUE(Files("n") == atStart) << "nothing is written before the commit";
  dir.RollbackTransaction();
  EXPECT_EQ(Values(t), (std::vector<int32_t>{1, 2, 3}));
  Close(dir, t);
  EXPECT_TRUE(Files("n") == atStart);
  FSession.CloseDataDirectory(&dir);
}

// Commit without releasing locks writes the changes and keeps the
// transaction and its record locks; the final commit releases them.
TEST_F(DataTableTransaction, RestrictedCommitWithAndWithoutReleasingLocks) {
  Make("n", Numbers());
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "n");
  dir.StartTransaction({"n"});
  ASSERT_TRUE(t.InTransaction());
  const std::string lockFile = FDir.File(FEngine.FLockFileName);
  const int32_t id = t.DataTableLocks()->TableID();
  EXPECT_NE(LockHeldOver(lockFile, TableTransLock(FEngine.LockLayout(), id)).Length, 0);
  Add(t, 7);
  t.LockRecord(1);
  t.UnlockRecord(1);
  const std::string data = FDir.File("n.dat");
  EXPECT_NE(LockHeldOver(data, RecordLock(FEngine.LockLayout(), 1)).Length, 0)
      << "kept for the transaction";

  dir.CommitTransaction(false, false);
  EXPECT_TRUE(t.InTransaction());
  EXPECT_TRUE(t.RecordIsLocked(1));
  EXPECT_NE(LockHeldOver(data, RecordLock(FEngine.LockLayout(), 1)).Length, 0);
  EXPECT_EQ(LockHeldOver(lockFile, TableWriteLock(FEngine.LockLayout(), id)), TLockRange{});
  {
    // Written: another process sees the record.
    TDataEngine other;
    other.Initialize("cairn.lck");
    TTableFileOwner owner;
    TDataFile file(owner, other);
    file.FFileName = data;
    file.OpenFile();
    EXPECT_EQ(file.GetRecordCount(), 1);
  }
  dir.CommitTransaction(false, true);
  EXPECT_FALSE(t.InTransaction());
  EXPECT_FALSE(t.RecordIsLocked(1));
  EXPECT_EQ(LockHeldOver(data, 0, INT64_MAX - 1), TLockRange{});
  EXPECT_EQ(LockHeldOver(lockFile, 0, INT64_MAX - 1), TLockRange{});
  EXPECT_EQ(Values(t), std::vector<int32_t>{7});
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// During an unrestricted commit the directory write-locks every table at
// once; the table takes no write lock of its own. A table that reaches the
// lock file only during the transaction joins it, and its read lock then
// neither locks nor runs change detection, which would take its unwritten
// changes for somebody else's and drop them.
TEST_F(DataTableTransaction, UnrestrictedCommitTakesNoTableWriteLock) {
  Make("a", Numbers());
  Make("b", Numbers());
  TDataDirectory& dir = Dir();
  TDataTable& a = Open(dir, "a");
  dir.StartTransaction({});
  TDataTable& b = Open(dir, "b");
  ASSERT_TRUE(b.InTransaction());
  Add(a, 1);
  Add(b, 2);
  // A strict-mode read: in the transaction it neither locks nor detects.
  EXPECT_FALSE(b.ReadLockTable());
  b.ReadUnlockTable();
  TLockLog log;
  {
    TOSCallsScope scope(log);
    dir.CommitTransaction(false, true);
  }
  const TLockRange whole = DirectoryTransWriteLock(FEngine.LockLayout());
  for (const TLockLog::TCall& call : log.FCalls) {
    const bool inWriteLocks = call.Offset >= whole.Offset &&
                              call.Offset < whole.Offset + whole.Length &&
                              call.Length != whole.Length;
    EXPECT_FALSE(inWriteLocks) << call.Offset << "+" << call.Length;
  }
  EXPECT_EQ(Values(a), std::vector<int32_t>{1});
  EXPECT_EQ(Values(b), std::vector<int32_t>{2});
  Close(dir, a);
  Close(dir, b);
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
