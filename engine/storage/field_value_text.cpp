#include "engine/storage/field_value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"

namespace cairn {
namespace {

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
  std::string out = Padded(h, 2) + ":" + Padded(n, 2);
  if (s != 0 || z != 0) out += ":" + Padded(s, 2);
  if (z != 0) out += "." + std::to_string(z);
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

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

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

bool IsValidValueText(uint8_t dataType, std::string_view text) {
  if (text.empty()) return true;
  int32_t day, ms;
  double d;
  int64_t i;
  bool b;
  switch (dataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      return true;
    case dtDate:
      return SameText(Trim(text), kCurrentDate) || TextToDate(text, day);
    case dtBlob:
      return false;
    case dtBoolean:
      return TextToBoolean(text, b);
    case dtSmallInt:
      return TextToInteger(text, -32768, 32767, i);
    case dtInteger:
      return TextToInteger(text, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), i);
    case dtWord:
      return TextToInteger(text, 0, 65535, i);
    case dtLargeInt:
      return TextToInteger(text, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), i);
    case dtFloat:
      return TextToFloat(text, d);
    case dtBCD:
      return TextToCurrency(text, i);
    case dtTime:
      return SameText(Trim(text), kCurrentTime) || TextToTime(text, ms);
    case dtTimestamp: {
      auto t = Trim(text);
      return SameText(t, kCurrentTimestamp) || SameText(t, kCurrentDate) ||
             SameText(t, kCurrentTime) || TextToTimestamp(text, d);
    }
    default:
      return false;
  }
}

}  // namespace cairn
