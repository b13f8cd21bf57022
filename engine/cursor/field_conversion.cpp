#include "engine/cursor/field_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/foundation/byte_order.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {

namespace {

bool IsInteger(uint8_t type) {
  return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt;
}

bool IsRaw(uint8_t type) {
  return type == dtBytes || type == dtVarBytes;
}

int64_t LoadInteger(uint8_t type, const uint8_t* value) {
  switch (type) {
    case dtSmallInt:
      return LoadLE<int16_t>(value);
    case dtInteger:
      return LoadLE<int32_t>(value);
    case dtWord:
      return LoadLE<uint16_t>(value);
    default:
      return LoadLE<int64_t>(value);
  }
}

void IntegerRange(uint8_t type, int64_t& minimum, int64_t& maximum) {
  switch (type) {
    case dtSmallInt:
      minimum = std::numeric_limits<int16_t>::min();
      maximum = std::numeric_limits<int16_t>::max();
      break;
    case dtInteger:
      minimum = std::numeric_limits<int32_t>::min();
      maximum = std::numeric_limits<int32_t>::max();
      break;
    case dtWord:
      minimum = 0;
      maximum = std::numeric_limits<uint16_t>::max();
      break;
    default:
      minimum = std::numeric_limits<int64_t>::min();
      maximum = std::numeric_limits<int64_t>::max();
      break;
  }
}

// False when the value lies outside the type's range: a narrower type
// never keeps only the low-order bits.
bool StoreInteger(uint8_t type, int64_t value, uint8_t* out) {
  int64_t minimum = 0;
  int64_t maximum = 0;
  IntegerRange(type, minimum, maximum);
  if (value < minimum || value > maximum) return false;
  switch (type) {
    case dtSmallInt:
      StoreLE<int16_t>(out, static_cast<int16_t>(value));
      break;
    case dtInteger:
      StoreLE<int32_t>(out, static_cast<int32_t>(value));
      break;
    case dtWord:
      StoreLE<uint16_t>(out, static_cast<uint16_t>(value));
      break;
    default:
      StoreLE<int64_t>(out, value);
      break;
  }
  return true;
}

void StoreBoolean(bool value, uint8_t* out) {
  StoreLE<uint16_t>(out, value ? 1 : 0);
}

// A double as a currency amount (ten-thousandths), rounded.
bool FloatToCurrency(double value, int64_t& currency) {
  const double scaled = std::round(value * static_cast<double>(kCurrencyScale));
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
  currency = static_cast<int64_t>(scaled);
  return true;
}

// Moves the digits of a decimal to a new scale: places beyond the new
// scale are cut, and false when an integer digit would not fit.
bool RescaleBcd(const uint8_t* in, uint8_t places, uint8_t* out) {
  const int oldPlaces = in[1] & 0x3F;
  if (places > 0x3F) return false;
  uint8_t digits[32];
  for (int p = 0; p < 32; ++p) {
    const uint8_t b = in[2 + p / 2];
    digits[p] = static_cast<uint8_t>(p % 2 == 0 ? b >> 4 : b & 0x0F);
    if (digits[p] > 9) return false;
  }
  // Position p holds the digit of weight 10^(31 - places - p).
  const int shift = places - oldPlaces;
  for (int p = 0; p < std::min(shift, 32); ++p)
    if (digits[p] != 0) return false;
  std::memset(out, 0, kBcdSize);
  bool any = false;
  for (int p = 0; p < 32; ++p) {
    const int from = p + shift;
    const uint8_t digit = from >= 0 && from < 32 ? digits[from] : 0;
    any = any || digit != 0;
    uint8_t& b = out[2 + p / 2];
    b = static_cast<uint8_t>(p % 2 == 0 ? (b & 0x0F) | digit << 4 : (b & 0xF0) | digit);
  }
  out[0] = kBcdPrecision;
  out[1] = static_cast<uint8_t>(places | (any ? in[1] & 0x80 : 0));
  return true;
}

// The bytes of a string field's value up to its terminating zero.
std::string_view StoredText(const TFieldDefinition& field, const uint8_t* value) {
  const auto* text = reinterpret_cast<const char*>(value);
  return {text, strnlen(text, field.DataSize)};
}

// Writes text into a string field's value, cut to the field on a character
// boundary.
void PutCutText(std::string_view text, const TFieldDefinition& to, uint8_t* out) {
  const size_t length = Utf8PrefixLength(text, to.DataSize - 1u);
  std::memcpy(out, text.data(), length);
}

// The canonical text of a value of a type other than string and bytes;
// false when the value has none (a damaged timestamp or decimal).
bool CanonicalText(const TFieldDefinition& from, const uint8_t* value, std::string& text) {
  switch (from.DataType) {
    case dtDate:
      text = DateToText(LoadLE<int32_t>(value));
      return true;
    case dtTime:
      text = TimeToText(LoadLE<int32_t>(value));
      return true;
    case dtTimestamp:
      text = TimestampToText(LoadLE<double>(value));
      return !text.empty();
    case dtBoolean:
      text = BooleanToText(LoadLE<uint16_t>(value) != 0);
      return true;
    case dtFloat:
      text = FloatToText(LoadLE<double>(value));
      return !text.empty();
    case dtBCD: {
      int64_t currency = 0;
      if (!BcdToCurrency(value, currency)) return false;
      text = CurrencyToText(currency, from.DataDecimals);
      return true;
    }
    default:
      if (!IsInteger(from.DataType)) return false;
      text = std::to_string(LoadInteger(from.DataType, value));
      return true;
  }
}

bool ToText(const TFieldDefinition& from, const uint8_t* value, const TFieldDefinition& to,
            uint8_t* out) {
  if (IsRaw(from.DataType)) {
    PutCutText(StoredText(from, value), to, out);
    return true;
  }
  std::string text;
  if (!CanonicalText(from, value, text) || text.size() > to.DataSize - 1u) return false;
  std::memcpy(out, text.data(), text.size());
  return true;
}

// Bytes, from or to a field of another type, as far as both sizes reach;
// a string gives its characters.
void RawCopy(const TFieldDefinition& from, const uint8_t* value, const TFieldDefinition& to,
             uint8_t* out) {
  const size_t size = from.DataType == dtString ? StoredText(from, value).size() : from.DataSize;
  std::memcpy(out, value, std::min<size_t>(size, to.DataSize));
}

bool FromText(std::string_view text, const TFieldDefinition& to, uint8_t* out) {
  int32_t number = 0;
  double real = 0;
  int64_t integer = 0;
  bool flag = false;
  switch (to.DataType) {
    case dtDate:
      if (!TextToDate(text, number)) return false;
      StoreLE<int32_t>(out, number);
      return true;
    case dtTime:
      if (!TextToTime(text, number)) return false;
      StoreLE<int32_t>(out, number);
      return true;
    case dtTimestamp:
      if (!TextToTimestamp(text, real)) return false;
      StoreLE<double>(out, real);
      return true;
    case dtBoolean:
      if (!TextToBoolean(text, flag)) return false;
      StoreBoolean(flag, out);
      return true;
    case dtFloat:
      if (!TextToFloat(text, real)) return false;
      StoreLE<double>(out, real);
      return true;
    case dtBCD:
      return TextToCurrency(text, integer) && CurrencyToBcd(integer, to.DataDecimals, out);
    default: {
      if (!IsInteger(to.DataType)) return false;
      int64_t minimum = 0;
      int64_t maximum = 0;
      IntegerRange(to.DataType, minimum, maximum);
      return TextToInteger(text, minimum, maximum, integer) &&
             StoreInteger(to.DataType, integer, out);
    }
  }
}

// The numbers and booleans between each other, dates and times between
// each other.
bool FromValue(const TFieldDefinition& from, const uint8_t* value, const TFieldDefinition& to,
               uint8_t* out) {
  const uint8_t f = from.DataType;
  const bool boolean = f == dtBoolean && LoadLE<uint16_t>(value) != 0;
  const int64_t integer = IsInteger(f) ? LoadInteger(f, value) : 0;
  const double real = f == dtFloat ? LoadLE<double>(value) : 0;
  int64_t currency = 0;
  if (f == dtBCD && !BcdToCurrency(value, currency)) return false;
  switch (to.DataType) {
    case dtBoolean:
      if (IsInteger(f)) {
        StoreBoolean(integer != 0, out);
      } else if (f == dtFloat) {
        StoreBoolean(real != 0, out);
      } else if (f == dtBCD) {
        StoreBoolean(currency != 0, out);
      } else {
        return false;
      }
      return true;
    case dtFloat:
      if (f == dtBoolean) {
        StoreLE<double>(out, boolean ? 1.0 : 0.0);
      } else if (IsInteger(f)) {
        StoreLE<double>(out, static_cast<double>(integer));
      } else if (f == dtBCD) {
        StoreLE<double>(out, static_cast<double>(currency) / kCurrencyScale);
      } else {
        return false;
      }
      return true;
    case dtBCD:
      if (f == dtBoolean) {
        currency = boolean ? kCurrencyScale : 0;
      } else if (IsInteger(f)) {
        if (__builtin_mul_overflow(integer, kCurrencyScale, &currency)) return false;
      } else if (f != dtFloat || !FloatToCurrency(real, currency)) {
        return false;
      }
      return CurrencyToBcd(currency, to.DataDecimals, out);
    case dtTimestamp:
      if (f == dtDate) {
        StoreLE<double>(out, EncodeTimestamp(LoadLE<int32_t>(value), 0));
      } else if (f == dtTime) {
        const TLocalDateTime now = LocalDateTime();
        StoreLE<double>(
            out, EncodeTimestamp(EncodeDate(now.Year, now.Month, now.Day), LoadLE<int32_t>(value)));
      } else {
        return false;
      }
      return true;
    case dtDate:
    case dtTime: {
      int32_t day = 0;
      int32_t milliseconds = 0;
      if (f != dtTimestamp || !DecodeTimestamp(LoadLE<double>(value), day, milliseconds))
        return false;
      StoreLE<int32_t>(out, to.DataType == dtDate ? day : milliseconds);
      return true;
    }
    default:
      if (!IsInteger(to.DataType)) return false;
      if (f == dtBoolean) return StoreInteger(to.DataType, boolean ? 1 : 0, out);
      if (IsInteger(f)) return StoreInteger(to.DataType, integer, out);
      if (f == dtBCD) return StoreInteger(to.DataType, currency / kCurrencyScale, out);
      if (f != dtFloat) return false;
      {
        const double cut = std::trunc(real);
        if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return false;
        return StoreInteger(to.DataType, static_cast<int64_t>(cut), out);
      }
  }
}

bool Convert(const TFieldDefinition& from, const uint8_t* value, const TFieldDefinition& to,
             uint8_t* out) {
  const uint8_t f = from.DataType;
  const uint8_t t = to.DataType;
  if (f == dtBlob || t == dtBlob) return false;
  if (f == t) {
    switch (f) {
      case dtString:
        PutCutText(StoredText(from, value), to, out);
        return true;
      case dtBCD:
        return RescaleBcd(value, to.DataDecimals, out);
      default:
        std::memcpy(out, value, std::min(from.DataSize, to.DataSize));
        return true;
    }
  }
  if (t == dtString) return ToText(from, value, to, out);
  if (IsRaw(f) || IsRaw(t)) {
    RawCopy(from, value, to, out);
    return true;
  }
  if (f == dtString) return FromText(StoredText(from, value), to, out);
  return FromValue(from, value, to, out);
}

}  // namespace

bool ConvertFieldValue(const TFieldDefinition& from, const uint8_t* value,
                       const TFieldDefinition& to, std::vector<uint8_t>& result) {
  result.assign(to.DataSize, 0);
  if (Convert(from, value, to, result.data())) return true;
  std::fill(result.begin(), result.end(), uint8_t{0});
  return false;
}

}  // namespace cairn
