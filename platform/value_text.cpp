#include "platform/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace cairn {
namespace {

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

// Day number of 31 December 9999.
constexpr int32_t kMaxDayNumber = 3652059;

// Reads an unsigned decimal number of 1 to maxDigits digits at text[pos].
bool ReadNumber(std::string_view text, size_t& pos, size_t maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  return pos > start;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::string Padded(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

int32_t EncodeDate(int year, int month, int day) {
  int32_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  int32_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + days;
}

void DecodeDate(int32_t dayNumber, int& year, int& month, int& day) {
  int32_t d = dayNumber - 1;  // days since 1 January of year 1
  int32_t y = 1;
  y += 400 * (d / kDaysPer400Years);
  d %= kDaysPer400Years;
  int32_t centuries = d / kDaysPer100Years;
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  y += 100 * centuries;
  d -= centuries * kDaysPer100Years;
  y += 4 * (d / kDaysPer4Years);
  d %= kDaysPer4Years;
  int32_t years = d / 365;
  if (years == 4) years = 3;  // the last day of a leap cycle
  y += years;
  d -= years * 365;
  year = y;
  month = 1;
  while (d >= DaysInMonth(year, month)) d -= DaysInMonth(year, month++);
  day = d + 1;
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

int32_t EncodeTime(int hour, int minute, int second, int millisecond) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
}

void DecodeTime(int32_t milliseconds, int& hour, int& minute, int& second, int& millisecond) {
  millisecond = milliseconds % 1000;
  second = milliseconds / 1000 % 60;
  minute = milliseconds / 60000 % 60;
  hour = milliseconds / 3600000;
}

double EncodeTimestamp(int32_t dayNumber, int32_t milliseconds) {
  return static_cast<double>(dayNumber) * kMillisecondsPerDay + milliseconds;
}

bool DecodeTimestamp(double timestamp, int32_t& dayNumber, int32_t& milliseconds) {
  if (!(timestamp >= 0) || timestamp >= (kMaxDayNumber + 1.0) * kMillisecondsPerDay) return false;
  auto total = static_cast<int64_t>(std::floor(timestamp));
  dayNumber = static_cast<int32_t>(total / kMillisecondsPerDay);
  milliseconds = static_cast<int32_t>(total % kMillisecondsPerDay);
  return true;
}

std::string DateToText(int32_t dayNumber) {
  int y, m, d;
  DecodeDate(dayNumber, y, m, d);
  return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

bool TextToDate(std::string_view text, int32_t& dayNumber) {
  text = Trim(text);
  size_t pos = 0;
  int y, m, d;
  if (!ReadNumber(text, pos, 4, y) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, m) ||
      !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, d) || pos != text.size() ||
      !IsValidDate(y, m, d))
    return false;
  dayNumber = EncodeDate(y, m, d);
  return true;
}

std::string TimeToText(int32_t milliseconds) {
  int h, n, s, z;
  DecodeTime(milliseconds, h, n, s, z);
  // Appended piece by piece: GCC 12 misreads "literal" + string at -O3
  // (a false -Wrestrict).
  std::string out = Padded(h, 2);
  out += ':';
  out += Padded(n, 2);
  if (s != 0 || z != 0) {
    out += ':';
    out += Padded(s, 2);
  }
  if (z != 0) {
    out += '.';
    out += std::to_string(z);
  }
  return out;
}

bool TextToTime(std::string_view text, int32_t& milliseconds) {
  text = Trim(text);
  size_t pos = 0;
  int h, n, s = 0, z = 0;
  if (!ReadNumber(text, pos, 2, h) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, n))
    return false;
  if (Expect(text, pos, ':')) {
    if (!ReadNumber(text, pos, 2, s)) return false;
    if (Expect(text, pos, '.') && !ReadNumber(text, pos, 3, z)) return false;
  }
  std::string_view marker = Trim(text.substr(pos));
  if (!marker.empty()) {
    bool pm = SameText(marker, "PM");
    if ((!pm && !SameText(marker, "AM")) || h < 1 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (!IsValidTime(h, n, s, z)) return false;
  milliseconds = EncodeTime(h, n, s, z);
  return true;
}

std::string TimestampToText(double timestamp) {
  int32_t day, ms;
  if (!DecodeTimestamp(timestamp, day, ms)) return std::string();
  return DateToText(day) + " " + TimeToText(ms);
}

bool TextToTimestamp(std::string_view text, double& timestamp) {
  text = Trim(text);
  int32_t day = kDateDelta, ms = 0;
  size_t blank = text.find(' ');
  if (blank != std::string_view::npos && text.find(':') > blank) {
    if (!TextToDate(text.substr(0, blank), day) || !TextToTime(text.substr(blank + 1), ms))
      return false;
  } else if (text.find(':') != std::string_view::npos) {
    if (!TextToTime(text, ms)) return false;
  } else if (!TextToDate(text, day)) {
    return false;
  }
  timestamp = EncodeTimestamp(day, ms);
  return true;
}

std::string BooleanToText(bool value) {
  return value ? "True" : "False";
}

bool TextToBoolean(std::string_view text, bool& value) {
  text = Trim(text);
  if (SameText(text, "True")) {
    value = true;
  } else if (SameText(text, "False")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool TextToInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < minimum ||
      v > maximum)
    return false;
  value = v;
  return true;
}

std::string FloatToText(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

bool TextToFloat(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool TextToCurrency(std::string_view text, int64_t& value) {
  text = Trim(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  uint64_t magnitude = 0;
  int fractionDigits = 0, digits = 0, roundDigit = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++digits;
    if (point && fractionDigits >= 4) {
      if (fractionDigits++ == 4) roundDigit = c - '0';
      continue;
    }
    if (point) ++fractionDigits;
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(c - '0'), &magnitude))
      return false;
  }
  if (digits == 0) return false;
  for (int i = fractionDigits; i < 4; ++i)
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude)) return false;
  if (roundDigit >= 5) ++magnitude;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string CurrencyToText(int64_t value, uint8_t decimals) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude / kCurrencyScale);
  std::string fraction = Padded(static_cast<int>(magnitude % kCurrencyScale), 4);
  if (decimals < 4) {
    fraction.resize(decimals);
  } else {
    fraction.append(decimals - 4u, '0');
  }
  std::string out = (value < 0 ? "-" : "") + digits;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

}  // namespace cairn
