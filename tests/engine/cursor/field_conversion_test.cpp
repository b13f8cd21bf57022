#include "engine/cursor/field_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "platform/system.h"
#include "tests/engine/storage/field_fixture.h"

namespace cairn {
namespace {

using test::TFieldSpec;

TFieldDefinition Field(const TFieldSpec& spec) {
  return test::LayOutFields({spec})[0];
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The stored bytes of a value given as text (bytes fields: the bytes).
std::vector<uint8_t> Encode(const TFieldDefinition& f, const std::string& text) {
  std::vector<uint8_t> v(f.DataSize, 0);
  int32_t number = 0;
  double real = 0;
  int64_t integer = 0;
  bool flag = false;
  switch (f.DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      std::memcpy(v.data(), text.data(), std::min(text.size(), v.size()));
      break;
    case dtDate:
      EXPECT_TRUE(TextToDate(text, number)) << text;
      StoreLE<int32_t>(v.data(), number);
      break;
    case dtTime:
      EXPECT_TRUE(TextToTime(text, number)) << text;
      StoreLE<int32_t>(v.data(), number);
      break;
    case dtTimestamp:
      EXPECT_TRUE(TextToTimestamp(text, real)) << text;
      StoreLE<double>(v.data(), real);
      break;
    case dtBoolean:
      EXPECT_TRUE(TextToBoolean(text, flag)) << text;
      StoreLE<uint16_t>(v.data(), flag ? 1 : 0);
      break;
    case dtFloat:
      EXPECT_TRUE(TextToFloat(text, real)) << text;
      StoreLE<double>(v.data(), real);
      break;
    case dtBCD:
      EXPECT_TRUE(TextToCurrency(text, integer) && CurrencyToBcd(integer, f.DataDecimals, v.data()))
          << text;
      break;
    default:
      EXPECT_TRUE(TextToInteger(text, INT64_MIN, INT64_MAX, integer)) << text;
      std::memcpy(v.data(), &integer, v.size());  // little-endian, low-order bytes
      break;
  }
  return v;
}

// A converted value as text: canonical, or hexadecimal for bytes.
std::string Decode(const TFieldDefinition& f, const std::vector<uint8_t>& v) {
  int64_t currency = 0;
  switch (f.DataType) {
    case dtString:
      return reinterpret_cast<const char*>(v.data());
    case dtBytes:
    case dtVarBytes:
      return Hex(v.data(), v.size());
    case dtDate:
      return DateToText(LoadLE<int32_t>(v.data()));
    case dtTime:
      return TimeToText(LoadLE<int32_t>(v.data()));
    case dtTimestamp:
      return TimestampToText(LoadLE<double>(v.data()));
    case dtBoolean:
      return BooleanToText(LoadLE<uint16_t>(v.data()) != 0);
    case dtFloat:
      return FloatToText(LoadLE<double>(v.data()));
    case dtBCD:
      EXPECT_TRUE(BcdToCurrency(v.data(), currency));
      return CurrencyToText(currency, f.DataDecimals);
    case dtSmallInt:
      return std::to_string(LoadLE<int16_t>(v.data()));
    case dtInteger:
      return std::to_string(LoadLE<int32_t>(v.data()));
    case dtWord:
      return std::to_string(LoadLE<uint16_t>(v.data()));
    default:
      return std::to_string(LoadLE<int64_t>(v.data()));
  }
}

constexpr const char* kLost = "(lost)";

struct TCase {
  TFieldSpec From;
  std::string Value;
  TFieldSpec To;
  std::string Expected;  // kLost: the value does not convert
};

const TFieldSpec kSmallInt{"F", dtSmallInt};
const TFieldSpec kInteger{"F", dtInteger};
const TFieldSpec kWord{"F", dtWord};
const TFieldSpec kLargeInt{"F", dtLargeInt};
const TFieldSpec kFloat{"F", dtFloat};
const TFieldSpec kBoolean{"F", dtBoolean};
const TFieldSpec kDate{"F", dtDate};
const TFieldSpec kTime{"F", dtTime};
const TFieldSpec kTimestamp{"F", dtTimestamp};
TFieldSpec String(uint16_t length) {
  return {"F", dtString, length};
}
TFieldSpec Bytes(uint16_t length) {
  return {"F", dtBytes, length};
}
TFieldSpec Decimal(uint8_t scale) {
  return {"F", dtBCD, 0, stNone, scale};
}

TEST(FieldConversion, ConvertsBetweenTypesSizesAndScales) {
  const std::vector<TCase> cases = {
      // Strings of another length: cut on a character boundary, the zero
      // inside the field ("é" is two bytes).
      {String(20), "héllo", String(3), "hé"},
      {String(20), "héllo", String(2), "h"},
      {String(5), "abc", String(40), "abc"},
      // Bytes of another size: as far as both reach, the rest zero.
      {Bytes(6), "ABCDEF", Bytes(3), "414243"},
      {Bytes(2), "AB", Bytes(4), "41420000"},
      {Bytes(2), "AB", kLargeInt, "16961"},  // 0x4241: nothing read past the value
      {Bytes(4), "abcd", String(3), "abc"},
      {String(10), "abcdef", Bytes(3), "616263"},
      {kInteger, "258", Bytes(2), "0201"},
      // A decimal at another scale is written again, never reread at it.
      {Decimal(2), "12.34", Decimal(4), "12.3400"},
      {Decimal(2), "12.34", Decimal(1), "12.3"},
      {Decimal(2), "-0.05", Decimal(1), "0.0"},
      {Decimal(2), "922337203685477.58", Decimal(20), kLost},
      // Texts.
      {String(10), "12", kInteger, "12"},
      {String(10), "abc", kInteger, kLost},
      {String(10), "70000", kSmallInt, kLost},
      {String(10), "-1", kWord, kLost},
      {String(30), "-9000000000", kLargeInt, "-9000000000"},
      {String(10), "2.5", kFloat, "2.5"},
      {String(10), "1.255", Decimal(2), "1.25"},
      {String(10), "TRUE", kBoolean, "True"},
      {String(10), "false", kBoolean, "False"},
      {String(10), "yes", kBoolean, kLost},
      {String(12), "2024-02-29", kDate, "2024-02-29"},
      {String(12), "2023-02-29", kDate, kLost},
      {String(12), "1:30 PM", kTime, "13:30"},
      {String(30), "2024-02-29 13:05:07.5", kTimestamp, "2024-02-29 13:05:07.5"},
      {String(30), "2024-02-29", kTimestamp, "2024-02-29 00:00"},
      // Values to text, which must fit.
      {kDate, "2024-02-29", String(10), "2024-02-29"},
      {kDate, "2024-02-29", String(5), kLost},
      {kTime, "08:05:03", String(10), "08:05:03"},
      {kBoolean, "True", String(5), "True"},
      {kFloat, "0.1", String(5), "0.1"},
      {Decimal(2), "12.5", String(10), "12.50"},
      {kLargeInt, "-123456", String(10), "-123456"},
      // Dates and times.
      {kDate, "2024-02-29", kTimestamp, "2024-02-29 00:00"},
      {kTimestamp, "2024-02-29 13:05", kDate, "2024-02-29"},
      {kTimestamp, "2024-02-29 13:05", kTime, "13:05"},
      {kDate, "2024-02-29", kTime, kLost},
      {kDate, "2024-02-29", kInteger, kLost},
      // Numbers: a narrower type takes only what it can hold.
      {kInteger, "70000", kSmallInt, kLost},
      {kInteger, "123", kSmallInt, "123"},
      {kSmallInt, "-5", kWord, kLost},
      {kWord, "65535", kSmallInt, kLost},
      {kWord, "65535", kInteger, "65535"},
      {kLargeInt, "1099511627776", kInteger, kLost},
      {kInteger, "-7", kLargeInt, "-7"},
      {kInteger, "7", kFloat, "7"},
      {kFloat, "3.7", kInteger, "3"},
      {kFloat, "-3.7", kInteger, "-3"},
      {kFloat, "1e20", kLargeInt, kLost},
      {kFloat, "40000", kSmallInt, kLost},
      {Decimal(2), "12.99", kInteger, "12"},
      {Decimal(2), "-12.99", kInteger, "-12"},
      {Decimal(2), "12.25", kFloat, "12.25"},
      {kInteger, "5", Decimal(2), "5.00"},
      {kFloat, "1.23456", Decimal(2), "1.23"},
      {kLargeInt, "9223372036854775807", Decimal(0), kLost},
      // Booleans.
      {kBoolean, "True", kInteger, "1"},
      {kBoolean, "False", kLargeInt, "0"},
      {kBoolean, "True", kFloat, "1"},
      {kBoolean, "True", Decimal(2), "1.00"},
      {kInteger, "0", kBoolean, "False"},
      {kFloat, "0.5", kBoolean, "True"},
      {Decimal(2), "0.01", kBoolean, "True"},
      {kBoolean, "True", kDate, kLost},
  };
  for (const TCase& c : cases) {
    const TFieldDefinition from = Field(c.From);
    const TFieldDefinition to = Field(c.To);
    const std::vector<uint8_t> value = Encode(from, c.Value);
    std::vector<uint8_t> result;
    const bool converted = ConvertFieldValue(from, value.data(), to, result);
    const std::string shown = "type " + std::to_string(from.DataType) + " '" + c.Value +
                              "' to type " + std::to_string(to.DataType);
    ASSERT_EQ(result.size(), to.DataSize) << shown;
    if (c.Expected == kLost) {
      EXPECT_FALSE(converted) << shown;
      EXPECT_EQ(result, std::vector<uint8_t>(to.DataSize, 0)) << shown;
    } else {
      EXPECT_TRUE(converted) << shown;
      EXPECT_EQ(Decode(to, result), c.Expected) << shown;
    }
  }
}

TEST(FieldConversion, TimeBecomesTodayAtThatTime) {
  const TFieldDefinition from = Field(kTime);
  const TFieldDefinition to = Field(kTimestamp);
  std::vector<uint8_t> result;
  ASSERT_TRUE(ConvertFieldValue(from, Encode(from, "08:30").data(), to, result));
  const TLocalDateTime now = LocalDateTime();
  const std::string today = DateToText(EncodeDate(now.Year, now.Month, now.Day));
  EXPECT_EQ(Decode(to, result), today + " 08:30");
}

TEST(FieldConversion, BlobsDoNotConvert) {
  const TFieldDefinition memo = Field({"F", dtBlob, 0, stMemo});
  const TFieldDefinition text = Field(String(10));
  std::vector<uint8_t> result;
  EXPECT_FALSE(ConvertFieldValue(text, Encode(text, "abc").data(), memo, result));
  EXPECT_FALSE(ConvertFieldValue(memo, std::vector<uint8_t>(8, 0).data(), text, result));
}

}  // namespace
}  // namespace cairn
