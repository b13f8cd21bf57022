#include <gtest/gtest.h>

#include <string>

#include "engine/storage/blob_file_header.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

class CursorBlobWrite : public TCursorTest {
 protected:
  // TotalLength of a chain's first block as the blob file holds it.
  int32_t StoredLength(const std::string& table, int32_t blockSize, int32_t block) {
    const std::string bytes = ReadFileBytes(FDir.File(table + ".blb"));
    const size_t at = kBlobHeaderSize + static_cast<size_t>(block - 1) * blockSize + 14;
    return LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(bytes.data() + at));
  }
  static std::string Value(TDataCursor& c, const TBytes& r) {
    std::string value(c.GetBlobSize(kMemo, r.data(), false), '\0');
    uint32_t got = 0;
    c.GetBlob(kMemo, r.data(), 0, reinterpret_cast<uint8_t*>(value.data()),
              static_cast<int64_t>(value.size()), got, false);
    return value;
  }
};

TEST_F(CursorBlobWrite, WritesInPiecesAndOutsideTheValue) {
  MakeRows("t", {{1, 10}});
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  uint32_t size = 0;
  c.OpenBlob(kMemo, r.data(), kBlobReadWrite, false, false, size);
  EXPECT_EQ(r[c.GetFieldDefinition(kMemo).Offset], 0);
  const std::string data = "data";
  c.PutBlob(kMemo, r.data(), 10, reinterpret_cast<const uint8_t*>(data.data()), 4, false);
  EXPECT_EQ(Value(c, r), std::string(10, '\0') + "data");
  EXPECT_EQ(r[c.GetFieldDefinition(kMemo).Offset], 1);
  c.PutBlob(kMemo, r.data(), 2, reinterpret_cast<const uint8_t*>(data.data()), 2, false);
  EXPECT_EQ(Value(c, r), std::string(2, '\0') + "da" + std::string(6, '\0') + "data");
  c.TruncateBlob(kMemo, r.data(), 4, false);
  EXPECT_EQ(Value(c, r), std::string(2, '\0') + "da");
  for (const auto& [offset, length] :
       {std::pair<int64_t, int64_t>{-1, 1}, {2147483647, 1}, {0, -1}}) {
    EXPECT_EQ(ErrorCodeOf([&] {
                c.PutBlob(kMemo, r.data(), offset, reinterpret_cast<const uint8_t*>("x"), length,
                          false);
              }),
              CAIRN_INVALIDBLOBLEN);
  }
  EXPECT_EQ(ErrorCodeOf([&] { c.TruncateBlob(kMemo, r.data(), -1, false); }), CAIRN_INVALIDBLOBLEN);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  c.FreeBlob(kMemo, r.data(), false);
  EXPECT_EQ(ReadBlob(c, Current(c), kMemo), std::string(2, '\0') + "da");

  // Written through a blob open for reading only, nothing changes.
  TBytes read = Current(c);
  ASSERT_EQ(c.GetCurrentRecord(read.data(), true), 0);
  c.OpenBlob(kMemo, read.data(), kBlobReadOnly, false, false, size);
  c.PutBlob(kMemo, read.data(), 0, reinterpret_cast<const uint8_t*>("zz"), 2, false);
  c.TruncateBlob(kMemo, read.data(), 0, false);
  EXPECT_EQ(Value(c, read), std::string(2, '\0') + "da");
  ASSERT_TRUE(c.ModifyRecord(read.data()));
  c.FreeBlob(kMemo, read.data(), false);
  EXPECT_EQ(ReadBlob(c, Current(c), kMemo), std::string(2, '\0') + "da");
  // A handle of nothing is refused.
  TBytes none = Current(c);
  EXPECT_EQ(ErrorCodeOf([&] {
              c.PutBlob(kMemo, none.data(), 0, reinterpret_cast<const uint8_t*>("x"), 1, false);
            }),
            CAIRN_INVALIDBLOBHANDLE);
}

// Cut to nothing and posted: the field is blank and the chain stays, with
// a length of 0.
TEST_F(CursorBlobWrite, TruncatedToEmptyKeepsTheChain) {
  MakeRows("t", {{1, 10, "a", std::string(300, 'x')}});
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  const TFieldDefinition& memo = c.GetFieldDefinition(kMemo);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  const int32_t chain = GetBlobBlockNumber(memo, r.data());
  ASSERT_GT(chain, 0);
  uint32_t size = 0;
  c.OpenBlob(kMemo, r.data(), kBlobReadWrite, false, false, size);
  c.TruncateBlob(kMemo, r.data(), 0, false);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  c.FreeBlob(kMemo, r.data(), false);
  const TBytes stored = Current(c);
  EXPECT_EQ(stored[memo.Offset], 0);
  EXPECT_EQ(GetBlobBlockNumber(memo, stored.data()), chain);
  EXPECT_EQ(StoredLength("t", c.BlobBlockSize(), chain), 0);
  EXPECT_EQ(ReadBlob(c, stored, kMemo), "");
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

// A compressed memo stores the compressed length and reads back whole, at
// each level.
TEST_F(CursorBlobWrite, CompressedMemos) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "the same words again and again, ";
  for (const uint8_t level : {1, 6, 9}) {
    SCOPED_TRACE(static_cast<int>(level));
    TTableDescription d = Rows();
    d.Fields[3].Compression = level;
    const std::string name = "z" + std::to_string(level);
    MakeRows(name, {}, d);
    TDataCursor& c = OpenCursor(name);
    AppendRow(c, {1, 10, "a", text});
    const TBytes stored = Current(c);
    const int32_t chain = GetBlobBlockNumber(c.GetFieldDefinition(kMemo), stored.data());
    const int32_t length = StoredLength(name, c.BlobBlockSize(), chain);
    EXPECT_GT(length, 0);
    EXPECT_LT(length, static_cast<int32_t>(text.size()) / 4);
    EXPECT_EQ(ReadBlob(c, stored, kMemo), text);
    c.Free();
  }
}

TEST_F(CursorBlobWrite, PrivateCopiesAndCancel) {
  MakeRows("t", {{1, 10, "a", "stored"}});
  TDataCursor& c = OpenCursor("t");
  TBytes r = First(c);
  TBytes kept = r;
  c.CreateBlobCopies(kept.data(), false);
  EXPECT_TRUE(c.ValidBlobHandle(kMemo, kept.data(), false));
  // A private copy takes no writes and goes with no change.
  c.PutBlob(kMemo, kept.data(), 0, reinterpret_cast<const uint8_t*>("X"), 1, false);
  EXPECT_EQ(Value(c, kept), "stored");
  // Cancel frees the unchanged blobs and keeps the changed ones.
  uint32_t size = 0;
  c.OpenBlob(kMemo, r.data(), kBlobReadWrite, false, false, size);
  TBytes unchanged = Current(c);
  c.OpenBlob(kMemo, unchanged.data(), kBlobReadWrite, false, false, size);
  c.PutBlob(kMemo, r.data(), 0, reinterpret_cast<const uint8_t*>("S"), 1, false);
  c.CancelAllBlobs(unchanged.data());
  EXPECT_FALSE(c.ValidBlobHandle(kMemo, unchanged.data(), false));
  c.CancelAllBlobs(r.data());
  EXPECT_TRUE(c.ValidBlobHandle(kMemo, r.data(), false));
  // The references of one buffer copied into another.
  TBytes copy = Current(c);
  c.CopyBlobBlocks(r.data(), copy.data(), false);
  EXPECT_EQ(Value(c, copy), "Stored");
  c.FreeAllBlobs(true);
}

}  // namespace
}  // namespace cairn::test
