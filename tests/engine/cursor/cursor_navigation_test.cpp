#include <algorithm>
#include <numeric>

#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {
namespace {

class CursorNavigation : public TCursorTest {
 protected:
  // N = 5, 3, 1, 4, 2 in insertion (primary) order.
  void MakeFive() { MakeRows("rows", {{5, 50}, {3, 30}, {1, 10}, {4, 40}, {2, 20}}); }
};

TEST_F(CursorNavigation, AnEmptyTableHasNoCurrentRecord) {
  MakeRows("rows", {});
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  r[10] = 7;
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
  EXPECT_EQ(r[10], 0);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_NOCURRREC);
  EXPECT_EQ(c.GetPriorRecord(r.data()), CAIRN_BOF);
  EXPECT_TRUE(c.IsBOF() && c.IsEOF());
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_EQ(c.RecordNumber(), 0);
  EXPECT_EQ(c.PhysicalRecordNumber(), 0);
  c.SetIndexPos(kPhysicalOrder);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
}

TEST_F(CursorNavigation, BothWaysInEveryOrder) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{5, 3, 1, 4, 2}));
  EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{2, 4, 1, 3, 5}));
  c.SetIndexName("IXN");
  EXPECT_EQ(c.IndexName(), "ixN");
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  c.SetIndexPos(kPhysicalOrder);
  EXPECT_EQ(c.BookmarkSize(), 8);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{5, 3, 1, 4, 2}));
  EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{2, 4, 1, 3, 5}));
  EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("nope"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexPos(9); }), CAIRN_INVALIDINDEXNAME);
}

TEST_F(CursorNavigation, PastTheEndsAndBack) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  TBytes r = Buffer(c);
  c.SetToEnd();
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_EOF);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 5);
  c.SetToBegin();
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_BOF);
  EXPECT_EQ(c.GetPriorRecord(r.data()), CAIRN_BOF);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 1);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 2);
}

TEST_F(CursorNavigation, LogicalRecordNumbers) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  for (int pos : {2, kPhysicalOrder}) {
    SCOPED_TRACE(pos);
    c.SetIndexPos(pos);  // ixN, then slot order
    TBytes r = Buffer(c);
    c.SetToBegin();
    for (int32_t i = 1; i <= 5; ++i) {
      ASSERT_EQ(c.GetNextRecord(r.data()), 0);
      EXPECT_EQ(c.RecordNumber(), i);
    }
    EXPECT_TRUE(c.SetToRecordNumber(4));
    c.GetCurrentRecord(r.data());
    EXPECT_EQ(N(c, r), 4);  // the fourth of 1 ... 5, and of 5, 3, 1, 4, 2
    EXPECT_EQ(c.RecordNumber(), 4);
    EXPECT_FALSE(c.SetToRecordNumber(6));
    EXPECT_TRUE(c.IsEOF());
    EXPECT_EQ(c.GetPriorRecord(r.data()), 0);
    EXPECT_EQ(c.RecordNumber(), 5);
  }
}

TEST_F(CursorNavigation, IndexSwitchingKeepsTheCurrentRecord) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  TBytes r = Buffer(c);
  c.GetNextRecord(r.data());
  c.GetNextRecord(r.data());  // N = 3, the second in insertion order
  const int32_t slot = c.PhysicalRecordNumber();
  c.SetIndexName("ixN");
  EXPECT_EQ(c.PhysicalRecordNumber(), slot);
  EXPECT_EQ(c.RecordNumber(), 3);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 4);
  c.SetIndexPos(kPhysicalOrder);
  EXPECT_EQ(c.RecordNumber(), 4);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 2);
  c.SetIndexPos(0);
  EXPECT_EQ(c.RecordNumber(), 5);
}

TEST_F(CursorNavigation, ARecordMadeCurrentByItsSlot) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  TBytes r = Buffer(c);
  c.SetCurrentRecord(4);  // N = 4
  EXPECT_EQ(c.RecordNumber(), 4);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 5);
  // Outside the range it is current still, and the next step goes on from
  // its key.
  TBytes low = Buffer(c);
  PutInt(c.DataTable(), low, "N", 4);
  TBytes high = Buffer(c);
  PutInt(c.DataTable(), high, "N", 5);
  c.SetRange(false, low.data(), 0, high.data(), 0);
  c.SetCurrentRecord(2);  // N = 3
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 3);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 4);
  c.SetCurrentRecord(99);
  EXPECT_EQ(c.PhysicalRecordNumber(), 0);
  EXPECT_EQ(N(c, TBytes(c.CurrentRecord(), c.CurrentRecord() + c.RecordSize())), 0);
}

