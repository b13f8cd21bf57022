#include "toolkit/value.h"

#include <gtest/gtest.h>

#include "platform/value_text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

TEST(Value, KindsAndTheirTexts) {
  struct {
    TValue Value;
    TValueKind Kind;
    const char* Text;
  } cases[] = {
      {TValue(), vkNull, ""},
      {TValue(true), vkBoolean, "True"},
      {TValue(-42), vkInteger, "-42"},
      {TValue(int64_t{1} << 40), vkInteger, "1099511627776"},
      {TValue(2.5), vkFloat, "2.5"},
      {TValue(TCurrency{-1234500}), vkCurrency, "-123.45"},
      {TValue(TCurrency{70000}), vkCurrency, "7"},
      {TValue(TDateTime::FromTimestamp(EncodeTimestamp(EncodeDate(2024, 2, 29), 3600000))),
       vkDateTime, "2024-02-29 01:00"},
      {TValue("Zarn"), vkString, "Zarn"},
      {TValue::Bytes(std::string("\x01\x00", 2)), vkBytes, "\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Value.Kind(), c.Kind);
    EXPECT_EQ(c.Value.AsString().c_str(), std::string(c.Text));
  }
  EXPECT_TRUE(TValue().IsNull());
  EXPECT_EQ(TValue::Bytes("ab").AsString(), "ab");
}

TEST(Value, NumbersConvertBetweenKindsAndRoundHalfAwayFromZero) {
  EXPECT_EQ(TValue(2.5).AsInteger(), 3);
  EXPECT_EQ(TValue(-2.5).AsInteger(), -3);
  EXPECT_EQ(TValue(TCurrency{15000}).AsInteger(), 2);
  EXPECT_EQ(TValue(TCurrency{-15000}).AsInteger(), -2);
  EXPECT_EQ(TValue(TCurrency{14999}).AsInteger(), 1);
  EXPECT_EQ(TValue(3).AsCurrency(), 30000);
  EXPECT_EQ(TValue(0.12345).AsCurrency(), 1235);
  EXPECT_DOUBLE_EQ(TValue(TCurrency{12345}).AsFloat(), 1.2345);
  EXPECT_EQ(TValue(" 17 ").AsInteger(), 17);
  EXPECT_DOUBLE_EQ(TValue("1.5e3").AsFloat(), 1500);
  EXPECT_EQ(TValue("12.34567").AsCurrency(), 123457);
  EXPECT_TRUE(TValue("true").AsBoolean());
  EXPECT_FALSE(TValue(0).AsBoolean());
  EXPECT_EQ(TValue(true).AsInteger(), 1);
  TDateTime d = TValue("2001-02-03 04:05").AsDateTime();
  EXPECT_EQ(d.DayNumber(), EncodeDate(2001, 2, 3));
  EXPECT_EQ(d.TimeOfDay(), EncodeTime(4, 5, 0, 0));
  EXPECT_EQ(TDateTime::FromTime(EncodeTime(6, 0, 0, 0)).DayNumber(), kDateDelta);
}

TEST(Value, ConversionsThatCannotBeMadeRaise) {
  struct {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {"text to integer", [] { TValue("12a").AsInteger(); }, "'12a' is not a valid integer value"},
      {"huge float", [] { TValue(1e300).AsInteger(); }, "1e+300 is not a valid integer value"},
      {"text to float", [] { TValue("x").AsFloat(); }, "'x' is not a valid floating point value"},
      {"text to boolean", [] { TValue("yes").AsBoolean(); }, "'yes' is not a valid boolean value"},
      {"text to date", [] { TValue("2001-02-30").AsDateTime(); },
       "'2001-02-30' is not a valid date and time"},
      {"overflowing currency", [] { TValue(int64_t{1} << 62).AsCurrency(); },
       "4611686018427387904 is not a valid currency value"},
      {"null to integer", [] { TValue().AsInteger(); }, "Cannot convert a Null value to Integer"},
      {"number to date", [] { TValue(3).AsDateTime(); },
       "Cannot convert a Integer value to DateTime"},
      {"array to text",
       [] {
         TValue(std::vector<TValue>{1, 2}).AsString();
       },
       "Cannot convert a Array value to String"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Call();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(Value, EqualityAndLists) {
  EXPECT_EQ(TValue("a"), TValue(std::string("a")));
  EXPECT_NE(TValue("a"), TValue::Bytes("a")) << "kinds differ";
  EXPECT_NE(TValue(1), TValue(1.0));
  EXPECT_EQ(TValue(), TValue());
  TValue pair(std::vector<TValue>{"b", 2});
  EXPECT_EQ(pair, TValue(std::vector<TValue>{"b", 2}));
  EXPECT_EQ(pair.AsList().size(), 2u);
  EXPECT_EQ(TValue(5).AsList(), std::vector<TValue>{TValue(5)});
}

}  // namespace
}  // namespace cairn
