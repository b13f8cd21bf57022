#include <cstring>

#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {
namespace {

class CursorSearch : public TCursorTest {
 protected:
  // A record buffer of the cursor with N, K and Name set.
  TBytes Sought(TDataCursor& c, const TRow& row) {
    TBytes r = Buffer(c);
    Put(c.DataTable(), r, row);
    return r;
  }
  int32_t CurrentN(TDataCursor& c) {
    TBytes r = Buffer(c);
    EXPECT_EQ(c.GetCurrentRecord(r.data()), 0);
    return N(c, r);
  }
  int32_t CurrentID(TDataCursor& c) {
    TBytes r = Buffer(c);
    EXPECT_EQ(c.GetCurrentRecord(r.data()), 0);
    return GetRecordID(r.data());
  }
};

TEST_F(CursorSearch, RangeOnANonUniqueIndex) {
  // N = 1, 2, 2, 2, 3 with RecordIDs 1 to 5.
  MakeRows("rows", {{1, 10}, {2, 20}, {2, 30}, {2, 40}, {3, 50}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixN");
  const TBytes two = Sought(c, {2, 0});
  c.SetRange(false, two.data(), 0, two.data(), 0);
  EXPECT_EQ(c.RecordCount(), 3);
  std::vector<int32_t> ids;
  TBytes r = Buffer(c);
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) ids.push_back(GetRecordID(r.data()));
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{2, 2, 2}));
  c.SetToEnd();
  c.GetPriorRecord(r.data());
  EXPECT_EQ(c.RecordNumber(), 3);
  EXPECT_FALSE(c.SetToRecordNumber(5));
  ASSERT_TRUE(c.Find(false, two.data(), 0, false, 0, r.data()));
  EXPECT_EQ(GetRecordID(r.data()), 2);
  EXPECT_EQ(c.RecordNumber(), 1);
  // Outside the range nothing is found.
  EXPECT_FALSE(c.Find(false, Sought(c, {3, 0}).data(), 0, false, 0, nullptr));
  // Another index by name ends the range.
  c.SetIndexName("ixK");
  EXPECT_FALSE(c.RangeInEffect());
  EXPECT_EQ(c.RecordCount(), 5);
  c.SetIndexName("ixN");
  c.SetRange(false, two.data(), 0, two.data(), 0);
  c.SetIndexPos(3);
  EXPECT_EQ(c.RecordCount(), 5);
  c.SetIndexPos(2);
  c.SetRange(false, two.data(), 0, two.data(), 0);
  c.ResetRange();
  EXPECT_EQ(c.RecordCount(), 5);
}

TEST_F(CursorSearch, AnInvertedRangeShowsNothing) {
  MakeRows("rows", {{1, 10}, {2, 20}, {3, 30}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  c.SetRange(false, Sought(c, {0, 30}).data(), 0, Sought(c, {0, 10}).data(), 0);
  EXPECT_EQ(c.RecordCount(), 0);
  TBytes r = Buffer(c);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_NOCURRREC);
  EXPECT_EQ(c.GetPriorRecord(r.data()), CAIRN_BOF);
  // A range between two keys holds only the keys between them.
  c.SetRange(false, Sought(c, {0, 11}).data(), 0, Sought(c, {0, 29}).data(), 0);
  EXPECT_EQ(c.RecordCount(), 1);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{2}));
  c.SetRange(false, Sought(c, {0, 21}).data(), 0, Sought(c, {0, 29}).data(), 0);
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
}

TEST_F(CursorSearch, ARangeWithoutABoundOnOneSideIsOpenThere) {
  MakeRows("rows", {{1, 10}, {2, 20}, {3, 30}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  c.SetRange(false, Sought(c, {0, 20}).data(), 0, nullptr, 0);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{2, 3}));
  c.SetRange(false, nullptr, 0, Sought(c, {0, 20}).data(), 0);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2}));
  c.SetRange(false, nullptr, 0, nullptr, 0);
  EXPECT_EQ(c.RecordCount(), 3);
}

