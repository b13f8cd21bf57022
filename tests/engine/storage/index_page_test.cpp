#include "engine/storage/index_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/storage/field_value.h"
#include "tests/engine/storage/index_test_support.h"

namespace cairn {
namespace {

using test::Hex;

TPage LeafPage(uint16_t keySize, bool unique, uint8_t compression, int32_t pageSize = 1024) {
  TPage page(pageSize);
  page.Initialize(TPageFormat{keySize, unique, compression, false});
  page.FHeader.PageType = ptLeaf;
  return page;
}

std::vector<uint8_t> Packed(const TPage& page) {
  std::vector<uint8_t> bytes(page.PageSize());
  page.Pack(bytes.data());
  return bytes;
}

// The stored entries of two unique keys of 6 bytes under each scheme.
TEST(IndexPage, PackedLayoutOfEachScheme) {
  const uint8_t k1[6] = {0x41, 0x42, 0x43, 0, 0, 0};
  const uint8_t k2[6] = {0x41, 0x42, 0x44, 0x45, 0, 0};
  struct TCase {
    uint8_t Scheme;
    const char* Body;
  };
  const TCase cases[] = {
      {icNone,
       "41424300000007000000"
       "41424445000009000000"},
      {icDuplicateByte,
       "0041424300000007000000"
       "024445000009000000"},
      {icTrailingByte,
       "0341424307000000"
       "024142444509000000"},
      {icFull,
       "000341424307000000"
       "0202444509000000"},
  };
  for (const TCase& c : cases) {
    TPage page = LeafPage(6, true, c.Scheme);
    ASSERT_TRUE(page.InsertEntry(0, k2, 9, 0));
    ASSERT_TRUE(page.InsertEntry(0, k1, 7, 0));  // before: updates d and t of the second
    std::vector<uint8_t> bytes = Packed(page);
    std::string body = c.Body;
    EXPECT_EQ(Hex(bytes.data() + kPageHeaderSize, body.size() / 2), body) << int(c.Scheme);
    EXPECT_EQ(LoadLE<uint16_t>(bytes.data() + 11), c.Scheme == icNone ? 0 : body.size() / 2);
  }
}

// A non-unique key of 1 + 4 bytes: the record-identifier suffix stays whole
// while the zero before it is stripped.
TEST(IndexPage, TrailingBytesKeepTheRecordIdSuffix) {
  const uint8_t key[5] = {0x00, 0x80, 0x00, 0x00, 0x00};
  for (uint8_t scheme : {icTrailingByte, icFull}) {
    TPage page = LeafPage(5, false, scheme);
    ASSERT_TRUE(page.InsertEntry(0, key, 3, 0));
    std::vector<uint8_t> bytes = Packed(page);
    std::string expected =
        std::string(scheme == icFull ? "00" : "") + "01" + "80000000" + "03000000";
    EXPECT_EQ(Hex(bytes.data() + kPageHeaderSize, expected.size() / 2), expected);
    TPage copy = LeafPage(5, false, scheme);
    ASSERT_TRUE(copy.Unpack(bytes.data()));
    EXPECT_EQ(Hex(copy.Key(0), 5), "0080000000");
  }
}

// Random keys with shared prefixes and trailing zeros survive packing and
// unpacking under every scheme, for unique and non-unique indexes, including
// keys longer than the 254 bytes one count can strip.
TEST(IndexPage, AllSchemesRoundTrip) {
  std::mt19937 rng(7);
  for (uint16_t keySize : {5, 9, 40, 600}) {
    for (bool unique : {true, false}) {
      for (uint8_t scheme : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
        TPage page = LeafPage(keySize, unique, scheme, 8192);
        std::vector<uint8_t> key(keySize);
        for (int n = 0; n < 400; ++n) {
          std::fill(key.begin(), key.end(), 0);
          int used = static_cast<int>(rng() % keySize);
          for (int i = 0; i < used; ++i) key[i] = static_cast<uint8_t>(rng() % 3);
          if (!unique) StoreLE<int32_t>(key.data() + keySize - 4, static_cast<int32_t>(rng()));
          int at = static_cast<int>(rng() % (page.Count() + 1));
          ASSERT_TRUE(page.InsertEntry(at, key.data(), n, 0));
          if (page.Overflows()) {
            page.DeleteEntry(at);
            break;
          }
        }
        int sum = 0;
        for (int i = 0; i < page.Count(); ++i) sum += page.PackedSize(i);
        if (scheme != icNone) {
          EXPECT_EQ(page.FHeader.CompressedSize, sum);
        }
        std::vector<uint8_t> bytes = Packed(page);
        TPage copy = LeafPage(keySize, unique, scheme, 8192);
        ASSERT_TRUE(copy.Unpack(bytes.data())) << keySize << unique << int(scheme);
        ASSERT_EQ(copy.Count(), page.Count());
        for (int i = 0; i < page.Count(); ++i) {
          ASSERT_EQ(std::memcmp(copy.Key(i), page.Key(i), keySize), 0);
          ASSERT_EQ(copy.Number(i), page.Number(i));
        }
        EXPECT_EQ(Packed(copy), bytes);
      }
    }
  }
}

TEST(IndexPage, InternalPagesAndDataPagesRoundTrip) {
  for (bool noStatistics : {false, true}) {
    TPage page(1024);
    page.Initialize(TPageFormat{8, true, icFull, noStatistics});
    page.FHeader.PageType = ptRootInternal;
    page.FHeader.LeftNumber = 4;
    page.FHeader.RightNumber = 6;
    const uint8_t key[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    ASSERT_TRUE(page.InsertEntry(0, key, 12, 345));
    std::vector<uint8_t> bytes = Packed(page);
    // Internal pages are never compressed; counts only with statistics.
    EXPECT_EQ(Hex(bytes.data(), 13), "00010004000000060000000000");
    EXPECT_EQ(Hex(bytes.data() + 13, noStatistics ? 12 : 16),
              std::string("01020304000000000C000000") + (noStatistics ? "" : "59010000"));
    TPage copy(1024);
    copy.Initialize(TPageFormat{8, true, icFull, noStatistics});
    ASSERT_TRUE(copy.Unpack(bytes.data()));
    EXPECT_EQ(copy.LowerCount(0), noStatistics ? 0 : 345);
  }
  TPage data(1024);
  data.Initialize(TPageFormat{});
  data.FHeader.PageType = ptData;
  data.Body()[0] = 9;
  data.Body()[1010] = 8;
  std::vector<uint8_t> bytes = Packed(data);
  TPage copy(1024);
  copy.Initialize(TPageFormat{});
  ASSERT_TRUE(copy.Unpack(bytes.data()));
  EXPECT_EQ(copy.Body()[0], 9);
  EXPECT_EQ(copy.Body()[1010], 8);
  // A data page has no entries, whatever count it stores: nothing may read
  // entries behind it.
  StoreLE<uint16_t>(bytes.data() + 1, 400);
  TPage counted(1024);
  counted.Initialize(TPageFormat{8, true, icNone, false});
  ASSERT_TRUE(counted.Unpack(bytes.data()));
  EXPECT_EQ(counted.Count(), 0);
  EXPECT_EQ(counted.TotalCount(), 0);
}

// A copy packs to the bytes of the page it copies, also when it held a page
// of larger keys and more entries before, whose entries it must not keep.
TEST(IndexPage, ACopyTakesOnlyThePageItCopies) {
  TPage big = LeafPage(40, true, icNone, 4096);
  std::vector<uint8_t> key(40, 7);
  for (int n = 0; n < 90; ++n) {
    key[0] = static_cast<uint8_t>(n);
    ASSERT_TRUE(big.InsertEntry(n, key.data(), n, 0));
  }
  TPage leaf = LeafPage(6, true, icFull, 4096);
  const uint8_t a[6] = {1, 2, 0, 0, 0, 0}, b[6] = {1, 3, 4, 0, 0, 0};
  ASSERT_TRUE(leaf.InsertEntry(0, a, 5, 0));
  ASSERT_TRUE(leaf.InsertEntry(1, b, 6, 0));
  TPage internal(4096);
  internal.Initialize(TPageFormat{6, true, icNone, false});
  internal.FHeader.PageType = ptInternal;
  ASSERT_TRUE(internal.InsertEntry(0, b, 12, 345));
  TPage data(4096);
  data.Initialize(TPageFormat{});
  data.FHeader.PageType = ptData;
  data.Body()[4000] = 9;
  for (const TPage* page : {&leaf, &internal, &data, &big}) {
    TPage copy = big;
    copy.CopyFrom(*page);
    EXPECT_EQ(copy.Count(), page->Count());
    EXPECT_EQ(Packed(copy), Packed(*page)) << int(page->FHeader.PageType);
  }
}

// With KeySize 5 a duplicate-byte leaf of a 4 KB page holds far more entries
// than (pageSize - 13) / (KeySize + 4); the entry array must grow with them.
TEST(IndexPage, CompressedLeafHoldsEntriesBeyondTheUncompressedCapacity) {
  TPage page = LeafPage(5, true, icDuplicateByte, 4096);
  uint8_t key[5] = {1, 0, 0, 0, 0};
  int n = 0;
  while (!page.Overflows()) {
    StoreLE<uint16_t>(key + 3, static_cast<uint16_t>(n << 8 | n >> 8));  // ascending, big endian
    ASSERT_TRUE(page.InsertEntry(page.Count(), key, n, 0));
    ++n;
  }
  EXPECT_GT(page.Count(), 4083 / 9);
  // Even an overflowing page packs within its area, and reads back as corrupt.
  TPage copy = LeafPage(5, true, icDuplicateByte, 4096);
  EXPECT_FALSE(copy.Unpack(Packed(page).data()));
  page.DeleteEntry(page.Count() - 1);
  ASSERT_TRUE(copy.Unpack(Packed(page).data()));
  EXPECT_EQ(copy.Count(), page.Count());
}

// Damaged stored pages are refused, never read out of bounds.
TEST(IndexPage, UnpackRefusesOutOfBoundsPages) {
  const uint8_t k1[6] = {0x41, 0x42, 0x43, 0, 0, 0};
  const uint8_t k2[6] = {0x41, 0x42, 0x44, 0x45, 0, 0};
  TPage full = LeafPage(6, true, icFull);
  ASSERT_TRUE(full.InsertEntry(0, k1, 7, 0));
  ASSERT_TRUE(full.InsertEntry(1, k2, 9, 0));
  const std::vector<uint8_t> good = Packed(full);
  // Offsets: 13 d1, 14 t1, 15.. key bytes; second entry at 22: d2 22, t2 23.
  struct TCase {
    const char* Name;
    int Offset;
    std::vector<uint8_t> Bytes;
  };
  const TCase cases[] = {
      {"page type", 0, {9}},
      {"too many keys", 1, {0xFF, 0x00}},
      {"compressed size beyond the page", 11, {0xFF, 0x0F}},
      {"compressed size below the entries", 11, {10, 0}},
      {"compressed size above the entries", 11, {30, 0}},
      {"first entry shares bytes", 13, {1}},
      {"d above KeySize", 22, {7}},
      {"d + t above KeySize", 23, {5}},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> bad = good;
    std::copy(c.Bytes.begin(), c.Bytes.end(), bad.begin() + c.Offset);
    TPage page = LeafPage(6, true, icFull);
    EXPECT_FALSE(page.Unpack(bad.data())) << c.Name;
    EXPECT_EQ(page.Count(), 0) << c.Name;
  }
  TPage page = LeafPage(6, true, icFull);
  EXPECT_TRUE(page.Unpack(good.data()));
  // Too many entries for an uncompressed leaf or an internal page.
  TPage plain = LeafPage(6, true, icNone);
  std::vector<uint8_t> bytes = Packed(plain);
  StoreLE<uint16_t>(bytes.data() + 1, 1011 / 10 + 1);
  EXPECT_FALSE(plain.Unpack(bytes.data()));
  bytes[0] = ptInternal;
  StoreLE<uint16_t>(bytes.data() + 1, 1011 / 14 + 1);
  EXPECT_FALSE(plain.Unpack(bytes.data()));
  StoreLE<uint16_t>(bytes.data() + 1, 1011 / 14);
  EXPECT_TRUE(plain.Unpack(bytes.data()));
  // A negative lower-key count: no subtree holds fewer than no entries.
  StoreLE<int32_t>(bytes.data() + 13 + 6 + 4, -1);
  EXPECT_FALSE(plain.Unpack(bytes.data()));
}

}  // namespace
}  // namespace cairn
