// Conversion of stored values between field types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "engine/storage/field_conversion.h"
#include "engine/storage/field_value.h"
#include "platform/value_text.h"
#include "tests/engine/storage/field_fixture.h"

namespace cairn::test {
namespace {

const TFieldDefinitions kFields = LayOutFields({{"S", dtString, 20},
                                                {"S2", dtString, 2},
                                                {"I16", dtSmallInt},
                                                {"I32", dtInteger},
                                                {"W", dtWord},
                                                {"I64", dtLargeInt},
                                                {"F", dtFloat},
                                                {"D2", dtBCD, 0, 0, 2},
                                                {"D0", dtBCD, 0, 0, 0},
                                                {"B", dtBoolean},
                                                {"DT", dtDate},
                                                {"TS", dtTimestamp},
                                                {"BY", dtBytes, 2},
                                                {"M", dtBlob}});

const TFieldDefinition& F(const std::string& name) {
  for (const TFieldDefinition& f : kFields)
    if (f.FieldName == name) return f;
  throw std::logic_error(name);
}

// The value of a text in a field (through the string field), converted to
// another field and written back as text through the string field.
std::string Through(const std::string& from, const std::string& text, const std::string& to) {
  std::vector<uint8_t> s(F("S").DataSize), a(F(from).DataSize), b(F(to).DataSize),
      back(F("S").DataSize);
  std::copy(text.begin(), text.end(), s.begin());
  if (from != "S" && !ConvertFieldValue(F("S"), s.data(), F(from), a.data())) return "bad text";
  if (from == "S") a = s;
  if (!ConvertFieldValue(F(from), a.data(), F(to), b.data())) return "fails";
  if (to == "S") return reinterpret_cast<const char*>(b.data());
  if (!ConvertFieldValue(F(to), b.data(), F("S"), back.data())) return "no text";
  return reinterpret_cast<const char*>(back.data());
}

TEST(FieldConversion, ValuesChangeTypeOrFailNeverKeepingLowBits) {
  struct TCase {
    const char* From;
    const char* Text;
    const char* To;
    const char* Result;
  } cases[] = {
      {"S", "-300", "I16", "-300"},
      {"S", "40000", "I16", "fails"},
      {"I32", "70000", "I16", "fails"},
      {"I32", "70000", "W", "fails"},
      {"I32", "-1", "W", "fails"},
      {"I32", "65535", "W", "65535"},
      {"F", "2.9", "I32", "2"},
      {"F", "-2.9", "I16", "-2"},
      {"F", "1e300", "I64", "fails"},
      {"D2", "12.34", "I32", "12"},
      {"D2", "12.34", "F", "12.34"},
      {"D2", "12.34", "D0", "12"},
      {"I16", "7", "D2", "7.00"},
      {"I16", "0", "B", "False"},
      {"F", "0.5", "B", "True"},
      {"B", "True", "I64", "1"},
      {"S", "abc", "I32", "fails"},
      {"S", "TRUE", "B", "True"},
      {"S", "abcdef", "S2", "ab"},
      {"S", "héllo", "S2", "h"},
      {"DT", "2024-02-29", "TS", "2024-02-29 00:00"},
      {"TS", "2024-02-29 10:00", "DT", "2024-02-29"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Through(c.From, c.Text, c.To), c.Result) << c.From << " " << c.Text << " " << c.To;
  uint8_t value[16] = {1, 2};
  uint8_t out[16];
  EXPECT_FALSE(ConvertFieldValue(F("BY"), value, F("M"), out));
  EXPECT_FALSE(ConvertFieldValue(F("M"), value, F("BY"), out));
  ASSERT_TRUE(ConvertFieldValue(F("BY"), value, F("I16"), out));
  EXPECT_EQ(LoadLE<int16_t>(out), 0x0201);
  ASSERT_TRUE(ConvertFieldValue(F("I64"), value, F("BY"), out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
}

}  // namespace
}  // namespace cairn::test
