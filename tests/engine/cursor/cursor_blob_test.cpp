#include <fcntl.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {
namespace {

class CursorBlobs : public TCursorTest {
 protected:
  // Opens the memo of the cursor's current record into r.
  uint32_t OpenMemo(TDataCursor& c, TBytes& r) {
    uint32_t size = 0;
    c.OpenBlob(kMemo, r.data(), kBlobReadOnly, false, false, size);
    return size;
  }
  // The whole value read in pieces of `piece` bytes.
  std::string ReadInPieces(TDataCursor& c, const TBytes& r, int64_t piece) {
    std::string value;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (int64_t offset = 0;; offset += piece) {
      uint32_t got = 0;
      c.GetBlob(kMemo, r.data(), offset, buffer.data(), piece, got, false);
      if (got == 0) return value;
      value.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
  }
  // In a forked process: the memo of record 1 becomes text, N becomes n.
  std::function<int()> ChangeInOtherProcess(const std::string& text, int32_t n) {
    return [this, text, n] {
      static TDataEngine engine;
      engine.Initialize("cairn.lck");
      static TDataSession session(engine, "peer");
      TDataDirectory& d = session.OpenDataDirectory("db", FDir.Path(), false, false);
      TDataTable& t =
          AsDataTable(d.OpenDataTable("rows", "", false, false, false, false, false, true));
      TBytes r(t.RecordLength());
      t.WriteLockTable();
      t.LockRecord(1);
      t.ReadRecord(1, r.data());
      PutInt(t, r, "N", n);
      TBlobBuffer memo = BlobValue(t, "Memo", text);
      t.ModifyRecord(1, r.data(), std::vector<TBlobBuffer*>{&memo});
      t.UnlockRecord(1);
      t.WriteUnlockTable();
      d.CloseDataTable(t, false, false, false, false);
      return 1;
    };
  }
};

// Counts the byte-range lock calls (taking and giving back alike).
class TLockCalls : public TOSCalls {
 public:
  int LockControl(int fd, int command, struct flock* lock) override {
    if (command == F_OFD_SETLK) ++Calls;
    return TOSCalls::LockControl(fd, command, lock);
  }
  int Calls = 0;
};

TEST_F(CursorBlobs, ReadTogetherHoldsOneReadLockForARecordAndItsMemo) {
  MakeRows("rows", {{1, 10, "a", "first memo"}, {2, 20, "b", "second memo"}});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  // From empty caches the record and its memo are two misses, each taking
  // the read lock of a shared table.
  auto read = [&] {
    c.SetToBegin();
    EXPECT_EQ(c.GetNextRecord(r.data()), 0);
    return ReadBlob(c, r, kMemo);
  };
  auto lockCalls = [&](const std::function<void()>& work) {
    c.FreeBuffers(false, false, false);
    TLockCalls calls;
    const TOSCallsScope scope(calls);
    work();
    return calls.Calls;
  };
  EXPECT_EQ(lockCalls([&] { EXPECT_EQ(read(), "first memo"); }), 4);
  EXPECT_EQ(lockCalls([&] { EXPECT_EQ(c.ReadTogether(read), "first memo"); }), 2);
  // Work that fails gives the lock back all the same.
  EXPECT_EQ(lockCalls([&] {
              EXPECT_THROW(c.ReadTogether([&] {
                read();
                throw std::runtime_error("stop");
              }),
                           std::runtime_error);
            }),
            2);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
}

TEST_F(CursorBlobs, ReadsWithinAndOutsideTheValue) {
  const std::string hundred(100, 'h');
  MakeRows("rows", {{1, 10, "a", hundred}, {2, 20}});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  const int32_t block = GetBlobBlockNumber(c.GetFieldDefinition(kMemo), r.data());
  ASSERT_GT(block, 0);
  EXPECT_EQ(OpenMemo(c, r), 100u);
  EXPECT_LT(GetBlobBlockNumber(c.GetFieldDefinition(kMemo), r.data()), 0);
  EXPECT_TRUE(c.ValidBlobHandle(kMemo, r.data(), false));
  EXPECT_EQ(c.GetBlobSize(kMemo, r.data(), false), 100u);
  uint8_t buffer[200];
  uint32_t got = 99;
  c.GetBlob(kMemo, r.data(), 95, buffer, 10, got, false);
  EXPECT_EQ(got, 5u);
  c.GetBlob(kMemo, r.data(), 100, buffer, 10, got, false);
  EXPECT_EQ(got, 0u);
  c.GetBlob(kMemo, r.data(), 0, buffer, 0, got, false);
  EXPECT_EQ(got, 0u);
  // Negative and overflowing positions are refused.
  for (auto [offset, length] :
       {std::pair<int64_t, int64_t>{-1, 10}, {2147483640, 100}, {0, -1}, {0, 2147483648LL}}) {
    got = 99;
    EXPECT_EQ(ErrorCodeOf([&] { c.GetBlob(kMemo, r.data(), offset, buffer, length, got, false); }),
              CAIRN_INVALIDBLOBLEN);
    EXPECT_EQ(got, 0u);
  }
  // Two opens, two frees; the block number comes back with the last.
  OpenMemo(c, r);
  EXPECT_EQ(c.OpenBlobCount(), 1u);
  c.FreeBlob(kMemo, r.data(), false);
  EXPECT_TRUE(c.ValidBlobHandle(kMemo, r.data(), false));
  c.FreeBlob(kMemo, r.data(), false);
  EXPECT_EQ(GetBlobBlockNumber(c.GetFieldDefinition(kMemo), r.data()), block);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] { c.FreeBlob(kMemo, r.data(), false); }), CAIRN_INVALIDBLOBHANDLE);
  // A blank memo opens empty.
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(OpenMemo(c, r), 0u);
  EXPECT_EQ(r[c.GetFieldDefinition(kMemo).Offset], 0);
}

