#include "engine/storage/field_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/byte_order.h"
#include "engine/storage/field_value.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace cairn {
namespace {

bool IsInteger(uint8_t type) {
  return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt;
}
bool IsNumber(uint8_t type) {
  return IsInteger(type) || type == dtFloat || type == dtBCD;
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

// False when the target type cannot hold the value.
bool StoreInteger(uint8_t type, int64_t v, uint8_t* value) {
  switch (type) {
    case dtSmallInt:
      if (v < INT16_MIN || v > INT16_MAX) return false;
      StoreLE<int16_t>(value, static_cast<int16_t>(v));
      return true;
    case dtInteger:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      StoreLE<int32_t>(value, static_cast<int32_t>(v));
      return true;
    case dtWord:
      if (v < 0 || v > UINT16_MAX) return false;
      StoreLE<uint16_t>(value, static_cast<uint16_t>(v));
      return true;
    default:
      StoreLE<int64_t>(value, v);
      return true;
  }
}

// The currency amount of value x 10000, when it fits.
bool ToCurrency(double d, int64_t& amount) {
  const double scaled = std::round(d * static_cast<double>(kCurrencyScale));
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
    return false;
  amount = static_cast<int64_t>(scaled);
  return true;
}

// A finite double truncated toward zero, when an int64 holds it.
bool TruncateDouble(double d, int64_t& v) {
  if (!std::isfinite(d)) return false;
  const double t = std::trunc(d);
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return false;
  v = static_cast<int64_t>(t);
  return true;
}

// Numbers and booleans in one of three forms: an integer, a double or a
// currency amount.
struct TNumber {
  enum { nInteger, nFloat, nCurrency } Kind = nInteger;
  int64_t Integer = 0;
  double Float = 0;
};

TNumber LoadNumber(const TFieldDefinition& field, const uint8_t* value, bool& ok) {
  TNumber n;
  ok = true;
  if (field.DataType == dtBoolean) {
    n.Integer = LoadLE<uint16_t>(value) != 0 ? 1 : 0;
  } else if (field.DataType == dtFloat) {
    n.Kind = TNumber::nFloat;
    n.Float = LoadLE<double>(value);
  } else if (field.DataType == dtBCD) {
    n.Kind = TNumber::nCurrency;
    ok = BcdToCurrency(value, n.Integer);
  } else {
    n.Integer = LoadInteger(field.DataType, value);
  }
  return n;
}

bool StoreNumber(const TFieldDefinition& to, const TNumber& n, uint8_t* value) {
  switch (to.DataType) {
    case dtBoolean: {
      const bool b = n.Kind == TNumber::nFloat ? n.Float != 0 : n.Integer != 0;
      StoreLE<uint16_t>(value, b ? 1 : 0);
      return true;
    }
    case dtFloat:
      StoreLE<double>(value,
                      n.Kind == TNumber::nFloat ? n.Float
                      : n.Kind == TNumber::nCurrency
                          ? static_cast<double>(n.Integer) / static_cast<double>(kCurrencyScale)
                          : static_cast<double>(n.Integer));
      return true;
    case dtBCD: {
      int64_t amount = n.Integer;
      if (n.Kind == TNumber::nFloat) {
        if (!ToCurrency(n.Float, amount)) return false;
      } else if (n.Kind == TNumber::nInteger &&
                 __builtin_mul_overflow(n.Integer, kCurrencyScale, &amount)) {
        return false;
      }
      return CurrencyToBcd(amount, to.DataDecimals, value);
    }
    default: {
      int64_t v = n.Integer;
      if (n.Kind == TNumber::nFloat && !TruncateDouble(n.Float, v)) return false;
      if (n.Kind == TNumber::nCurrency) v = n.Integer / kCurrencyScale;
      return StoreInteger(to.DataType, v, value);
    }
  }
}

std::string LoadText(const TFieldDefinition& field, const uint8_t* value) {
  const auto* text = reinterpret_cast<const char*>(value);
  return std::string(text, strnlen(text, field.DataSize));
}

// A zero-terminated text of at most DataSize - 1 bytes, cut on a character
// boundary.
void StoreText(const TFieldDefinition& to, std::string_view text, uint8_t* value) {
  const size_t length = Utf8PrefixLength(text, to.DataSize > 0 ? to.DataSize - 1u : 0u);
  std::memcpy(value, text.data(), length);
}

// The canonical text of a value that is neither a string nor raw bytes.
bool CanonicalText(const TFieldDefinition& from, const uint8_t* value, std::string& text) {
  switch (from.DataType) {
    case dtDate: {
      const int32_t day = LoadLE<int32_t>(value);
      if (day < 1) return false;
      text = DateToText(day);
      return true;
    }
    case dtTime:
      text = TimeToText(LoadLE<int32_t>(value));
      return true;
    case dtTimestamp: {
      int32_t day, ms;
      if (!DecodeTimestamp(LoadLE<double>(value), day, ms)) return false;
      text = TimestampToText(LoadLE<double>(value));
      return true;
    }
    case dtBoolean:
      text = BooleanToText(LoadLE<uint16_t>(value) != 0);
      return true;
    case dtFloat:
      text = FloatToText(LoadLE<double>(value));
      return !text.empty();
    case dtBCD: {
      int64_t amount;
      if (!BcdToCurrency(value, amount)) return false;
      text = CurrencyToText(amount, from.DataDecimals);
      return true;
    }
    default:
      if (!IsInteger(from.DataType)) return false;
      text = std::to_string(LoadInteger(from.DataType, value));
      return true;
  }
}

bool TextToValue(const TFieldDefinition& to, std::string_view text, uint8_t* value) {
  switch (to.DataType) {
    case dtDate: {
      int32_t day;
      if (!TextToDate(text, day)) return false;
      StoreLE<int32_t>(value, day);
      return true;
    }
    case dtTime: {
      int32_t ms;
      if (!TextToTime(text, ms)) return false;
      StoreLE<int32_t>(value, ms);
      return true;
    }
    case dtTimestamp: {
      double ts;
      if (!TextToTimestamp(text, ts)) return false;
      StoreLE<double>(value, ts);
      return true;
    }
    case dtBoolean: {
      bool b;
      if (!TextToBoolean(text, b)) return false;
      StoreLE<uint16_t>(value, b ? 1 : 0);
      return true;
    }
    case dtFloat: {
      double d;
      if (!TextToFloat(text, d)) return false;
      StoreLE<double>(value, d);
      return true;
    }
    case dtBCD: {
      int64_t amount;
      return TextToCurrency(text, amount) && CurrencyToBcd(amount, to.DataDecimals, value);
    }
    default: {
      if (!IsInteger(to.DataType)) return false;
      int64_t v;
      if (!TextToInteger(text, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max(), v))
        return false;
      return StoreInteger(to.DataType, v, value);
    }
  }
}

// The raw bytes, cut or zero-padded; a string target stays zero-terminated
// and whole characters, a boolean 0 or 1.
void CopyRaw(const TFieldDefinition& from, const uint8_t* fromValue, const TFieldDefinition& to,
             uint8_t* toValue) {
  if (to.DataType == dtString) {
    StoreText(to, LoadText(from, fromValue), toValue);
    return;
  }
  std::memcpy(toValue, fromValue, std::min(from.DataSize, to.DataSize));
  if (to.DataType == dtBoolean) StoreLE<uint16_t>(toValue, LoadLE<uint16_t>(toValue) != 0 ? 1 : 0);
}

bool Convert(const TFieldDefinition& from, const uint8_t* fromValue, const TFieldDefinition& to,
             uint8_t* toValue) {
  if (from.DataType == dtBlob || to.DataType == dtBlob) return false;
  if (from.DataType == to.DataType) {
    if (from.DataType == dtBCD && from.DataDecimals != to.DataDecimals) {
      int64_t amount;
      return BcdToCurrency(fromValue, amount) && CurrencyToBcd(amount, to.DataDecimals, toValue);
    }
    CopyRaw(from, fromValue, to, toValue);
    return true;
  }
  if (IsRaw(from.DataType) || IsRaw(to.DataType)) {
    CopyRaw(from, fromValue, to, toValue);
    return true;
  }
  if (from.DataType == dtString) return TextToValue(to, LoadText(from, fromValue), toValue);
  if (to.DataType == dtString) {
    std::string text;
    if (!CanonicalText(from, fromValue, text)) return false;
    StoreText(to, text, toValue);
    return true;
  }
  const bool fromNumber = IsNumber(from.DataType) || from.DataType == dtBoolean;
  const bool toNumber = IsNumber(to.DataType) || to.DataType == dtBoolean;
  if (fromNumber && toNumber) {
    bool ok;
    const TNumber n = LoadNumber(from, fromValue, ok);
    return ok && StoreNumber(to, n, toValue);
  }
  if (to.DataType == dtTimestamp && (from.DataType == dtDate || from.DataType == dtTime)) {
    int32_t day = 0, ms = 0;
    if (from.DataType == dtDate) {
      day = LoadLE<int32_t>(fromValue);
      if (day < 1) return false;
    } else {
      const TLocalDateTime now = LocalDateTime();
      day = EncodeDate(now.Year, now.Month, now.Day);
      ms = LoadLE<int32_t>(fromValue);
    }
    StoreLE<double>(toValue, EncodeTimestamp(day, ms));
    return true;
  }
  if (from.DataType == dtTimestamp && (to.DataType == dtDate || to.DataType == dtTime)) {
    int32_t day, ms;
    if (!DecodeTimestamp(LoadLE<double>(fromValue), day, ms)) return false;
    StoreLE<int32_t>(toValue, to.DataType == dtDate ? day : ms);
    return true;
  }
  return false;
}

}  // namespace

bool ConvertFieldValue(const TFieldDefinition& from, const uint8_t* fromValue,
                       const TFieldDefinition& to, uint8_t* toValue) {
  std::memset(toValue, 0, to.DataSize);
  if (Convert(from, fromValue, to, toValue)) return true;
  std::memset(toValue, 0, to.DataSize);
  return false;
}

}  // namespace cairn