TEST_F(CursorSearch, FindAndSoftFindOnAUniqueIndex) {
  MakeRows("rows", {{1, 10}, {2, 20}, {3, 30}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  TBytes r = Buffer(c);
  EXPECT_TRUE(c.Find(false, Sought(c, {0, 20}).data(), 0, false, 0, r.data()));
  EXPECT_EQ(K(c, r), 20);
  // A key between two entries: not found, soft seek lands on the higher.
  EXPECT_FALSE(c.Find(false, Sought(c, {0, 25}).data(), 0, true, 0, r.data()));
  EXPECT_EQ(K(c, r), 30);
  // Without soft seek the cursor stays.
  c.SetToBegin();
  c.GetNextRecord(nullptr);
  EXPECT_FALSE(c.Find(false, Sought(c, {0, 25}).data(), 0, false, 0, r.data()));
  EXPECT_EQ(K(c, r), 10);
  // Above every key: the last record.
  EXPECT_FALSE(c.Find(false, Sought(c, {0, 99}).data(), 0, true, 0, r.data()));
  EXPECT_EQ(K(c, r), 30);
  EXPECT_FALSE(c.IsEOF());
  // A key given as a key, and a whole-key search.
  TBytes key(c.KeySize());
  c.KeyLayout().BuildKey(Sought(c, {0, 10}).data(), key.data());
  EXPECT_TRUE(c.Find(true, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 1);
  EXPECT_TRUE(c.ExactFind(Sought(c, {0, 30}).data(), nullptr));
  EXPECT_EQ(CurrentN(c), 3);
  EXPECT_FALSE(c.CompareCurrentRecordToKey(key.data(), c.KeySize()));
  c.KeyLayout().BuildKey(c.CurrentRecord(), key.data());
  EXPECT_TRUE(c.CompareCurrentRecordToKey(key.data(), c.KeySize()));
  EXPECT_FALSE(c.Find(false, nullptr, 0, false, 0, nullptr));
  c.SetIndexPos(kPhysicalOrder);
  EXPECT_EQ(ErrorCodeOf([&] { c.Find(false, key.data(), 0, false, 0, nullptr); }),
            CAIRN_INVALIDINDEXNAME);
}

TEST_F(CursorSearch, PartialFinds) {
  MakeRows("rows", {{1, 10, "Berta"}, {2, 20, "anna"}, {3, 30, "Bert"}, {4, 40, "Carl"}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixName");  // case-insensitive, not unique
  // The first three bytes of the name.
  EXPECT_TRUE(c.Find(false, Sought(c, {0, 0, "BER"}).data(), 0, false, 3, nullptr));
  EXPECT_EQ(CurrentN(c), 3);  // "Bert" sorts before "Berta"
  EXPECT_FALSE(c.Find(false, Sought(c, {0, 0, "bex"}).data(), 0, false, 3, nullptr));
  EXPECT_EQ(CurrentN(c), 4);  // the next one, "Carl"
  // Equal names: the first of them by RecordID.
  EXPECT_TRUE(c.Find(false, Sought(c, {0, 0, "ANNA"}).data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
}

TEST_F(CursorSearch, LocateByIndexAndByScan) {
  MakeRows("rows",
           {{5, 50, "Eve"}, {3, 30, "dora"}, {1, 10}, {4, 40, "Dora"}, {2, 20, "x' OR 'a'='a"}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  const std::vector<uint16_t> byN{1};
  const std::vector<uint16_t> byName{3};
  const std::vector<uint16_t> byKAndName{2, 3};
  TBytes r = Buffer(c);
  // An index on N exists: the cursor stays in its own order.
  ASSERT_TRUE(c.Locate(byN, Sought(c, {4, 0}).data(), false, 0, r.data()));
  EXPECT_EQ(K(c, r), 40);
  EXPECT_EQ(c.IndexName(), "ixK");
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(K(c, r), 50);
  // No case-sensitive index on Name: the records are scanned in the current
  // order (K), case and a partial length respected.
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "Dora"}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 4);
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "DORA"}).data(), true, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 3);
  ASSERT_TRUE(c.Locate(byKAndName, Sought(c, {0, 40, "dor"}).data(), true, 3, nullptr));
  EXPECT_EQ(CurrentN(c), 4);
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "Do"}).data(), false, 2, nullptr));
  EXPECT_EQ(CurrentN(c), 4);
  // A blank value matches the blank field only.
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 1);
  // A quote in the value is a character of the value, nothing more.
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "x' OR 'a'='a"}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
  ASSERT_TRUE(c.SetToRecordNumber(3));
  EXPECT_FALSE(c.Locate(byName, Sought(c, {0, 0, "a' OR 'a'='a"}).data(), false, 0, nullptr));
  EXPECT_FALSE(c.Locate(byN, Sought(c, {9, 0}).data(), false, 0, nullptr));
  // Nothing found: the cursor is where it was.
  EXPECT_EQ(c.RecordNumber(), 3);
  EXPECT_EQ(CurrentN(c), 3);
  // The case-insensitive index serves a case-insensitive Locate.
  int pos = -1;
  EXPECT_TRUE(c.IndexAvailableForFields(byName, true, false, pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(c.IndexAvailableForFields(byName, false, false, pos));
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "eVE"}).data(), true, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 5);
  EXPECT_EQ(c.IndexName(), "ixK");
}

