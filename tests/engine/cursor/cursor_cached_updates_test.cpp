#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

class CursorCachedUpdates : public TCursorTest {
 protected:
  std::vector<TRow> Rows4() {
    return {{1, 10, "a", "memo 1"}, {2, 20, "b", "memo 2"}, {3, 30, "c"}, {4, 40, "d"}};
  }
  // Goes to the record whose N is n and makes it changed by f.
  static void Change(TDataCursor& c, int32_t n, const std::function<void(TBytes&)>& f) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0)
      if (N(c, r) == n) break;
    ASSERT_EQ(N(c, r), n);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    f(r);
    ASSERT_TRUE(c.ModifyRecord(r.data()));
    c.FreeAllBlobs(true);
  }
  static void Delete(TDataCursor& c, int32_t n) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0)
      if (N(c, r) == n) break;
    ASSERT_EQ(N(c, r), n);
    ASSERT_TRUE(c.DeleteRecord(r.data()));
  }
  static std::string MemoOf(TDataCursor& c, int32_t n) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0)
      if (N(c, r) == n) return ReadBlob(c, r, kMemo);
    return "(none)";
  }

  struct TCall {
    int32_t RecordNumber;
    uint8_t Operation;
    bool Retrying;
    uint16_t Code;
  };
  static bool OnCacheError(void* self, int32_t recordNumber, uint32_t, uint8_t*, const uint8_t*,
                           const std::exception& e, uint8_t operation, bool retrying,
                           uint8_t& response) {
    auto& test = *static_cast<CursorCachedUpdates*>(self);
    test.FCalls.push_back(
        {recordNumber, operation, retrying, static_cast<uint16_t>(ConvertExceptionToCode(e))});
    response = test.FAnswers.empty() ? uint8_t{cePass} : test.FAnswers.front();
    if (!test.FAnswers.empty()) test.FAnswers.erase(test.FAnswers.begin());
    return true;
  }
  std::vector<TCall> FCalls;
  std::vector<uint8_t> FAnswers;
};

TEST_F(CursorCachedUpdates, ChangesInTheCopyAreAppliedToTheTable) {
  MakeRows("t", Rows4());
  TDataCursor& c = OpenCursor("t");
  c.SetIndexName("ixK");
  const size_t sessions = FEngine.DataSessionCount();
  TDataCursor& copy = c.GetCachedUpdatesCursor();
  EXPECT_TRUE(copy.CachedUpdates());
  EXPECT_EQ(copy.IndexName(), "ixK");
  EXPECT_EQ(ForwardN(copy), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(MemoOf(copy, 2), "memo 2");

  Change(copy, 2, [&](TBytes& r) {
    SetInt(copy, r, kN, 200);
    WriteBlob(copy, r, kMemo, "changed");
  });
  Delete(copy, 3);
  AppendRow(copy, {9, 90, "new", "new memo"});
  AppendRow(copy, {8, 80});
  Delete(copy, 8);
  // Nothing reached the table yet.
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2, 3, 4}));

  copy.ApplyCachedUpdatesToCursor(c);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 200, 4, 9}));
  EXPECT_EQ(MemoOf(c, 200), "changed");
  EXPECT_EQ(MemoOf(c, 9), "new memo");
  EXPECT_EQ(MemoOf(c, 1), "memo 1");
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());
  // Asked again, the copy is the table as it is now.
  TDataCursor& again = c.GetCachedUpdatesCursor();
  EXPECT_EQ(&again, &copy);
  EXPECT_EQ(ForwardN(again), (std::vector<int32_t>{1, 200, 4, 9}));
  // Closing the cursor frees the copy and its session.
  c.CloseCursor();
  EXPECT_EQ(FEngine.DataSessionCount(), sessions);
}

