#include "engine/storage/key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/storage/index_test_support.h"

namespace cairn {
namespace {

using test::Hex;
using test::IdentityMap;

TFieldDefinition Field(uint16_t number, uint8_t type, uint16_t length = 0, uint8_t subType = 0) {
  TFieldDefinition f;
  f.FieldNum = number;
  f.FieldName = "F" + std::to_string(number);
  f.DataType = type;
  f.SubType = subType;
  f.Length = length;
  DeriveFieldSizes(f);
  f.Offset = 25;
  return f;
}

// The key encoding of one stored value, as hex, for every key type.
TEST(KeyCodec, EveryTypeEncodesInOrderPreservingBytes) {
  struct TCase {
    const char* Name;
    TFieldDefinition Field;
    std::vector<uint8_t> Stored;  // the value bytes as a record holds them
    const char* Key;
  };
  auto le = [](auto v) {
    std::vector<uint8_t> b(sizeof(v));
    StoreLE(b.data(), v);
    return b;
  };
  uint8_t bcd[kBcdSize];
  ASSERT_TRUE(CurrencyToBcd(-12345, 2, bcd));  // -1.2345 stored with 2 decimals: -1.23
  const std::vector<TCase> cases = {
      {"string", Field(1, dtString, 4), {'a', 'b', 0, 0, 0}, "6162000000"},
      {"date", Field(1, dtDate), le(int32_t{738000}), "800B42D0"},
      {"boolean", Field(1, dtBoolean), le(uint16_t{1}), "0001"},
      {"smallint -2", Field(1, dtSmallInt), le(int16_t{-2}), "7FFE"},
      {"integer -1", Field(1, dtInteger), le(int32_t{-1}), "7FFFFFFF"},
      {"integer 0", Field(1, dtInteger), le(int32_t{0}), "80000000"},
      {"integer 1", Field(1, dtInteger), le(int32_t{1}), "80000001"},
      {"float 1.0", Field(1, dtFloat), le(1.0), "BFF0000000000000"},
      {"float -1.0", Field(1, dtFloat), le(-1.0), "400FFFFFFFFFFFFF"},
      {"float 0", Field(1, dtFloat), le(0.0), "8000000000000000"},
      {"float -0", Field(1, dtFloat), le(-0.0), "8000000000000000"},
      {"bcd -1.23", Field(1, dtBCD), std::vector<uint8_t>(bcd, bcd + kBcdSize), "7FFFFFFFFFFFCFF4"},
      {"bytes", Field(1, dtBytes, 3), {0xFF, 0x00, 0x7F}, "FF007F"},
      {"time", Field(1, dtTime), le(int32_t{3600000}), "8036EE80"},
      {"timestamp", Field(1, dtTimestamp), le(2.0), "C000000000000000"},
      {"word", Field(1, dtWord), le(uint16_t{0x1234}), "1234"},
      {"varbytes", Field(1, dtVarBytes, 2), {0x01, 0x02}, "0102"},
      {"largeint -1", Field(1, dtLargeInt), le(int64_t{-1}), "7FFFFFFFFFFFFFFF"},
  };
  for (const TCase& c : cases) {
    TKeyField kf = TKeyField::Of(c.Field, false);
    std::vector<uint8_t> out(kf.KeyLength());
    EncodeKeyValue(kf, c.Stored.data(), false, out.data());
    EXPECT_EQ(Hex(out.data(), out.size()), c.Key) << c.Name;
  }
}

// Values of one type sort by their key bytes in value order.
TEST(KeyCodec, EncodingsOrderLikeTheirValues) {
  auto ordered = [](auto values, auto encode, size_t width) {
    std::vector<std::vector<uint8_t>> keys;
    for (auto v : values) {
      keys.emplace_back(width);
      encode(v, keys.back().data());
    }
    return std::is_sorted(keys.begin(), keys.end()) &&
           std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(ordered(std::vector<double>{-inf, -1e300, -2.5, -0.5, -1e-300, -4.9e-324, 0.0,
                                          4.9e-324, 1e-300, 1.0, 3.0, 1e300, inf, nan},
                      EncodeKeyDouble, 8));
  // Negative zero is zero, and every NaN is one key.
  auto key = [](double v) {
    std::vector<uint8_t> k(8);
    EncodeKeyDouble(v, k.data());
    return k;
  };
  EXPECT_EQ(key(-0.0), key(0.0));
  uint64_t payload = 0x7FF0000000000123ull;
  double signalling;
  std::memcpy(&signalling, &payload, 8);
  for (double n : {nan, -nan, signalling}) EXPECT_EQ(key(n), key(nan));
  EXPECT_TRUE(ordered(std::vector<int64_t>{INT64_MIN, -1, 0, 1, INT64_MAX}, EncodeKeyInt64, 8));
  EXPECT_TRUE(ordered(std::vector<int16_t>{INT16_MIN, -1, 0, 1, INT16_MAX}, EncodeKeyInt16, 2));
  EXPECT_TRUE(ordered(std::vector<int32_t>{INT32_MIN, -1, 0, 1, INT32_MAX}, EncodeKeyInt32, 4));
  uint8_t k[4];
  EncodeKeyInt32(-77, k);
  EXPECT_EQ(DecodeKeyInt32(k), -77);
}

// A table with one string field "Name" (Length 10) at offset 25.
class NameIndex : public ::testing::Test {
 protected:
  TFieldDefinitions Fields{Field(1, dtString, 10)};

  std::vector<uint8_t> Record(const char* name, int32_t recordId) const {
    std::vector<uint8_t> record(40, 0);
    PutRecordID(record.data(), recordId);
    PutFieldValue(Fields[0], record.data(), reinterpret_cast<const uint8_t*>(name));
    return record;
  }

  // The RecordIDs of b, B, a, NULL, A (RecordIDs 1 to 5) in index order.
  std::vector<int32_t> Order(const TIndexDefinition& index, int32_t localeId,
                             const TLocaleCharMap& map) const {
    TKeyLayout layout = TKeyLayout::ForIndex(index, Fields, localeId, map);
    const char* names[] = {"b", "B", "a", nullptr, "A"};
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
    for (int32_t id = 1; id <= 5; ++id) {
      std::vector<uint8_t> key(layout.KeySize());
      layout.BuildKey(Record(names[id - 1], id).data(), key.data());
      keys.emplace_back(key, id);
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
      return layout.Compare(x.first.data(), y.first.data(), layout.KeySize()) < 0;
    });
    std::vector<int32_t> ids;
    for (const auto& k : keys) ids.push_back(k.second);
    return ids;
  }

  static TIndexDefinition Index(bool caseInsensitive, bool descending) {
    TIndexDefinition d;
    d.IndexName = "ixName";
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    d.KeyCaseInsensitive = caseInsensitive;
    d.KeyDescendingFields[0] = descending;
    d.KeyDescending = descending;
    return d;
  }
};

TEST_F(NameIndex, OrderAtLocaleZero) {
  EXPECT_EQ(Order(Index(false, false), 0, IdentityMap()), (std::vector<int32_t>{4, 5, 2, 3, 1}));
  EXPECT_EQ(Order(Index(true, false), 0, IdentityMap()), (std::vector<int32_t>{4, 3, 5, 1, 2}));
  EXPECT_EQ(Order(Index(false, true), 0, IdentityMap()), (std::vector<int32_t>{1, 3, 2, 5, 4}));
}

// Under a locale the collation map decides: here one that sorts each lower
// case letter just before its capital.
TEST_F(NameIndex, LocaleCollationOrdersStringsByTheMap) {
  TLocaleCharMap map = IdentityMap();
  std::vector<uint8_t> order;
  for (int c = 32; c < 256; ++c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) continue;
    order.push_back(static_cast<uint8_t>(c));
  }
  std::vector<uint8_t> letters;
  for (char c = 'A'; c <= 'Z'; ++c) {
    letters.push_back(static_cast<uint8_t>(c - 'A' + 'a'));
    letters.push_back(static_cast<uint8_t>(c));
  }
  order.insert(order.begin() + ('A' - 32), letters.begin(), letters.end());
  std::copy(order.begin(), order.end(), map.begin() + 32);
  // b, B, a, NULL, A: NULL, a, A, b, B.
  EXPECT_EQ(Order(Index(false, false), 1033, map), (std::vector<int32_t>{4, 3, 5, 1, 2}));
  EXPECT_EQ(Order(Index(false, true), 1033, map), (std::vector<int32_t>{2, 1, 5, 3, 4}));
}

TEST(KeyLayout, NonUniqueKeysAppendTheRecordIdAndPartialKeysCompareAPrefix) {
  TFieldDefinition a = Field(1, dtInteger);
  TFieldDefinition b = Field(2, dtString, 3);
  b.Offset = 30;
  TIndexDefinition index;
  index.KeyFieldCount = 2;
  index.KeyFields[0] = 1;
  index.KeyFields[1] = 2;
  TKeyLayout layout = TKeyLayout::ForIndex(index, {a, b}, 0, IdentityMap());
  EXPECT_EQ(layout.KeyDataSize(), 5 + 5);
  EXPECT_EQ(layout.KeySize(), 14);
  std::vector<uint8_t> record(40, 0);
  int32_t seven = 7;
  PutFieldValue(a, record.data(), reinterpret_cast<const uint8_t*>(&seven));
  PutFieldValue(b, record.data(), reinterpret_cast<const uint8_t*>("xy"));
  PutRecordID(record.data(), 2);
  std::vector<uint8_t> k1(14), k2(14);
  layout.BuildKey(record.data(), k1.data());
  EXPECT_EQ(Hex(k1.data(), 14), "0180000007017879000080000002");
  PutRecordID(record.data(), 1);
  PutFieldValue(b, record.data(), nullptr);  // blank second field
  layout.BuildKey(record.data(), k2.data());
  EXPECT_EQ(layout.Compare(k2.data(), k1.data(), 14), -1);  // blank sorts first
  EXPECT_EQ(layout.Compare(k2.data(), k1.data(), 5), 0);    // equal first field
  // Equal fields: the record identifiers decide.
  PutFieldValue(b, record.data(), reinterpret_cast<const uint8_t*>("xy"));
  layout.BuildKey(record.data(), k2.data());
  EXPECT_EQ(layout.Compare(k2.data(), k1.data(), 14), -1);
  EXPECT_EQ(layout.Compare(k1.data(), k2.data(), 14), 1);
}

TEST(TextKeys, LayoutAndDistinctWords) {
  TKeyLayout layout = TKeyLayout::FullText(0, IdentityMap());
  EXPECT_EQ(layout.KeySize(), 68);
  std::string longWord(70, 'q');
  std::vector<std::string_view> words = {
      "Word", "WORD", "the", longWord, std::string_view(longWord).substr(0, 65), "zebra"};
  auto keys = BuildTextKeys(layout, 0x0102, words, {"THE"}, -1);
  // "Word"/"WORD" and the two long words (equal after the 60-byte cut) give
  // one key each; the stop word none.
  ASSERT_EQ(keys.size(), 3u);
  const std::vector<uint8_t>& q = keys[0];
  EXPECT_EQ(Hex(q.data(), 3), "010102");
  EXPECT_EQ(std::string(q.begin() + 3, q.begin() + 63), std::string(60, 'Q'));
  EXPECT_EQ(q[63], 0);
  EXPECT_EQ(Hex(q.data() + 64, 4), "7FFFFFFF");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[1].data() + 3)), "WORD");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[2].data() + 3)), "ZEBRA");
  // Keys order by field, then word, then record identifier.
  std::vector<uint8_t> other(68);
  layout.BuildTextKey(0x0102, "word", 5, other.data());
  EXPECT_EQ(layout.Compare(keys[1].data(), other.data(), 68), -1);
  EXPECT_EQ(layout.Compare(keys[1].data(), other.data(), 64), 0);
  EXPECT_EQ(layout.Compare(keys[2].data(), other.data(), 64), 1);
}

}  // namespace
}  // namespace cairn
