#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

class CursorBatch : public TCursorTest {
 protected:
  // The parameter record of a row of Rows(); memo null: blank.
  static TBytes Params(TDataCursor& c, int32_t n, const std::string& name,
                       const std::string* memo) {
    TBytes p(c.ParamRecordSize(), 0);
    uint8_t* at = p.data();
    for (uint16_t i = 1; i <= c.FieldCount(); ++i) {
      const TFieldDefinition& f = c.GetFieldDefinition(i);
      if (f.DataType == dtBlob) {
        if (memo != nullptr) {
          at[0] = 1;
          StoreLE<int32_t>(at + 1, static_cast<int32_t>(memo->size()));
          const auto* bytes = reinterpret_cast<const uint8_t*>(memo->data());
          std::memcpy(at + 5, &bytes, sizeof bytes);
        }
        at += TDataCursor::kParamBlobReferenceSize;
        continue;
      }
      if (f.FieldName == "Name") {
        if (!name.empty()) {
          at[0] = 1;
          std::memcpy(at + 1, name.data(), name.size());
        }
      } else {
        at[0] = 1;
        StoreLE<int32_t>(at + 1, f.FieldName == "N" ? n : n * 10);
      }
      at += 1u + f.DataSize;
    }
    return p;
  }
  static std::string Memo(TDataCursor& c, int32_t position) {
    c.SetToRecordNumber(position);
    return ReadBlob(c, Current(c), kMemo);
  }
};

