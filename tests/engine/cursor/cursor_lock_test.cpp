// The lock protocols and change detection of cursors, across sessions and
// across processes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/lock_file_positions.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

// Counts the attempts to lock one range.
class TLockAttempts : public TOSCalls {
 public:
  explicit TLockAttempts(TLockRange range) : FRange(range) {}
  int LockControl(int fd, int command, struct flock* lock) override {
    if (command == F_OFD_SETLK && lock->l_type == F_WRLCK && lock->l_start == FRange.Offset &&
        lock->l_len == FRange.Length)
      ++Attempts;
    return TOSCalls::LockControl(fd, command, lock);
  }
  int Attempts = 0;

 private:
  TLockRange FRange;
};

class CursorLocks : public TCursorTest {
 protected:
  std::vector<TRow> Some() { return {{1, 10, "a", "memo one"}, {2, 20, "b"}, {3, 30, "c"}}; }
  TLockRange RecordByte(int32_t n) const { return RecordLock(FEngine.LockLayout(), n); }
  // Whether anybody holds the lock of record n (seen from a descriptor of
  // its own).
  bool RecordLocked(const std::string& table, int32_t n) {
    return LockHeldOver(FDir.File(table + ".dat"), RecordByte(n)).Length != 0;
  }

  // Peer commands.
  static int ReadForEdit(TDataCursor& c) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    if (c.GetNextRecord(r.data()) != 0) return -1;
    return c.GetCurrentRecord(r.data(), true);
  }
  static int Cancel(TDataCursor& c) {
    c.CancelRecord();
    return 1;
  }
  // Locks record 1 at the first attempt (the peer's session does not
  // retry), and gives it back.
  static int LockFirstRecord(TDataCursor& c) {
    c.LockRecord(1);
    c.UnlockRecord(1);
    return 1;
  }
};

TEST_F(CursorLocks, PessimisticASecondEditIsRefusedAfterItsRetries) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command(ReadForEdit), peer.Command(Cancel), peer.Command(ReadForEdit)});
  FSession.FLockRetries = 3;
  FSession.FLockWait = 5;
  TDataCursor& c = OpenCursor("t");
  ASSERT_EQ(process.Run(0), 0);
  EXPECT_TRUE(RecordLocked("t", 1));
  TBytes r = First(c);
  TLockAttempts attempts(RecordByte(1));
  {
    TOSCallsScope calls(attempts);
    const ECairnEngineError e = ErrorRaisedBy([&] { c.GetCurrentRecord(r.data(), true); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_RECLOCKFAILED);
    EXPECT_NE(std::string(e.what()).find("Cannot lock record in the table 't'"), std::string::npos);
  }
  EXPECT_EQ(attempts.Attempts, 4);
  EXPECT_FALSE(c.RecordIsLocked());
  // The first session's cancel gives the record back.
  ASSERT_EQ(process.Run(1), 1);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  EXPECT_TRUE(c.RecordIsLocked());
  EXPECT_EQ(process.Run(2), -CAIRN_RECLOCKFAILED);
  // The post keeps nothing locked.
  SetInt(c, r, kN, 11);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  EXPECT_FALSE(c.RecordIsLocked());
  EXPECT_FALSE(RecordLocked("t", 1));
}

// With the session's default retry settings: 16 attempts, 100 ms apart.
TEST_F(CursorLocks, PessimisticRetriesTakeAboutOneAndAHalfSecondsByDefault) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command(ReadForEdit)});
  FSession.FLockRetries = 15;
  FSession.FLockWait = 100;
  TDataCursor& c = OpenCursor("t");
  ASSERT_EQ(process.Run(0), 0);
  TBytes r = First(c);
  TLockAttempts attempts(RecordByte(1));
  const auto start = std::chrono::steady_clock::now();
  {
    TOSCallsScope calls(attempts);
    EXPECT_EQ(ErrorCodeOf([&] { c.GetCurrentRecord(r.data(), true); }), CAIRN_RECLOCKFAILED);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(attempts.Attempts, 16);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1450));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

