#include "platform/value_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace cairn {
namespace {

TEST(ValueText, DateDayNumbersIncludingDatesBefore1900) {
  struct Case {
    int y, m, d;
    int32_t day;
  } cases[] = {
      {1, 1, 1, 1},           {1, 12, 31, 365},        {4, 3, 1, 1156},
      {1600, 2, 29, 584082},  {1899, 12, 30, 693594},  {1899, 12, 31, 693595},
      {1900, 1, 1, 693596},   {1900, 3, 1, 693655},    {2000, 2, 29, 730179},
      {2024, 12, 24, 739244}, {9999, 12, 31, 3652059},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DateToText(c.day));
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day);
    int y, m, d;
    DecodeDate(c.day, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Every day of the first 2500 years decodes back to itself.
  for (int32_t day = 1; day < 913000; ++day) {
    int y, m, d;
    DecodeDate(day, y, m, d);
    ASSERT_TRUE(IsValidDate(y, m, d)) << day;
    ASSERT_EQ(EncodeDate(y, m, d), day);
  }
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
}

TEST(ValueText, TimesAndTimestamps) {
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999);
  int h, n, s, z;
  DecodeTime(45296789, h, n, s, z);
  EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{12, 34, 56, 789}));

  // A timestamp counts milliseconds from the start of day number 0.
  int32_t day = EncodeDate(1850, 7, 4), ms = EncodeTime(6, 30, 0, 5);
  double ts = EncodeTimestamp(day, ms);
  EXPECT_EQ(ts, static_cast<double>(day) * 86400000.0 + ms);
  int32_t day2, ms2;
  ASSERT_TRUE(DecodeTimestamp(ts, day2, ms2));
  EXPECT_EQ(day2, day);
  EXPECT_EQ(ms2, ms);
  EXPECT_FALSE(DecodeTimestamp(-1, day2, ms2));
  EXPECT_FALSE(DecodeTimestamp(std::numeric_limits<double>::quiet_NaN(), day2, ms2));
  EXPECT_FALSE(DecodeTimestamp(1e300, day2, ms2));
}

TEST(ValueText, CanonicalTextsRoundTrip) {
  EXPECT_EQ(DateToText(EncodeDate(812, 3, 7)), "0812-03-07");
  EXPECT_EQ(TimeToText(EncodeTime(9, 5, 0, 0)), "09:05");
  EXPECT_EQ(TimeToText(EncodeTime(9, 5, 7, 0)), "09:05:07");
  EXPECT_EQ(TimeToText(EncodeTime(9, 5, 0, 30)), "09:05:00.30");
  EXPECT_EQ(TimestampToText(EncodeTimestamp(EncodeDate(1776, 7, 4), EncodeTime(13, 0, 1, 0))),
            "1776-07-04 13:00:01");
  EXPECT_EQ(CurrencyToText(-1234500, 2), "-123.45");
  EXPECT_EQ(CurrencyToText(5, 6), "0.000500");
  EXPECT_EQ(CurrencyToText(1234567, 0), "123");

  int32_t d, t;
  ASSERT_TRUE(TextToDate("1066-10-14", d));
  EXPECT_EQ(d, EncodeDate(1066, 10, 14));
  ASSERT_TRUE(TextToTime("12:15 AM", t));
  EXPECT_EQ(t, EncodeTime(0, 15, 0, 0));
  ASSERT_TRUE(TextToTime("1:02:03.4 pm", t));
  EXPECT_EQ(t, EncodeTime(13, 2, 3, 4));
  double ts;
  ASSERT_TRUE(TextToTimestamp("1899-12-30 06:00", ts));
  EXPECT_EQ(ts, EncodeTimestamp(kDateDelta, EncodeTime(6, 0, 0, 0)));
  ASSERT_TRUE(TextToTimestamp("06:00", ts));  // a time alone stands on day 0
  EXPECT_EQ(ts, EncodeTimestamp(kDateDelta, EncodeTime(6, 0, 0, 0)));
  ASSERT_TRUE(TextToTimestamp("2001-02-03", ts));
  EXPECT_EQ(ts, EncodeTimestamp(EncodeDate(2001, 2, 3), 0));
  int64_t c;
  ASSERT_TRUE(TextToCurrency("-12.34565", c));
  EXPECT_EQ(c, -123457);
  ASSERT_TRUE(TextToCurrency("7", c));
  EXPECT_EQ(c, 70000);

  for (const char* bad : {"2001-02-30", "2001-2", "12:60", "13:00 PM", "1.2.3", "", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TextToDate(bad, d) && TextToTime(bad, t));
    EXPECT_FALSE(TextToCurrency(bad, c) && TextToTimestamp(bad, ts));
  }
}

}  // namespace
}  // namespace cairn
