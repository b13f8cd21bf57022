#include "engine/storage/field_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value_text.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/storage/field_fixture.h"

namespace cairn {
namespace {

std::vector<uint8_t> Bcd(int64_t value, uint8_t decimals) {
  std::vector<uint8_t> out(kBcdSize);
  EXPECT_TRUE(CurrencyToBcd(value, decimals, out.data()));
  return out;
}

TEST(FieldValueTest, BcdLayoutIsRightAlignedOnTheDecimalPoint) {
  // -123.45 with two decimals: positions 27..31 hold 1 2 3 4 5.
  auto b = Bcd(-1234500, 2);
  std::vector<uint8_t> expected(kBcdSize, 0);
  expected[0] = 32;
  expected[1] = 2 | 0x80;
  expected[2 + 13] = 0x01;  // positions 26, 27
  expected[2 + 14] = 0x23;  // positions 28, 29
  expected[2 + 15] = 0x45;  // positions 30, 31
  EXPECT_EQ(b, expected);

  // Zero, also a negative amount that truncates to zero: sign clear.
  std::vector<uint8_t> zero(kBcdSize, 0);
  zero[0] = 32;
  zero[1] = 1;
  EXPECT_EQ(Bcd(0, 1), zero);
  EXPECT_EQ(Bcd(-99, 1), zero);  // -0.0099 keeps one decimal: -0.0
}

TEST(FieldValueTest, BcdRoundTripsAndTruncatesOnStore) {
  struct Case {
    int64_t value;
    uint8_t decimals;
    int64_t readBack;
  } cases[] = {
      {12345678, 4, 12345678},  // 1234.5678
      {12345678, 2, 12345600},  // digits beyond the scale are dropped
      {-12345678, 0, -12340000},
      {19999, 3, 19990},
      {std::numeric_limits<int64_t>::max(), 4, std::numeric_limits<int64_t>::max()},
      {std::numeric_limits<int64_t>::min(), 4, std::numeric_limits<int64_t>::min()},
      {7, 10, 7},  // places beyond the fourth are 0
      {-50000, 20, -50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto b = Bcd(c.value, c.decimals);
    EXPECT_EQ(b[1] & 0x3F, c.decimals);
    int64_t back = 0;
    ASSERT_TRUE(BcdToCurrency(b.data(), back));
    EXPECT_EQ(back, c.readBack);
  }
  // An integer part that does not fit the positions is refused.
  uint8_t out[kBcdSize];
  EXPECT_FALSE(CurrencyToBcd(100 * kCurrencyScale, 31, out));
  EXPECT_TRUE(CurrencyToBcd(9 * kCurrencyScale, 31, out));
}

TEST(FieldValueTest, BcdReadRoundsBeyondTheFourthPlace) {
  // 0.12345, 0.123451, 0.12346 and -0.123451 with eight decimals.
  auto make = [](std::vector<int> fraction, bool negative) {
    std::vector<uint8_t> b(kBcdSize, 0);
    b[0] = 32;
    b[1] = static_cast<uint8_t>(8 | (negative ? 0x80 : 0));
    for (size_t i = 0; i < fraction.size(); ++i) {
      int position = 24 + static_cast<int>(i);  // units digit at 31 - 8 = 23
      uint8_t& byte = b[2 + position / 2];
      byte = static_cast<uint8_t>(position % 2 == 0 ? byte | fraction[i] << 4 : byte | fraction[i]);
    }
    return b;
  };
  struct Case {
    std::vector<int> fraction;
    bool negative;
    int64_t value;
  } cases[] = {
      {{1, 2, 3, 4, 5}, false, 1234},          {{1, 2, 3, 4, 5, 1}, false, 1235},
      {{1, 2, 3, 4, 6}, false, 1235},          {{1, 2, 3, 4, 5, 1}, true, -1235},
      {{1, 2, 3, 4, 4, 9, 9, 9}, false, 1234}, {{9, 9, 9, 9, 9}, false, 10000},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    ASSERT_TRUE(BcdToCurrency(make(c.fraction, c.negative).data(), v));
    EXPECT_EQ(v, c.value);
  }
  auto bad = make({1}, false);
  bad[10] = 0xA0;  // not a digit
  int64_t v;
  EXPECT_FALSE(BcdToCurrency(bad.data(), v));
  std::vector<uint8_t> huge(kBcdSize, 0x99);
  huge[0] = 32;
  huge[1] = 0;
  EXPECT_FALSE(BcdToCurrency(huge.data(), v));
}

TEST(FieldValueTest, ValueTextValidityPerType) {
  struct Case {
    uint8_t type;
    const char* text;
    bool valid;
  } cases[] = {
      {dtString, "anything", true},
      {dtBytes, "x", true},
      {dtDate, "current_date", true},
      {dtDate, "1850-01-01", true},
      {dtDate, "1850-13-01", false},
      {dtBlob, "x", false},
      {dtBlob, "", true},
      {dtBoolean, "true", true},
      {dtBoolean, "yes", false},
      {dtSmallInt, "-32768", true},
      {dtSmallInt, "32768", false},
      {dtInteger, "2147483647", true},
      {dtInteger, "2147483648", false},
      {dtWord, "65535", true},
      {dtWord, "-1", false},
      {dtLargeInt, "-9223372036854775808", true},
      {dtLargeInt, "1.5", false},
      {dtFloat, "-1.5e3", true},
      {dtFloat, "1,5", false},
      {dtBCD, "123.456789", true},
      {dtBCD, "12a", false},
      {dtTime, "CURRENT_TIME", true},
      {dtTime, "25:00", false},
      {dtTimestamp, "Current_Date", true},
      {dtTimestamp, "CURRENT_TIME", true},
      {dtTimestamp, "2020-01-01 10:00:00.5", true},
      {dtTimestamp, "soon", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidValueText(c.type, c.text), c.valid) << int(c.type) << " " << c.text;
  }
}

// A record with one field of each kind, as the type table lays them out.
struct TValueRecord {
  TFieldDefinitions fields;
  std::vector<uint8_t> record;

  TValueRecord()
      : fields(test::LayOutFields({{"S", dtString, 10},
                                   {"F", dtString, 6, stFixedChar},
                                   {"D", dtDate},
                                   {"M", dtBlob, 0, stMemo},
                                   {"B", dtBoolean},
                                   {"SI", dtSmallInt},
                                   {"I", dtInteger},
                                   {"FL", dtFloat},
                                   {"BCD", dtBCD},
                                   {"BY", dtBytes, 5},
                                   {"T", dtTime},
                                   {"TS", dtTimestamp},
                                   {"W", dtWord},
                                   {"VB", dtVarBytes, 7},
                                   {"LI", dtLargeInt},
                                   {"WS", dtString, 4, stWideChar}})),
        record(RecordLengthFor(fields), 0) {}
  const TFieldDefinition& Field(uint8_t type, uint8_t subType = 0) const {
    for (const auto& f : fields)
      if (f.DataType == type && f.SubType == subType) return f;
    throw std::logic_error("no such field");
  }
};

TEST(FieldValueTest, EveryTypeRoundTripsThroughARecord) {
  TValueRecord r;
  auto put = [&](const TFieldDefinition& f, const void* value) {
    PutFieldValue(f, r.record.data(), static_cast<const uint8_t*>(value));
  };
  auto roundTrip = [&](const TFieldDefinition& f, const std::vector<uint8_t>& value) {
    SCOPED_TRACE(int(f.DataType));
    put(f, value.data());
    std::vector<uint8_t> back(f.DataSize);
    EXPECT_TRUE(GetFieldValue(f, r.record.data(), back.data()));
    EXPECT_EQ(back, value);
    EXPECT_EQ(r.record[f.Offset], 1);
  };
  auto le = [](auto v) {
    std::vector<uint8_t> b(sizeof v);
    StoreLE(b.data(), v);
    return b;
  };
  roundTrip(r.Field(dtDate), le(EncodeDate(1492, 10, 12)));
  roundTrip(r.Field(dtSmallInt), le(int16_t{-12345}));
  roundTrip(r.Field(dtInteger), le(int32_t{-2000000000}));
  roundTrip(r.Field(dtFloat), le(3.25));
  roundTrip(r.Field(dtBCD), Bcd(-987654321, 4));
  roundTrip(r.Field(dtBytes), {1, 0, 2, 0, 3});
  roundTrip(r.Field(dtTime), le(EncodeTime(23, 59, 59, 999)));
  roundTrip(r.Field(dtTimestamp), le(EncodeTimestamp(EncodeDate(1600, 1, 1), 1)));
  roundTrip(r.Field(dtWord), le(uint16_t{65535}));
  roundTrip(r.Field(dtVarBytes), {3, 0, 0, 'a', 'b', 'c', 0});
  roundTrip(r.Field(dtLargeInt), le(std::numeric_limits<int64_t>::min()));
  roundTrip(r.Field(dtBoolean), le(uint16_t{1}));

  // Booleans are stored as 0 or 1.
  put(r.Field(dtBoolean), le(uint16_t{7}).data());
  EXPECT_EQ(LoadLE<uint16_t>(&r.record[r.Field(dtBoolean).Offset + 1]), 1);
  put(r.Field(dtBoolean), le(uint16_t{0}).data());
  EXPECT_EQ(LoadLE<uint16_t>(&r.record[r.Field(dtBoolean).Offset + 1]), 0);
  EXPECT_EQ(r.record[r.Field(dtBoolean).Offset], 1);

  // No value: blank with zero bytes.
  const auto& integer = r.Field(dtInteger);
  put(integer, nullptr);
  int32_t v = 5;
  EXPECT_FALSE(GetFieldValue(integer, r.record.data(), reinterpret_cast<uint8_t*>(&v)));
  EXPECT_EQ(v, 0);
}

TEST(FieldValueTest, StringsAreTrimmedCutAndCaseMapped) {
  TValueRecord r;
  auto store = [&](const TFieldDefinition& f, const char* text) {
    PutFieldValue(f, r.record.data(), reinterpret_cast<const uint8_t*>(text));
    std::vector<char> out(f.DataSize + 1, 0);
    bool has = GetFieldValue(f, r.record.data(), reinterpret_cast<uint8_t*>(out.data()));
    return std::make_pair(has, std::string(out.data()));
  };
  TFieldDefinition var = r.Field(dtString), fixed = r.Field(dtString, stFixedChar);
  EXPECT_EQ(store(var, "abc   "), std::make_pair(true, std::string("abc")));
  EXPECT_EQ(store(fixed, "abc   "), std::make_pair(true, std::string("abc   ")));
  EXPECT_EQ(store(var, ""), std::make_pair(false, std::string()));
  EXPECT_EQ(store(var, "    "), std::make_pair(false, std::string()));
  EXPECT_EQ(store(var, "0123456789ABCDEF"), std::make_pair(true, std::string("0123456789")));
  // The cut never splits a character: "ä" is two bytes at positions 9 and 10.
  EXPECT_EQ(store(var, "012345678\xC3\xA4"), std::make_pair(true, std::string("012345678")));
  // The bytes after the terminator are zero, whatever was stored before.
  store(var, "0123456789");
  store(var, "ab");
  for (size_t i = 3; i <= var.DataSize; ++i) EXPECT_EQ(r.record[var.Offset + i], 0) << i;
  var.CharCase = fcUpperCase;
  EXPECT_EQ(store(var, "MiXed"), std::make_pair(true, std::string("MIXED")));
  var.CharCase = fcLowerCase;
  EXPECT_EQ(store(var, "MiXed"), std::make_pair(true, std::string("mixed")));
  // Wide strings hold up to 2 x Length bytes.
  EXPECT_EQ(store(r.Field(dtString, stWideChar), "abcdefghij"),
            std::make_pair(true, std::string("abcdefgh")));
}

TEST(FieldValueTest, BlobReferencesAndSystemFields) {
  TValueRecord r;
  const auto& blob = r.Field(dtBlob, stMemo);
  uint8_t* rec = r.record.data();
  uint8_t ref[4];
  StoreLE<int32_t>(ref, 17);
  PutFieldValue(blob, rec, ref);
  EXPECT_EQ(rec[blob.Offset], 0) << "a block number leaves the indicator alone";
  PutBlobSignature(blob, rec, 99);
  rec[blob.Offset] = 1;
  PutFieldValue(blob, rec, nullptr);  // blank keeps the chain reference
  EXPECT_EQ(rec[blob.Offset], 0);
  EXPECT_EQ(GetBlobBlockNumber(blob, rec), 17);
  EXPECT_EQ(GetBlobSignature(blob, rec), 99);
  StoreLE<int32_t>(ref, -3);  // a blob handle
  PutFieldValue(blob, rec, ref, /*blobEmpty=*/false);
  EXPECT_EQ(rec[blob.Offset], 1);
  PutFieldValue(blob, rec, ref, /*blobEmpty=*/true);
  EXPECT_EQ(rec[blob.Offset], 0);
  uint8_t four[8] = {};
  GetFieldValue(blob, rec, four);
  EXPECT_EQ(LoadLE<int32_t>(four), -3);
  EXPECT_EQ(LoadLE<int32_t>(four + 4), 0) << "only the block number is copied";

  auto id = RecordIDFieldDefinition();
  PutRecordID(rec, 4242);
  int32_t value = 0;
  EXPECT_TRUE(GetFieldValue(id, rec, reinterpret_cast<uint8_t*>(&value)));
  EXPECT_EQ(value, 4242);
  StoreLE<int32_t>(ref, 1);
  PutFieldValue(id, rec, ref);
  EXPECT_EQ(GetRecordID(rec), 4242) << "system fields are never written";
}

}  // namespace
}  // namespace cairn