TEST_F(CursorLocks, OptimisticTheSecondPostFailsAndLeavesNoLock) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t", {lpOptimistic});
  TLockPeer process({peer.Command(ReadForEdit), peer.Command([](TDataCursor& c) {
                       TBytes r = Buffer(c);
                       c.GetCurrentRecord(r.data());
                       SetInt(c, r, kN, 100);
                       return c.ModifyRecord(r.data()) ? 1 : 0;
                     }),
                     peer.Command(LockFirstRecord)});
  FSession.FLockProtocol = lpOptimistic;
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  // Both read for the edit; neither holds a lock.
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  ASSERT_EQ(process.Run(0), 0);
  EXPECT_FALSE(RecordLocked("t", 1));
  ASSERT_EQ(process.Run(1), 1);
  SetInt(c, r, kN, 200);
  EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(r.data()); }), CAIRN_KEYORRECDELETED);
  EXPECT_FALSE(RecordLocked("t", 1));
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());
  EXPECT_EQ(process.Run(2), 1);
  // Read again, the edit goes through.
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 100);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  SetInt(c, r, kN, 200);
  EXPECT_TRUE(c.ModifyRecord(r.data()));
}

// No current record: nothing is locked, and the answer says why.
TEST_F(CursorLocks, NoRecordNoLock) {
  MakeRows("empty", {});
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command(LockFirstRecord)});
  TDataCursor& e = OpenCursor("empty");
  TBytes r = Buffer(e);
  const ECairnEngineError error = ErrorRaisedBy([&] { e.DeleteRecord(r.data()); });
  EXPECT_EQ(error.ErrorCode(), CAIRN_NOCURRREC);
  EXPECT_NE(std::string(error.what()).find("No current record in the table 'empty'"),
            std::string::npos);
  EXPECT_EQ(e.GetCurrentRecord(r.data(), true), CAIRN_NOCURRREC);
  EXPECT_FALSE(e.DataTable().DataTableLocks()->HoldsAny());

  TDataCursor& c = OpenCursor("t");
  c.SetToBegin();
  EXPECT_EQ(c.GetCurrentRecord(r.data(), true), CAIRN_BOF);
  EXPECT_FALSE(RecordLocked("t", 1));
  EXPECT_EQ(process.Run(0), 1);
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(r.data()); }), CAIRN_NOCURRREC);
  c.SetToEnd();
  EXPECT_EQ(c.GetCurrentRecord(r.data(), true), CAIRN_EOF);
  EXPECT_EQ(process.Run(0), 1);
  EXPECT_EQ(c.TotalRecordCount(), 3);
}

// Deleted slots are reused most recent first: the same data in the same
// slot is another record, and a stale copy of the old one changes nothing.
TEST_F(CursorLocks, AStaleCopyDoesNotLandOnTheRecordThatTookItsSlot) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command([](TDataCursor& c) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    c.GetNextRecord(r.data());
    c.DeleteRecord(r.data());
    AppendRow(c, {1, 10, "a"});
    return c.PhysicalRecordNumber();
  })});
  FSession.FLockProtocol = lpOptimistic;
  TDataCursor& c = OpenCursor("t");
  c.SetIndexName("ixK");
  TBytes r = First(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  const TBytes stale = r;
  ASSERT_EQ(process.Run(0), 1);
  SetInt(c, r, kN, 99);
  EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(r.data()); }), CAIRN_KEYORRECDELETED);
  TBytes copy = stale;
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(copy.data()); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(c.TotalRecordCount(), 3);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2, 3}));
}

// The record hash leaves blobs out. A post that does not write the memo
// keeps the memo another user wrote meanwhile; a post that writes it over
// the other user's is a conflict.
TEST_F(CursorLocks, AMemoChangedMeanwhileIsKeptOrRefused) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  const auto writeMemo = [](const std::string& text) {
    return [text](TDataCursor& c) {
      TBytes r = Buffer(c);
      c.Refresh();
      c.SetToBegin();
      c.GetNextRecord(r.data());
      c.GetCurrentRecord(r.data(), true);
      WriteBlob(c, r, kMemo, text);
      const bool done = c.ModifyRecord(r.data());
      c.FreeBlob(kMemo, r.data(), false);
      return done ? 1 : 0;
    };
  };
  TLockPeer process(
      {peer.Command(writeMemo("the other user's memo")), peer.Command(writeMemo("and once more"))});
  FSession.FLockProtocol = lpOptimistic;
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  ASSERT_EQ(process.Run(0), 1);
  SetInt(c, r, kN, 50);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  TBytes now = Current(c);
  EXPECT_EQ(N(c, now), 50);
  EXPECT_EQ(ReadBlob(c, now, kMemo), "the other user's memo");
  EXPECT_TRUE(TableIsSound(c.DataTable()));

  // Now this cursor rewrites the memo from a value that is out of date.
  r = Current(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  WriteBlob(c, r, kMemo, "mine");
  ASSERT_EQ(process.Run(1), 1);
  EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(r.data()); }), CAIRN_KEYORRECDELETED);
  c.FreeAllBlobs(true);
  EXPECT_EQ(ReadBlob(c, Current(c), kMemo), "and once more");
}