// A record changed in the table since the copy was made is not written
// over: the cache error callback decides, and may retry or skip it.
TEST_F(CursorCachedUpdates, ARecordChangedMeanwhileGoesToTheCallback) {
  MakeRows("t", Rows4());
  TDataCursor& c = OpenCursor("t");
  TDataCursor& other = OpenCursor("t");
  TDataCursor& copy = c.GetCachedUpdatesCursor();
  Change(copy, 1, [&](TBytes& r) { SetInt(copy, r, kN, 100); });
  Delete(copy, 4);
  Change(other, 1, [&](TBytes& r) { SetInt(other, r, kN, 111); });
  Change(other, 4, [&](TBytes& r) { SetInt(other, r, kN, 444); });

  // Without a callback the first conflict is raised.
  EXPECT_EQ(ErrorCodeOf([&] { copy.ApplyCachedUpdatesToCursor(c); }), CAIRN_KEYORRECDELETED);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());

  c.SetCacheErrorCallback(this, &OnCacheError);
  FAnswers = {ceRetry, ceSkip, ceSkip};
  copy.ApplyCachedUpdatesToCursor(c);
  ASSERT_EQ(FCalls.size(), 3u);
  EXPECT_EQ(FCalls[0].RecordNumber, 1);
  EXPECT_EQ(FCalls[0].Operation, 1);
  EXPECT_FALSE(FCalls[0].Retrying);
  EXPECT_TRUE(FCalls[1].Retrying);
  EXPECT_EQ(FCalls[1].Code, CAIRN_KEYORRECDELETED);
  EXPECT_EQ(FCalls[2].Operation, 2);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{111, 2, 3, 444}));
  // Abort ends the applying without an error.
  FCalls.clear();
  FAnswers = {ceAbort};
  copy.ApplyCachedUpdatesToCursor(c);
  EXPECT_EQ(FCalls.size(), 1u);
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());
}

// A copy filled in the order of a descending index, so that slot k of the
// copy holds another record than slot k of the table: each change reaches
// its own record, the delete is not lost, and the records left alone keep
// their hash.
TEST_F(CursorCachedUpdates, ChangesReachTheirOwnRecordsWhateverTheCopysOrder) {
  TTableDescription d = Describe({{"ID", dtInteger}, {"Name", dtString, 10}});
  AddSecondary(d, "ixNameDesc", {2}, false);
  d.Indexes[1].KeyDescendingFields[0] = true;
  TDataDirectory& dir = Dir();
  TDataTable& made = Create(dir, "t", d);
  for (int32_t id = 1; id <= 5; ++id) {
    TBytes r = NewRecord(made);
    PutInt(made, r, "ID", id);
    PutText(made, r, "Name", std::string(1, static_cast<char>('a' + id - 1)));
    Insert(made, r);
  }
  Close(dir, made);
  TDataCursor& c = OpenCursor("t");
  c.SetIndexName("ixNameDesc");
  TDataTable& t = c.DataTable();
  std::vector<TMD5Digest> hashes;
  TBytes slot(t.RecordLength());
  for (int32_t n = 1; n <= 5; ++n) {
    ASSERT_TRUE(t.ReadRecord(n, slot.data()));
    hashes.push_back(GetRecordHash(slot.data()));
  }
  TDataCursor& copy = c.GetCachedUpdatesCursor();
  const auto find = [&](int32_t id) {
    TBytes r = Buffer(copy);
    copy.SetToBegin();
    while (copy.GetNextRecord(r.data()) == 0)
      if (GetInt(copy.DataTable(), r, "ID") == id) return r;
    ADD_FAILURE() << "no record " << id;
    return r;
  };
  TBytes two = find(2);
  ASSERT_EQ(copy.GetCurrentRecord(two.data(), true), 0);
  SetText(copy, two, 2, "X");
  ASSERT_TRUE(copy.ModifyRecord(two.data()));
  TBytes four = find(4);
  ASSERT_TRUE(copy.DeleteRecord(four.data()));
  TBytes six = Buffer(copy);
  copy.InitRecord(six.data());
  SetInt(copy, six, 1, 6);
  SetText(copy, six, 2, "f");
  ASSERT_TRUE(copy.AppendRecord(six.data()));

  copy.ApplyCachedUpdatesToCursor(c);
  std::vector<std::string> rows;
  for (int32_t n = 1; n <= t.Statistics().Data.UnitsUsed; ++n)
    if (t.ReadRecord(n, slot.data()))
      rows.push_back(std::to_string(GetInt(t, slot, "ID")) + GetText(t, slot, "Name"));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"1a", "2X", "3c", "5e", "6f"}));
  for (const int32_t n : {1, 3, 5}) {
    ASSERT_TRUE(t.ReadRecord(n, slot.data()));
    EXPECT_EQ(GetRecordHash(slot.data()), hashes[static_cast<size_t>(n - 1)]) << n;
  }
  EXPECT_TRUE(TableIsSound(t));
  c.Free();
}

}  // namespace
}  // namespace cairn::test