// A range changed while the cursor is at an end (as a join changes it for
// every row) leaves the cursor at that end of the new range, and an empty
// range on no record at all.
TEST_F(CursorNavigation, ARangeChangedAtAnEndIsReadFromThatEnd) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  TBytes r = Buffer(c);
  const auto range = [&](int32_t from, int32_t to) {
    TBytes low = Buffer(c);
    PutInt(c.DataTable(), low, "N", from);
    TBytes high = Buffer(c);
    PutInt(c.DataTable(), high, "N", to);
    c.SetRange(false, low.data(), 0, high.data(), 0);
  };
  c.SetToEnd();
  range(2, 3);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_EOF);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 3);
  EXPECT_EQ(c.RecordNumber(), 2);
  c.SetToBegin();
  range(4, 5);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_BOF);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 4);
  c.SetToEnd();
  range(7, 9);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_NOCURRREC);
  EXPECT_EQ(c.GetPriorRecord(r.data()), CAIRN_BOF);
  c.ResetRange();  // from no record to the start
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 1);
}

TEST_F(CursorNavigation, PhysicalOrderSkipsDeletedSlots) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  DeleteThroughTable(c.DataTable(), 2);
  DeleteThroughTable(c.DataTable(), 5);
  c.SetIndexPos(kPhysicalOrder);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{5, 1, 4}));
  EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{4, 1, 5}));
  EXPECT_EQ(c.RecordCount(), 3);
}

TEST_F(CursorNavigation, PhysicalOrderReadsRunsOfRecordsAtOnce) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back({i, i});
  MakeRows("rows", rows);
  TDataCursor& c = OpenCursor("rows");
  // Gaps of a few deleted slots do not end a run.
  for (int32_t slot : {20, 21, 22, 90}) DeleteThroughTable(c.DataTable(), slot);
  c.SetIndexPos(kPhysicalOrder);
  c.DataTable().FreeBuffers(false, false, false);
  const int32_t reads = c.DataTable().Statistics().Data.Reads;
  EXPECT_EQ(ForwardN(c).size(), 196u);
  EXPECT_GT(c.TotalReadAheads(), 0);
  EXPECT_LT(c.DataTable().Statistics().Data.Reads - reads, 196 / 2);
}

// Physical order reads the slots when it first moves, not when the cursor
// opens or changes: a cursor that only adds records never reads the table's
// other records, and moves afterwards see every change made meanwhile.
TEST_F(CursorNavigation, PhysicalOrderReadsTheSlotsWhenItFirstMoves) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back({i, i});
  MakeRows("rows", rows);
  TDataCursor& other = OpenCursor("rows");
  other.DataTable().FreeBuffers(false, false, false);
  const int64_t before = other.DataTable().Statistics().Data.TotalReads;
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexPos(kPhysicalOrder);
  AppendRow(c, {201, 201});
  // The bytes read: the new record and the headers, not the 200 records.
  const int64_t recordBytes = other.DataTable().RecordLength();
  EXPECT_LT(other.DataTable().Statistics().Data.TotalReads - before, 20 * recordBytes);
  EXPECT_EQ(c.RecordNumber(), 201);  // its place counted on the set built now
  DeleteThroughTable(other.DataTable(), 1);
  AddRow(other.DataTable(), {202, 202});
  std::vector<int32_t> expected = {202};  // in the slot 1 left
  for (int i = 2; i <= 201; ++i) expected.push_back(i);
  EXPECT_EQ(ForwardN(c), expected);
  EXPECT_EQ(c.RecordCount(), 201);
  // Landing at the end before the set is built passes over deleted slots.
  DeleteThroughTable(other.DataTable(), 201);
  TDataCursor& d = OpenCursor("rows");
  d.SetIndexPos(kPhysicalOrder);
  TBytes r = Buffer(d);
  d.SetToEnd();
  ASSERT_EQ(d.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(N(d, r), 200);
  EXPECT_EQ(d.RecordNumber(), 200);
  // Resting at the end on no record, the cursor stays at the end when a
  // change elsewhere makes it refresh.
  TDataCursor& e = OpenCursor("rows");
  e.SetIndexPos(kPhysicalOrder);
  e.SetToEnd();
  AddRow(other.DataTable(), {203, 203});  // into the slot 201 left
  ASSERT_EQ(e.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(N(e, r), 203);
}

TEST_F(CursorNavigation, ChangesThroughAnotherCursorAreSeenAtTheNextOperation) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  TBytes r = Buffer(c);
  c.GetNextRecord(r.data());
  c.GetNextRecord(r.data());  // N = 2
  // The record after the current one goes, and one arrives at the end.
  TDataCursor& other = OpenCursor("rows");
  DeleteThroughTable(other.DataTable(), 2);  // N = 3
  AddRow(other.DataTable(), {6, 60});
  EXPECT_EQ(c.RecordCount(), 5);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 4);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2, 4, 5, 6}));
  // The current record itself gone: the cursor goes on to the next one.
  c.SetToBegin();
  c.GetNextRecord(r.data());  // N = 1, slot 3
  DeleteThroughTable(other.DataTable(), 3);
  ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 2);
}