// Default detection: what is cached is served as it was until the table is
// read from disk; the read that goes to the disk detects the change, and
// the next operation brings the cursor up to date. Strict detection: every
// operation starts from the disk.
TEST_F(CursorLocks, WhatAnotherProcessesChangeMakesVisibleAndWhen) {
  std::vector<TRow> rows;
  for (int32_t n = 1; n <= 600; ++n) rows.push_back({n, n * 10});
  MakeRows("t", rows);
  const TPeerCursor peer(FDir.Path(), "t");
  const auto setFirst = [](int32_t n) {
    return [n](TDataCursor& c) {
      TBytes r = Buffer(c);
      c.SetToBegin();
      c.GetNextRecord(r.data());
      c.GetCurrentRecord(r.data(), true);
      SetInt(c, r, kN, n);
      return c.ModifyRecord(r.data()) ? 1 : 0;
    };
  };
  TLockPeer process({peer.Command(setFirst(1000)), peer.Command(setFirst(2000))});
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  ASSERT_EQ(N(c, r), 1);
  ASSERT_EQ(process.Run(0), 1);
  // From the cache: the old contents.
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 1);
  // The last record is not cached: going there reads it from the disk,
  // which detects the change.
  const int32_t seen = c.DataTable().LastDataUpdateStamp();
  c.SetToEnd();
  EXPECT_NE(c.DataTable().LastDataUpdateStamp(), seen);
  EXPECT_TRUE(c.PerformChangeDetection());
  // The next operation refreshes the cursor first.
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 600);
  EXPECT_FALSE(c.PerformChangeDetection());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 1000);

  FSession.FStrictChangeDetection = true;
  ASSERT_EQ(process.Run(1), 1);
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 2000);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());
}

TEST_F(CursorLocks, TwoCursorsOfASessionSeeEachOthersChanges) {
  MakeRows("t", Some());
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    FSession.FStrictChangeDetection = strict;
    TDataCursor& a = OpenCursor("t");
    TDataCursor& b = OpenCursor("t");
    b.SetToEnd();
    const int32_t n = strict ? 5 : 4;
    AppendRow(a, {n, n * 10});
    EXPECT_EQ(b.RecordCount(), n);
    TBytes r = Buffer(b);
    ASSERT_EQ(b.GetPriorRecord(r.data()), 0);
    EXPECT_EQ(N(b, r), n);
    a.Free();
    b.Free();
  }
}

TEST_F(CursorLocks, RecordTableAndSemaphoreLocksThroughTheCursor) {
  MakeRows("t", Some());
  const TPeerCursor peer(FDir.Path(), "t");
  TLockPeer process({peer.Command(LockFirstRecord)});
  TDataCursor& c = OpenCursor("t");
  First(c);
  c.LockRecord();
  EXPECT_TRUE(c.RecordIsLocked());
  EXPECT_EQ(process.Run(0), -CAIRN_RECLOCKFAILED);
  c.UnlockRecord();
  EXPECT_FALSE(c.RecordIsLocked());
  c.LockTable();
  EXPECT_TRUE(c.TableIsLocked());
  EXPECT_EQ(process.Run(0), -CAIRN_RECLOCKFAILED);
  c.UnlockTable();
  EXPECT_EQ(process.Run(0), 1);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());

  // Another session's lock is not this cursor's.
  TDataSession other(FEngine, "other");
  other.FLockRetries = 0;
  TDataCursor& o = TDataCursor::Create(other.OpenDataDirectory("db", FDir.Path(), false, false));
  o.SetTableName("t");
  o.OpenCursor();
  First(o);
  o.LockRecord();
  EXPECT_FALSE(c.RecordIsLocked());
  EXPECT_TRUE(c.LockSemaphore(5));
  EXPECT_FALSE(o.LockSemaphore(5));
  EXPECT_TRUE(c.UnlockSemaphore(5));
  EXPECT_TRUE(o.LockSemaphore(5));
  o.UnlockRecord();
  o.Free();
}

TEST_F(CursorLocks, AnExclusiveCursorNeverLocks) {
  MakeRows("t", Some());
  TDataCursor& c = OpenCursor("t", true);
  TBytes r = First(c);
  c.LockRecord();
  EXPECT_FALSE(c.RecordIsLocked());
  c.LockTable();
  EXPECT_FALSE(c.TableIsLocked());
  EXPECT_FALSE(RecordLocked("t", 1));
  EXPECT_TRUE(c.LockSemaphore(1));
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  SetInt(c, r, kN, 7);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  EXPECT_EQ(N(c, Current(c)), 7);
}

}  // namespace
}  // namespace cairn::test