// The same record buffer twice, on a shared table: each record gets its own
// memo, and neither waits for a lock its own session holds.
TEST_F(CursorBatch, AddRecordBlockTwiceWithTheSameBuffer) {
  MakeRows("t", {});
  TDataCursor& c = OpenCursor("t");
  TBytes record = Buffer(c);
  std::vector<uint8_t> bookmark(c.BookmarkSize());
  int32_t added = 0;
  const std::string a = "A";
  const std::string b = "B";
  const auto start = std::chrono::steady_clock::now();
  c.AddRecordBlock(added, Params(c, 1, "one", &a).data(), record.data(), bookmark.data());
  EXPECT_EQ(GetRecordStatus(record.data()), 0);
  c.AddRecordBlock(added, Params(c, 2, "two", &b).data(), record.data(), bookmark.data());
  EXPECT_EQ(GetRecordStatus(record.data()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(added, 2);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  // The bookmark is the second record's.
  c.SetToBegin();
  ASSERT_TRUE(c.SetToBookmark(bookmark, false));
  EXPECT_EQ(N(c, Current(c)), 2);
  EXPECT_EQ(Memo(c, 1), "A");
  EXPECT_EQ(Memo(c, 2), "B");
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  // A refused record: status 2 and the error code; nothing added.
  MakeRows("u", {{1, 10}});
  TDataCursor& u = OpenCursor("u");
  TBytes other = Buffer(u);
  added = 0;
  u.AddRecordBlock(added, Params(u, 1, "", nullptr).data(), other.data(), nullptr);
  EXPECT_EQ(GetRecordStatus(other.data()), rbReadFailed);
  EXPECT_EQ(LoadLE<int32_t>(other.data() + kRecordNoOffset), CAIRN_KEYVIOL);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(u.OpenBlobCount(), 0u);
}

TEST_F(CursorBatch, UpdateRecordBlockGoesToTheBookmarkedRecord) {
  MakeRows("t", {{1, 10, "a", "old memo"}, {2, 20, "b"}, {3, 30, "c"}});
  TDataCursor& c = OpenCursor("t");
  std::vector<uint8_t> bookmark(c.BookmarkSize());
  ASSERT_TRUE(c.SetToRecordNumber(2));
  c.GetBookmark(bookmark.data());
  c.SetToBegin();
  TBytes record = Buffer(c);
  int32_t updated = 0;
  const std::string memo = "new memo";
  c.UpdateRecordBlock(updated, Params(c, 5, "five", &memo).data(), record.data(), bookmark.data());
  EXPECT_EQ(GetRecordStatus(record.data()), rbRead);
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 5, 3}));
  EXPECT_EQ(Memo(c, 2), "new memo");
  // A blank memo empties the stored one.
  ASSERT_TRUE(c.SetToRecordNumber(1));
  c.GetBookmark(bookmark.data());
  c.UpdateRecordBlock(updated, Params(c, 1, "a", nullptr).data(), record.data(), bookmark.data());
  EXPECT_EQ(Memo(c, 1), "");
  EXPECT_EQ(updated, 2);
  EXPECT_FALSE(c.RecordIsLocked());
  EXPECT_FALSE(c.DataTable().DataTableLocks()->HoldsAny());
  // A record that is gone.
  DeleteThroughTable(c.DataTable(), 1);
  c.UpdateRecordBlock(updated, Params(c, 1, "a", nullptr).data(), record.data(), bookmark.data());
  EXPECT_EQ(GetRecordStatus(record.data()), rbNoLongerExists);
  EXPECT_EQ(LoadLE<int32_t>(record.data() + kRecordNoOffset), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(updated, 2);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

TEST_F(CursorBatch, DeleteRecordBlock) {
  MakeRows("t", {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  TDataCursor& c = OpenCursor("t");
  const size_t size = c.RecordSize();
  const size_t bookmarkSize = c.BookmarkSize();
  TBytes records(3 * size);
  std::vector<uint8_t> bookmarks(3 * bookmarkSize);
  c.SetToBegin();
  int32_t read = 4;
  TBytes all(4 * size);
  std::vector<uint8_t> marks(4 * bookmarkSize);
  c.ReadFirstRecordBlock(read, all.data(), marks.data());
  // Records 2 and 4, and 3 after another cursor deleted it.
  for (const auto& [to, from] : {std::pair<int, int>{0, 1}, {1, 3}, {2, 2}}) {
    std::memcpy(records.data() + to * size, all.data() + from * size, size);
    std::memcpy(bookmarks.data() + to * bookmarkSize, marks.data() + from * bookmarkSize,
                bookmarkSize);
  }
  DeleteThroughTable(c.DataTable(), 3);
  int32_t deleted = 0;
  c.DeleteRecordBlock(3, deleted, records.data(), bookmarks.data());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GetRecordStatus(records.data()), rbNoLongerExists);
  EXPECT_EQ(GetRecordStatus(records.data() + size), rbNoLongerExists);
  EXPECT_EQ(GetRecordStatus(records.data() + 2 * size), rbNoLongerExists);
  EXPECT_EQ(LoadLE<int32_t>(records.data() + 2 * size + kRecordNoOffset), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1}));
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

// Changes made together are one change: a failure part-way undoes every
// one of them (appends with their memos, deletes), and the cursor follows;
// done, they are all stored. Only an exclusive cursor may make them.
TEST_F(CursorBatch, ChangesMadeTogetherStandOrFallTogether) {
  MakeRows("t", {{1, 10, "one", "memo one"}, {2, 20, "two"}});
  TDataCursor& shared = OpenCursor("t");
  bool ran = false;
  EXPECT_EQ(ErrorCodeOf([&] { shared.ChangeTogether([&] { ran = true; }); }), CAIRN_NEEDEXCLACCESS);
  EXPECT_FALSE(ran);
  shared.Free();

  TDataCursor& c = OpenCursor("t", true);
  TBytes r = Buffer(c);
  EXPECT_EQ(ErrorCodeOf([&] {
              c.ChangeTogether([&] {
                AppendRow(c, {3, 30, "three", "memo three"});
                TBytes first = First(c);
                c.DeleteRecord(first.data());
                // K is unique: the second 20 is refused.
                AppendRow(c, {4, 20, "four"});
              });
            }),
            CAIRN_KEYVIOL);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(c.RecordCount(), 2);
  EXPECT_EQ(ReadBlob(c, First(c), kMemo), "memo one");
  EXPECT_TRUE(TableIsSound(c.DataTable()));

  c.ChangeTogether([&] {
    AppendRow(c, {3, 30, "three", "memo three"});
    AppendRow(c, {4, 40, "four"});
    TBytes first = First(c);
    c.DeleteRecord(first.data());
  });
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{2, 3, 4}));
  c.Free();
  TDataCursor& again = OpenCursor("t");
  EXPECT_EQ(ForwardN(again), (std::vector<int32_t>{2, 3, 4}));
  again.SetToRecordNumber(2);
  EXPECT_EQ(ReadBlob(again, Current(again), kMemo), "memo three");
  EXPECT_TRUE(TableIsSound(again.DataTable()));
}

}  // namespace
}  // namespace cairn::test