// ---- Record blocks ----

class CursorRecordBlocks : public CursorNavigation {
 protected:
  std::vector<int32_t> Ns(TDataCursor& c, const TBytes& block, int32_t count) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
      TBytes r(block.begin() + i * c.RecordSize(), block.begin() + (i + 1) * c.RecordSize());
      values.push_back(N(c, r));
    }
    return values;
  }
};

TEST_F(CursorRecordBlocks, ForwardAndBackwardAcrossTheEnd) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  TBytes block(3 * c.RecordSize(), 0xEE);
  TBytes marks(3 * c.BookmarkSize(), 0xEE);
  int32_t n = 3;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, block.data(), marks.data()), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Ns(c, block, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(c.RecordNumber(), 3);
  // The next block meets the end: two records, the rest cleared.
  n = 3;
  ASSERT_EQ(c.ReadNextRecordBlock(n, block.data(), marks.data()), CAIRN_EOF);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(std::all_of(block.begin() + 2 * c.RecordSize(), block.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(marks.begin() + 2 * c.BookmarkSize(), marks.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(c.IsEOF());
  n = 3;
  EXPECT_EQ(c.ReadNextRecordBlock(n, block.data(), nullptr), CAIRN_EOF);
  EXPECT_EQ(n, 0);
  // Each bookmark leads back to its record.
  ASSERT_TRUE(c.SetToBookmark({marks.data(), c.BookmarkSize()}, false));
  TBytes r = Buffer(c);
  c.GetCurrentRecord(r.data());
  EXPECT_EQ(N(c, r), 4);

  block.resize(4 * c.RecordSize());
  n = 2;
  ASSERT_EQ(c.ReadLastRecordBlock(n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{5, 4}));
  n = 4;
  ASSERT_EQ(c.ReadPriorRecordBlock(n, block.data(), nullptr), CAIRN_BOF);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Ns(c, block, 3), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_TRUE(c.IsBOF());

  n = 2;
  ASSERT_EQ(c.ReadAbsoluteRecordBlock(4, n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{4, 5}));
  n = 2;
  ASSERT_EQ(c.ReadAbsoluteRecordBlock(1, n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{1, 2}));
}

TEST_F(CursorRecordBlocks, InPhysicalOrderAndAroundABookmark) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexPos(kPhysicalOrder);
  TBytes block(5 * c.RecordSize());
  int32_t n = 5;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 5), (std::vector<int32_t>{5, 3, 1, 4, 2}));
  c.SetIndexName("ixN");
  TBytes mark(c.BookmarkSize());
  c.SetToRecordNumber(2);
  c.GetBookmark(mark.data());
  c.SetToBegin();
  n = 2;
  ASSERT_EQ(c.ReadBookmarkRecordBlock(1, mark, true, n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{3, 4}));
  EXPECT_TRUE(c.IsBOF());  // the position came back
  n = 2;
  ASSERT_EQ(c.ReadBookmarkRecordBlock(-1, mark, false, n, block.data(), nullptr), 0);
  EXPECT_EQ(Ns(c, block, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(c.RecordNumber(), 2);
}

TEST_F(CursorRecordBlocks, RefreshReadsEachRecordAgain) {
  MakeFive();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  TBytes block(3 * c.RecordSize());
  TBytes marks(3 * c.BookmarkSize());
  int32_t n = 3;
  c.ReadFirstRecordBlock(n, block.data(), marks.data());  // K = 10, 20, 30
  const int32_t at = c.RecordNumber();
  DeleteThroughTable(c.DataTable(), 5);  // K = 20
  std::fill(block.begin(), block.end(), 0xEE);
  c.RefreshRecordBlock(3, block.data(), marks.data());
  const auto record = [&](int i) {
    return TBytes(block.begin() + i * c.RecordSize(), block.begin() + (i + 1) * c.RecordSize());
  };
  EXPECT_EQ(GetRecordStatus(block.data()), rbRead);
  EXPECT_EQ(K(c, record(0)), 10);
  EXPECT_EQ(GetRecordStatus(record(1).data()), rbNoLongerExists);
  EXPECT_EQ(GetRecordNo(record(1).data()), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(K(c, record(2)), 30);
  EXPECT_EQ(c.RecordNumber(), at - 1);  // the same record, one fewer before it
}

}  // namespace
}  // namespace cairn::test