TEST_F(CursorBlobs, ALargeMemoInPieces) {
  std::string large(100000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  MakeRows("rows", {{1, 10, "a", large}});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(OpenMemo(c, r), 100000u);
  for (int64_t piece : {1, 511, 512, 4096}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(ReadInPieces(c, r, piece), large);
  }
}

// A blob buffer given back is used again for the next blob opened: that one
// holds its own value only, however much larger the one before was.
TEST_F(CursorBlobs, ABlobOpenedAfterALargerOneHoldsItsOwnValue) {
  MakeRows("rows", {{1, 10, "a", std::string(3000, 'x')}, {2, 20, "b", "short"}, {3, 30}});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  for (const std::string& expected :
       {std::string(3000, 'x'), std::string("short"), std::string()}) {
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    ASSERT_EQ(OpenMemo(c, r), expected.size());
    EXPECT_EQ(ReadInPieces(c, r, 512), expected);
    c.FreeBlob(kMemo, r.data(), false);
  }
}

TEST_F(CursorBlobs, HandlesAreNeverReusedAndBelongToTheirField) {
  TTableDescription d = Rows();
  d.Fields = LayOutFields({{"N", dtInteger},
                           {"K", dtInteger},
                           {"Name", dtString, 20},
                           {"Memo", dtBlob, 0, stMemo},
                           {"M", dtInteger},
                           {"Data", dtBlob}});
  MakeRows("rows", {{1, 10, "a", "memo"}}, d);
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  const TFieldDefinition& memo = c.GetFieldDefinition(kMemo);
  const TFieldDefinition& data = c.GetFieldDefinitionByName("Data");
  TBytes stale = r;
  OpenMemo(c, stale);  // the copy keeps this handle
  const int32_t first = GetBlobBlockNumber(memo, stale.data());
  TBytes live = stale;
  c.FreeBlob(kMemo, live.data(), false);
  // The next blob opened, of another field, gets another handle.
  uint32_t size = 0;
  c.OpenBlob(data.FieldNum, live.data(), kBlobReadOnly, false, false, size);
  EXPECT_NE(GetBlobBlockNumber(data, live.data()), first);
  OpenMemo(c, live);
  EXPECT_NE(GetBlobBlockNumber(memo, live.data()), first);
  // The stale handle names nothing.
  uint8_t buffer[8];
  uint32_t got = 0;
  EXPECT_EQ(ErrorCodeOf([&] { c.GetBlob(kMemo, stale.data(), 0, buffer, 4, got, false); }),
            CAIRN_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { OpenMemo(c, stale); }), CAIRN_INVALIDBLOBOFFSET);
  EXPECT_FALSE(c.ValidBlobHandle(kMemo, stale.data(), false));
  // A handle of one field presented for another is refused.
  TBytes swapped = live;
  std::memcpy(swapped.data() + data.Offset + 1, live.data() + memo.Offset + 1, 4);
  EXPECT_EQ(
      ErrorCodeOf([&] { c.GetBlob(data.FieldNum, swapped.data(), 0, buffer, 4, got, false); }),
      CAIRN_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] {
              c.OpenBlob(data.FieldNum, swapped.data(), kBlobReadOnly, false, false, size);
            }),
            CAIRN_INVALIDBLOBHANDLE);
  EXPECT_FALSE(c.ValidBlobHandle(data.FieldNum, swapped.data(), false));
  c.FreeAllBlobs(true);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
}

TEST_F(CursorBlobs, AMemoChangedByAnotherProcessIsReadAgain) {
  MakeRows("rows", {{1, 10, "a", "the old text"}});
  TLockPeer peer({ChangeInOtherProcess("the new, longer text", 100)});
  FSession.FStrictChangeDetection = true;
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  TBytes copy = r;
  OpenMemo(c, r);
  EXPECT_EQ(ReadInPieces(c, r, 5), "the old text");
  c.FreeBlob(kMemo, r.data(), false);
  ASSERT_EQ(peer.Run(0), 1);
  // The copy is out of date: the stored record is still the same one, so
  // the value is read again from its new chain.
  EXPECT_EQ(OpenMemo(c, copy), 20u);
  EXPECT_EQ(ReadInPieces(c, copy, 7), "the new, longer text");
  // And the change was seen by this read, which took the lock.
  TBytes now = Buffer(c);
  ASSERT_EQ(c.GetCurrentRecord(now.data()), 0);
  EXPECT_EQ(N(c, now), 100);
}

TEST_F(CursorBlobs, AChangeByAnotherProcessIsSeenByTheNextReadThatLocks) {
  MakeRows("rows", {{1, 10, "a", "text"}, {2, 20}});
  TLockPeer peer({ChangeInOtherProcess("other", 100), ChangeInOtherProcess("again", 200)});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  // Default mode: served from the cache until a lock is taken.
  ASSERT_EQ(peer.Run(0), 1);
  c.Refresh();
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 100);
  // Strict mode: every read takes the lock.
  FSession.FStrictChangeDetection = true;
  ASSERT_EQ(peer.Run(1), 1);
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 200);
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 200);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->Holds(lsReadLocked));
}

}  // namespace
}  // namespace cairn::test
