#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/core/lock_peer.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn {
namespace {

using namespace test;

class DataTableRead : public TTableTest {
 protected:
  // Id (primary), N (non-unique secondary ixN), Memo.
  static TTableDescription Table() {
    TTableDescription d =
        Describe({{"Id", dtInteger}, {"N", dtInteger}, {"Memo", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixN", {2}, false);
    d.IndexPageSize = 1024;
    return d;
  }
  static int32_t Add(TDataTable& t, int32_t id, int32_t n, const std::string& memo = "") {
    TBytes r = NewRecord(t);
    PutInt(t, r, "Id", id);
    PutInt(t, r, "N", n);
    TBlobBuffer b = BlobValue(t, "Memo", memo);
    std::vector<TBlobBuffer*> blobs;
    if (!memo.empty()) blobs.push_back(&b);
    return t.Exclusive() ? t.InsertRecord(r.data(), blobs).RecordNumber : Insert(t, r, blobs);
  }
  // The key of an index built from field values.
  static TBytes KeyOf(TDataTable& t, int indexPos, int32_t id, int32_t n) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "Id", id);
    PutInt(t, r, "N", n);
    TBytes key(t.KeyLayout(indexPos).KeySize());
    t.KeyLayout(indexPos).BuildKey(r.data(), key.data());
    return key;
  }
  // The Id values of an index from first to last.
  static std::vector<int32_t> Ids(TDataTable& t, int indexPos) {
    std::vector<int32_t> ids;
    TIndexPosition at;
    TBytes r(t.RecordLength());
    for (bool more = t.SeekFirst(indexPos, at, r.data()); more;
         more = t.Step(indexPos, at, true, r.data()))
      ids.push_back(GetInt(t, r, "Id"));
    t.ReadUnlockTable();
    return ids;
  }
};

TEST_F(DataTableRead, WalksSeeksAndSequences) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "t", Table());
  // N = 1, 2, 2, 2, 3 for Id = 1 ... 5.
  const int32_t n[] = {1, 2, 2, 2, 3};
  for (int32_t id = 1; id <= 5; ++id) Add(t, id, n[id - 1]);
  TIndexPosition at;
  TBytes r(t.RecordLength());
  // The first entry of N = 2 over the field alone, and the first above it.
  const TBytes two = KeyOf(t, 1, 0, 2);
  const int length = t.KeyLayout(1).KeyDataSize();
  ASSERT_TRUE(t.SeekKey(1, two.data(), length, false, at, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 2);
  EXPECT_EQ(at.Sequence, 2);
  ASSERT_TRUE(t.SeekKey(1, two.data(), length, true, at, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 5);
  EXPECT_EQ(at.Sequence, 5);
  // Nothing above 3: past the end, and a step back lands on the last.
  const TBytes three = KeyOf(t, 1, 0, 3);
  EXPECT_FALSE(t.SeekKey(1, three.data(), length, true, at));
  EXPECT_EQ(at.RecordNumber, 0);
  EXPECT_EQ(at.Sequence, 6);
  EXPECT_FALSE(t.Step(1, at, true));
  ASSERT_TRUE(t.Step(1, at, false, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 5);
  ASSERT_TRUE(t.SeekSequence(1, 3, at, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 3);
  EXPECT_FALSE(t.SeekSequence(1, 6, at));
  EXPECT_EQ(t.IndexEntryCount(1), 5);
  ASSERT_TRUE(t.SeekLast(0, at, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 5);
  EXPECT_EQ(Ids(t, 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  // A position whose index changed is found again by its key; when its
  // entry is gone the step goes on from its place.
  ASSERT_TRUE(t.SeekSequence(0, 3, at));
  const int32_t third = at.RecordNumber;
  TBytes gone(t.RecordLength());
  t.DeleteRecord(third, gone.data());
  ASSERT_TRUE(t.Step(0, at, true, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 4);
  ASSERT_TRUE(t.SeekSequence(0, 2, at));
  t.DeleteRecord(at.RecordNumber, gone.data());
  ASSERT_TRUE(t.Step(0, at, false, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 1);
  EXPECT_EQ(at.Sequence, 1);

  EXPECT_FALSE(t.ReadRecord(third, r.data()));
  EXPECT_FALSE(t.ReadRecord(99, r.data()));
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A walk in index order reads the records that follow each other on a leaf
// and in the data file in one transfer: at first a few, then as many as the
// walk has stepped over, up to the read-ahead.
TEST_F(DataTableRead, AWalkReadsConsecutiveRecordsAhead) {
  Make("t", Table());
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "t", true);
    for (int32_t id = 1; id <= 100; ++id) Add(t, id, 0);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  const TFileStatistics before = t.Statistics().Data;
  const std::vector<int32_t> ids = Ids(t, 0);
  EXPECT_EQ(ids.size(), 100u);
  const TFileStatistics walked = t.Statistics().Data;
  const int32_t readAhead = walked.ReadAheadLimit;
  ASSERT_GT(readAhead, 2 * kWalkFirstReadAhead);
  int32_t transfers = 0;
  for (int32_t steps = 0; steps < 100; ++transfers)
    steps += std::clamp(steps, kWalkFirstReadAhead, readAhead);
  ASSERT_LT(transfers, 100 / kWalkFirstReadAhead);
  EXPECT_EQ(walked.Reads - before.Reads, transfers);
  const int64_t slotBytes = (walked.TotalReads - before.TotalReads) / 100;

  // The first record of a new walk brings only the few after it.
  t.FreeBuffers(false, false, false);
  TIndexPosition at;
  TBytes r(t.RecordLength());
  ASSERT_TRUE(t.SeekFirst(0, at, r.data()));
  t.ReadUnlockTable();
  EXPECT_EQ(t.Statistics().Data.TotalReads - walked.TotalReads, kWalkFirstReadAhead * slotBytes);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// Another process's change is seen by the next read that takes the read
// lock: in strict mode at once, otherwise at the first cache miss.
TEST_F(DataTableRead, AnotherProcessesChangeIsSeenByTheNextLockedRead) {
  Make("t", Table());
  TLockPeer peer({[&] {
    static TDataEngine engine;
    engine.Initialize("cairn.lck");
    static TDataSession session(engine, "peer");
    TDataDirectory& d = session.OpenDataDirectory("db", FDir.Path(), false, false);
    TDataTable& t = AsDataTable(d.OpenDataTable("t", "", false, false, false, false, false, true));
    static int32_t next = 100;
    ++next;
    Add(t, next, next, "memo " + std::to_string(next));
    return next;
  }});
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  Add(t, 1, 1);
  EXPECT_EQ(Ids(t, 0), std::vector<int32_t>{1});
  ASSERT_EQ(peer.Run(0), 101);
  // The read lock is taken (as a strict cursor starts): the change is
  // detected and the index read anew.
  EXPECT_TRUE(t.ReadLockTable());
  t.ReadUnlockTable();
  EXPECT_EQ(Ids(t, 0), (std::vector<int32_t>{1, 101}));

  // Non-strict: the walk served from the cache sees the old state; a read
  // that misses the cache takes the lock, detects the change and reads
  // anew.
  ASSERT_EQ(peer.Run(0), 102);
  EXPECT_EQ(Ids(t, 0), (std::vector<int32_t>{1, 101}));
  TBytes r(t.RecordLength());
  ASSERT_TRUE(t.ReadRecord(3, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 102);
  TBlobBuffer memo;
  t.LoadBlob(FieldOf(t, "Memo"), r.data(), memo);
  EXPECT_EQ(std::string(memo.FBuffer.begin(), memo.FBuffer.end()), "memo 102");
  t.ReadUnlockTable();
  EXPECT_EQ(Ids(t, 0), (std::vector<int32_t>{1, 101, 102}));
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A walk that finds the table changed half-way down starts again from the
// root: it never follows a stale page's link into pages written since.
TEST_F(DataTableRead, AWalkThatDetectsAChangeStartsAgainFromTheRoot) {
  // Two levels: 1024-byte pages hold 112 keys of 5 bytes.
  Make("t", Table());
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "t", true);
    for (int32_t id = 1; id <= 300; ++id) Add(t, id, 0);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  TLockPeer peer({[&] {
    // Every key goes; new ones, all above, take the freed pages.
    static TDataEngine engine;
    engine.Initialize("cairn.lck");
    static TDataSession session(engine, "peer");
    TDataDirectory& d = session.OpenDataDirectory("db", FDir.Path(), false, false);
    TDataTable& t = AsDataTable(d.OpenDataTable("t", "", false, false, false, false, false, true));
    TBytes r(t.RecordLength());
    t.WriteLockTable();
    for (int32_t number = 1; number <= 300; ++number) t.DeleteRecord(number, r.data());
    for (int32_t id = 5000; id < 5300; ++id) Add(t, id, 0);
    t.WriteUnlockTable();
    return 0;
  }});
  // Room for the root and one leaf.
  FEngine.FMaxIndexBufferSize = 2 * (1024 - 13 + kBufferOverhead);
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  TIndexPosition at;
  const TBytes low = KeyOf(t, 0, 10, 0);
  const TBytes high = KeyOf(t, 0, 290, 0);
  ASSERT_TRUE(t.SeekKey(0, low.data(), 5, false, at));
  ASSERT_TRUE(t.SeekKey(0, high.data(), 5, false, at));  // the first leaf leaves the cache
  t.ReadUnlockTable();
  ASSERT_EQ(peer.Run(0), 0);
  // The root is cached and stale, the leaf it leads to is not.
  TBytes r(t.RecordLength());
  ASSERT_TRUE(t.SeekKey(0, low.data(), 5, false, at, r.data()));
  EXPECT_EQ(GetInt(t, r, "Id"), 5000);
  EXPECT_EQ(at.Sequence, 1);
  t.ReadUnlockTable();
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A long memo whose chain is one run of blocks takes two reads: its first
// block, then the rest in one transfer.
TEST_F(DataTableRead, AChainIsReadInAsFewTransfersAsItAllows) {
  Make("t", Table());
  std::string value;
  for (int i = 0; value.size() < 100000; ++i) value += "line " + std::to_string(i) + "\n";
  int32_t number = 0;
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "t");
    number = Add(t, 1, 1, value);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  TBytes r(t.RecordLength());
  TBlobBuffer memo;
  memo.FFieldDefinition = FieldOf(t, "Memo");
  const int32_t before = t.Statistics().Blob.Reads;
  ASSERT_TRUE(t.ReadRecordAndBlobs(number, r.data(), std::vector<TBlobBuffer*>{&memo}));
  t.ReadUnlockTable();
  EXPECT_EQ(t.Statistics().Blob.Reads - before, 2);
  EXPECT_TRUE(std::string(memo.FBuffer.begin(), memo.FBuffer.end()) == value);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// Memos written one after the other and read in that order come a
// read-ahead of blocks at a time, growing with the walk: each miss reads as
// many blocks as the walk has loaded, up to the read-ahead, so that a short
// walk reads not much more than it uses. Read in another order, each is one
// read of its own block and nothing more.
TEST_F(DataTableRead, MemosReadInTheOrderWrittenComeWithAReadAhead) {
  constexpr int32_t kRows = 40;
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, "t", Table());
    for (int32_t id = 1; id <= kRows; ++id) Add(t, id, id, "memo " + std::to_string(id));
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  const int32_t readAhead = t.Statistics().Blob.ReadAheadLimit;
  ASSERT_GT(readAhead, 1);
  ASSERT_LT(readAhead, kRows);
  int64_t bytesRead = 0;
  const auto readMemos = [&](const std::vector<int32_t>& order) {
    t.FreeBuffers(false, false, false);
    const int32_t before = t.Statistics().Blob.Reads;
    const int64_t bytesBefore = t.Statistics().Blob.TotalReads;
    TBytes r(t.RecordLength());
    for (int32_t number : order) {
      TBlobBuffer memo;
      memo.FFieldDefinition = FieldOf(t, "Memo");
      EXPECT_TRUE(t.ReadRecordAndBlobs(number, r.data(), std::vector<TBlobBuffer*>{&memo}));
      EXPECT_EQ(std::string(memo.FBuffer.begin(), memo.FBuffer.end()),
                "memo " + std::to_string(GetInt(t, r, "Id")));
    }
    t.ReadUnlockTable();
    bytesRead = t.Statistics().Blob.TotalReads - bytesBefore;
    return t.Statistics().Blob.Reads - before;
  };
  std::vector<int32_t> forward, backward;
  for (int32_t n = 1; n <= kRows; ++n) forward.push_back(n);
  backward.assign(forward.rbegin(), forward.rend());
  int32_t transfers = 0;
  for (int32_t next = 1; next <= kRows; ++transfers) next += std::clamp(next - 1, 1, readAhead);
  ASSERT_LT(transfers, kRows / 2);
  EXPECT_EQ(readMemos(forward), transfers);
  const int64_t blockBytes = bytesRead / kRows;
  // Three memos: one block, then one, then two; not a whole read-ahead.
  EXPECT_EQ(readMemos({1, 2, 3}), 3);
  EXPECT_EQ(bytesRead, 4 * blockBytes);
  EXPECT_EQ(readMemos(backward), kRows);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A load whose first block comes from the cache and whose later blocks meet
// another process's change starts again from the first block: it never
// mixes the old first block with new later ones.
TEST_F(DataTableRead, ALoadThatDetectsAChangeStartsAgainFromTheFirstBlock) {
  Make("t", Table());
  const std::string before(20 * 494, 'o');
  const std::string after(20 * 494, 'n');
  int32_t number = 0;
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "t");
    number = Add(t, 1, 1, before);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  TLockPeer peer({[&] {
    static TDataEngine engine;
    engine.Initialize("cairn.lck");
    static TDataSession session(engine, "peer");
    TDataDirectory& d = session.OpenDataDirectory("db", FDir.Path(), false, false);
    TDataTable& t = AsDataTable(d.OpenDataTable("t", "", false, false, false, false, false, true));
    TBytes r(t.RecordLength());
    t.WriteLockTable();
    t.ReadRecord(number, r.data());
    TBlobBuffer memo = BlobValue(t, "Memo", after);
    t.ModifyRecord(number, r.data(), std::vector<TBlobBuffer*>{&memo});
    t.WriteUnlockTable();
    return 0;
  }});
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  TBytes copy(t.RecordLength());
  TBlobBuffer memo;
  memo.FFieldDefinition = FieldOf(t, "Memo");
  ASSERT_TRUE(t.ReadRecordAndBlobs(number, copy.data(), std::vector<TBlobBuffer*>{&memo}));
  t.ReadUnlockTable();
  ASSERT_EQ(peer.Run(0), 0);
  // The copy and the cached first block are both out of date now.
  t.LoadBlob(FieldOf(t, "Memo"), copy.data(), memo);
  t.ReadUnlockTable();
  EXPECT_TRUE(std::string(memo.FBuffer.begin(), memo.FBuffer.end()) == after);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableRead, BlobsOfARecordCopyThatIsOutOfDate) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "t", Table());
  const std::string first(1500, 'a');
  const int32_t number = Add(t, 1, 1, first);
  TBytes copy(t.RecordLength());
  TBlobBuffer memo;
  memo.FFieldDefinition = FieldOf(t, "Memo");
  std::vector<TBlobBuffer*> blobs{&memo};
  ASSERT_TRUE(t.ReadRecordAndBlobs(number, copy.data(), blobs));
  EXPECT_TRUE(memo.FBuffer == TBytes(first.begin(), first.end()));
  // Rewritten through another copy: the old copy's load takes the new
  // reference from the slot.
  TBytes current = copy;
  TBlobBuffer changed = BlobValue(t, "Memo", "short");
  t.ModifyRecord(number, current.data(), std::vector<TBlobBuffer*>{&changed});
  t.LoadBlob(FieldOf(t, "Memo"), copy.data(), memo);
  EXPECT_EQ(std::string(memo.FBuffer.begin(), memo.FBuffer.end()), "short");
  EXPECT_EQ(GetBlobSignature(FieldOf(t, "Memo"), copy.data()), changed.FSignature);
  // The record is gone: the copy cannot be refreshed.
  TBytes old = current;
  TBlobBuffer stale;
  t.DeleteRecord(number, current.data());
  EXPECT_EQ(ErrorCodeOf([&] { t.LoadBlob(FieldOf(t, "Memo"), old.data(), stale); }),
            CAIRN_KEYORRECDELETED);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
