#include "engine/cursor/field_text.h"

#include <array>
#include <cstring>
#include <limits>

#include "engine/foundation/byte_order.h"
#include "engine/storage/field_value.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace cairn {
namespace {

char Lower(char c) {
  return LowerChar(c);
}

// The length of the run of the letter (either case) at picture[pos].
size_t RunLength(std::string_view picture, size_t pos) {
  const char c = Lower(picture[pos]);
  size_t end = pos;
  while (end < picture.size() && Lower(picture[end]) == c) ++end;
  return end - pos;
}

void AppendNumber(std::string& out, int value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

bool IsAmPmAt(std::string_view picture, size_t pos) {
  return pos + 4 <= picture.size() && SameText(picture.substr(pos, 4), "ampm");
}

bool HasAmPm(std::string_view picture) {
  for (size_t pos = 0; pos < picture.size(); ++pos)
    if (IsAmPmAt(picture, pos)) return true;
  return false;
}

// An unsigned decimal number of 1 to 9 digits, the whole (trimmed) text.
bool ReadPart(std::string_view text, int& value) {
  text = Trim(text);
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Splits text at any of the separators into at most `most` parts; false
// when there are more.
template <size_t N>
bool Split(std::string_view text, std::string_view separators,
           std::array<std::string_view, N>& parts, size_t& count) {
  count = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, start);
    if (count == N) return false;
    parts[count++] = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The letters of a picture (lower case) in the order of their first
// appearance, and its first other character that is not a blank.
void ScanPicture(std::string_view picture, std::string_view letters, std::string& order,
                 char& separator) {
  separator = '\0';
  for (size_t pos = 0; pos < picture.size(); ++pos) {
    const char c = Lower(picture[pos]);
    if (IsAmPmAt(picture, pos)) {
      pos += 3;
    } else if (letters.find(c) != std::string_view::npos) {
      if (order.find(c) == std::string::npos) order += c;
    } else if (c != ' ' && separator == '\0') {
      separator = picture[pos];
    }
  }
}

void RemoveMarker(std::string& text, std::string_view marker, bool& found) {
  for (size_t pos = 0; pos + marker.size() <= text.size(); ++pos) {
    if (SameText(std::string_view(text).substr(pos, marker.size()), marker)) {
      text.erase(pos, marker.size());
      found = true;
      return;
    }
  }
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool ReadHex(std::string_view text, uint8_t* value, size_t size) {
  if (text.size() % 2 != 0 || text.size() / 2 > size) return false;
  for (size_t i = 0; i < text.size() / 2; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    value[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// A number text with the decimal separator as "." (none other allowed).
bool WithDecimalPoint(std::string_view text, char separator, std::string& out) {
  out.assign(text);
  if (separator == '.') return true;
  if (out.find('.') != std::string::npos) return false;
  for (char& c : out)
    if (c == separator) c = '.';
  return true;
}

void WithSeparator(std::string& text, char separator) {
  for (char& c : text)
    if (c == '.') c = separator;
}

bool IntegerRange(uint8_t type, int64_t& low, int64_t& high) {
  switch (type) {
    case dtSmallInt:
      low = INT16_MIN, high = INT16_MAX;
      return true;
    case dtInteger:
      low = INT32_MIN, high = INT32_MAX;
      return true;
    case dtWord:
      low = 0, high = UINT16_MAX;
      return true;
    case dtLargeInt:
      low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string FormatDate(int32_t dayNumber, std::string_view picture) {
  int y, m, d;
  DecodeDate(dayNumber, y, m, d);
  std::string out;
  for (size_t pos = 0; pos < picture.size();) {
    const char c = Lower(picture[pos]);
    if (c != 'y' && c != 'm' && c != 'd') {
      out += picture[pos++];
      continue;
    }
    const size_t run = RunLength(picture, pos);
    pos += run;
    if (c == 'y') {
      if (run > 2) {
        AppendNumber(out, y, 4);
      } else {
        AppendNumber(out, y % 100, 2);
      }
    } else {
      AppendNumber(out, c == 'm' ? m : d, run > 1 ? 2 : 1);
    }
  }
  return out;
}

bool ReadDate(std::string_view text, std::string_view picture, int32_t& dayNumber) {
  std::string order;
  char separator;
  ScanPicture(picture, "ymd", order, separator);
  std::array<std::string_view, 3> parts;
  size_t count;
  const char separators[] = {separator, '\0'};
  if (!Split(Trim(text), std::string_view(separators, separator != '\0' ? 1 : 0), parts, count) ||
      count != order.size())
    return false;
  int y = 0, m = 1, d = 1;
  bool twoDigitYear = false;
  for (size_t i = 0; i < count; ++i) {
    int value;
    if (!ReadPart(parts[i], value)) return false;
    if (order[i] == 'y') {
      y = value;
      twoDigitYear = Trim(parts[i]).size() <= 2;
    } else if (order[i] == 'm') {
      m = value;
    } else {
      d = value;
    }
  }
  if (order.find('y') == std::string::npos) return false;
  if (twoDigitYear) y = ExpandTwoDigitYear(y);
  if (y < 1 || y > 9999 || !IsValidDate(y, m, d)) return false;
  dayNumber = EncodeDate(y, m, d);
  return true;
}

std::string FormatTime(int32_t milliseconds, std::string_view picture) {
  int h, n, s, z;
  DecodeTime(milliseconds, h, n, s, z);
  const bool twelveHour = HasAmPm(picture);
  std::string out;
  for (size_t pos = 0; pos < picture.size();) {
    if (IsAmPmAt(picture, pos)) {
      out += h < 12 ? "AM" : "PM";
      pos += 4;
      continue;
    }
    const char c = Lower(picture[pos]);
    if (c != 'h' && c != 'n' && c != 'm' && c != 's' && c != 'z') {
      out += picture[pos++];
      continue;
    }
    const size_t run = RunLength(picture, pos);
    pos += run;
    switch (c) {
      case 'h':
        AppendNumber(out, twelveHour ? (h % 12 == 0 ? 12 : h % 12) : h, run > 1 ? 2 : 1);
        break;
      case 's':
        AppendNumber(out, s, run > 1 ? 2 : 1);
        break;
      case 'z':
        AppendNumber(out, z, run > 1 ? 3 : 1);
        break;
      default:
        AppendNumber(out, n, run > 1 ? 2 : 1);
        break;
    }
  }
  return out;
}

bool ReadTime(std::string_view text, std::string_view picture, int32_t& milliseconds) {
  std::string order;
  char separator;
  ScanPicture(picture, "hnmsz", order, separator);
  for (char& c : order)
    if (c == 'n') c = 'm';
  std::string value(Trim(text));
  bool am = false, pm = false;
  if (HasAmPm(picture)) {
    RemoveMarker(value, "AM", am);
    if (!am) RemoveMarker(value, "PM", pm);
  }
  std::array<std::string_view, 4> parts;
  size_t count;
  const char separators[] = {'.', separator};
  if (!Split(std::string_view(value), std::string_view(separators, separator != '\0' ? 2 : 1),
             parts, count) ||
      count > order.size() || count < std::min<size_t>(2, order.size()))
    return false;
  int h = 0, n = 0, s = 0, z = 0;
  for (size_t i = 0; i < count; ++i) {
    int part;
    if (!ReadPart(parts[i], part)) return false;
    switch (order[i]) {
      case 'h':
        h = part;
        break;
      case 'm':
        n = part;
        break;
      case 's':
        s = part;
        break;
      default:
        z = part;
        break;
    }
  }
  if (am || pm) {
    if (h < 1 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (!IsValidTime(h, n, s, z)) return false;
  milliseconds = EncodeTime(h, n, s, z);
  return true;
}

bool FieldValueToText(const TFieldDefinition& field, const uint8_t* value,
                      const TTextFormat& format, std::string& text) {
  text.clear();
  switch (field.DataType) {
    case dtString: {
      const auto* chars = reinterpret_cast<const char*>(value);
      text.assign(chars, strnlen(chars, field.DataSize));
      return true;
    }
    case dtBlob:
      return true;
    case dtDate: {
      const int32_t day = LoadLE<int32_t>(value);
      if (day < 1 || day > EncodeDate(9999, 12, 31)) return false;
      text = FormatDate(day, format.DateFormat);
      return true;
    }
    case dtTime: {
      const int32_t ms = LoadLE<int32_t>(value);
      if (ms < 0 || ms >= kMillisecondsPerDay) return false;
      text = FormatTime(ms, format.TimeFormat);
      return true;
    }
    case dtTimestamp: {
      int32_t day, ms;
      if (!DecodeTimestamp(LoadLE<double>(value), day, ms) || day < 1) return false;
      text = FormatDate(day, format.DateFormat) + ' ' + FormatTime(ms, format.TimeFormat);
      return true;
    }
    case dtBoolean:
      text = BooleanToText(LoadLE<uint16_t>(value) != 0);
      return true;
    case dtFloat:
      text = FloatToText(LoadLE<double>(value));
      WithSeparator(text, format.DecimalSeparator);
      return !text.empty();
    case dtBCD: {
      int64_t amount;
      if (!BcdToCurrency(value, amount)) return false;
      text = CurrencyToText(amount, field.DataDecimals);
      WithSeparator(text, format.DecimalSeparator);
      return true;
    }
    case dtBytes:
    case dtVarBytes:
      text = Hex(value, field.DataSize);
      return true;
    case dtSmallInt:
      text = std::to_string(LoadLE<int16_t>(value));
      return true;
    case dtInteger:
      text = std::to_string(LoadLE<int32_t>(value));
      return true;
    case dtWord:
      text = std::to_string(LoadLE<uint16_t>(value));
      return true;
    case dtLargeInt:
      text = std::to_string(LoadLE<int64_t>(value));
      return true;
    default:
      return false;
  }
}

bool TextToFieldValue(const TFieldDefinition& field, std::string_view text,
                      const TTextFormat& format, uint8_t* value) {
  std::memset(value, 0, field.DataSize);
  switch (field.DataType) {
    case dtString:
      if (field.DataSize == 0 || text.size() > field.DataSize - 1u) return false;
      std::memcpy(value, text.data(), text.size());
      return true;
    case dtDate: {
      int32_t day;
      if (!ReadDate(text, format.DateFormat, day)) return false;
      StoreLE<int32_t>(value, day);
      return true;
    }
    case dtTime: {
      int32_t ms;
      if (!ReadTime(text, format.TimeFormat, ms)) return false;
      StoreLE<int32_t>(value, ms);
      return true;
    }
    case dtTimestamp: {
      const std::string_view trimmed = Trim(text);
      const size_t blank = trimmed.find(' ');
      int32_t day, ms;
      if (blank == std::string_view::npos ||
          !ReadDate(trimmed.substr(0, blank), format.DateFormat, day) ||
          !ReadTime(trimmed.substr(blank + 1), format.TimeFormat, ms))
        return false;
      StoreLE<double>(value, EncodeTimestamp(day, ms));
      return true;
    }
    case dtBoolean: {
      bool b;
      if (!TextToBoolean(text, b)) return false;
      StoreLE<uint16_t>(value, b ? 1 : 0);
      return true;
    }
    case dtFloat: {
      std::string number;
      double d;
      if (!WithDecimalPoint(text, format.DecimalSeparator, number) || !TextToFloat(number, d))
        return false;
      StoreLE<double>(value, d);
      return true;
    }
    case dtBCD: {
      std::string number;
      int64_t amount;
      return WithDecimalPoint(text, format.DecimalSeparator, number) &&
             TextToCurrency(number, amount) && CurrencyToBcd(amount, field.DataDecimals, value);
    }
    case dtBytes:
    case dtVarBytes:
      return ReadHex(Trim(text), value, field.DataSize);
    default: {
      int64_t low, high, v;
      if (!IntegerRange(field.DataType, low, high) || !TextToInteger(text, low, high, v))
        return false;
      if (field.DataType == dtLargeInt) {
        StoreLE<int64_t>(value, v);
      } else if (field.DataType == dtInteger) {
        StoreLE<int32_t>(value, static_cast<int32_t>(v));
      } else if (field.DataType == dtWord) {
        StoreLE<uint16_t>(value, static_cast<uint16_t>(v));
      } else {
        StoreLE<int16_t>(value, static_cast<int16_t>(v));
      }
      return true;
    }
  }
}

}  // namespace cairn