TEST_F(CursorSearch, LocateScansUnderTheReadLockThroughout) {
  // A Locate without an index, and a filter, test every record under the
  // read lock (given back and taken again every 10 of 1,000 records), in
  // strict mode too; a Locate lands on the match under it; the lock is
  // given back at the end.
  std::vector<TRow> rows;
  for (int i = 1; i <= 1000; ++i) rows.push_back({i, i, i == 1000 ? "last" : ""});
  MakeRows("rows", rows);
  FSession.FStrictChangeDetection = true;
  TDataCursor& c = OpenCursor("rows");
  // A computed field whose calculation runs at every record read.
  class TLockWatch final : public TFieldCalculator {
   public:
    TDataTable* Table = nullptr;
    int Reads = 0;
    int Unlocked = 0;
    bool Calculate(TDataCursor&, const TFieldDefinition&, const uint8_t*, uint8_t*) override {
      ++Reads;
      if (!Table->DataTableLocks()->Holds(lsReadLocked)) ++Unlocked;
      return false;
    }
  } watch;
  watch.Table = &c.DataTable();
  TFieldDefinitions fields = c.FieldDefinitions();
  TFieldDefinition computed;
  computed.FieldNum = 6;
  computed.FieldName = "Watch";
  computed.DataType = dtInteger;
  computed.ExpressionField = true;
  fields.push_back(computed);
  c.SetFieldMapping(fields, &watch);
  watch.Reads = watch.Unlocked = 0;
  const std::vector<uint16_t> byName{3};
  EXPECT_FALSE(c.Locate(byName, Sought(c, {0, 0, "none"}).data(), false, 0, nullptr));
  EXPECT_FALSE(c.DataTable().DataTableLocks()->Holds(lsReadLocked));
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "last"}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 1000);
  EXPECT_GE(watch.Reads, 1);
  EXPECT_EQ(watch.Unlocked, 0);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->Holds(lsReadLocked));
  // A callback filter sees each record with its computed fields.
  watch.Reads = 0;
  TFilterParams params;
  params.FilterCallback = [](void*, const uint8_t*) { return true; };
  c.ActivateFilter(c.AddFilter(std::move(params)));
  EXPECT_GE(watch.Reads, 1000);
  EXPECT_EQ(watch.Unlocked, 0);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->Holds(lsReadLocked));
}

// ---- Bookmarks ----

TEST_F(CursorSearch, BookmarksOfDeletedRecordsAndOtherOrders) {
  MakeRows("rows", {{1, 10}, {2, 20}, {3, 30}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  EXPECT_EQ(c.BookmarkSize(), 4 + c.KeySize());
  ASSERT_TRUE(c.SetToRecordNumber(2));
  TBytes mark(c.BookmarkSize());
  c.GetBookmark(mark.data());
  c.SetToBegin();
  ASSERT_TRUE(c.SetToBookmark(mark, false));
  EXPECT_EQ(CurrentN(c), 2);
  TBytes first(c.BookmarkSize());
  c.SetToRecordNumber(1);
  c.GetBookmark(first.data());
  EXPECT_EQ(c.CompareBookmarks(first, mark), -1);
  EXPECT_EQ(c.CompareBookmarks(mark, mark), 0);

  // ixM has the same key layout as ixK (and equal keys): its cursor must
  // not take ixK's bookmark for one of its own.
  c.SetIndexName("ixM");
  EXPECT_EQ(c.BookmarkSize(), mark.size());
  c.SetToBegin();
  EXPECT_FALSE(c.SetToBookmark(mark, false));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_TRUE(c.SetToBookmark(mark, true));
  c.SetIndexName("ixK");
  ASSERT_TRUE(c.SetToBookmark(mark, false));

  // The record deleted by another cursor: gone, near it is the next one.
  TDataCursor& other = OpenCursor("rows");
  DeleteThroughTable(other.DataTable(), 2);
  c.SetToBegin();
  EXPECT_FALSE(c.SetToBookmark(mark, false));
  EXPECT_TRUE(c.SetToBookmark(mark, true));
  EXPECT_EQ(CurrentN(c), 3);

  // Physical order: record numbers.
  c.SetIndexPos(kPhysicalOrder);
  TBytes slot(c.BookmarkSize());
  c.SetToRecordNumber(2);
  c.GetBookmark(slot.data());
  EXPECT_EQ(LoadLE<int32_t>(slot.data() + 4), 3);
  c.SetToBegin();
  ASSERT_TRUE(c.SetToBookmark(slot, false));
  EXPECT_EQ(CurrentN(c), 3);
  EXPECT_FALSE(c.SetToBookmark(mark, false));
}

}  // namespace
}  // namespace cairn::test
