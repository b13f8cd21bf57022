#include "toolkit/value.h"

#include <cmath>
#include <limits>

#include "platform/value_text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

const char* KindName(TValueKind kind) {
  switch (kind) {
    case vkNull:
      return "Null";
    case vkBoolean:
      return "Boolean";
    case vkInteger:
      return "Integer";
    case vkFloat:
      return "Float";
    case vkCurrency:
      return "Currency";
    case vkDateTime:
      return "DateTime";
    case vkString:
      return "String";
    case vkBytes:
      return "Bytes";
    case vkArray:
      return "Array";
  }
  return "";
}

// A double rounded half away from zero, when it fits an int64.
bool RoundToInteger(double value, int64_t& result) {
  double rounded = std::round(value);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

// Currency to integer, rounding half away from zero.
int64_t CurrencyToInteger(int64_t value) {
  int64_t whole = value / kCurrencyScale, rest = value % kCurrencyScale;
  if (rest >= kCurrencyScale / 2) ++whole;
  if (rest <= -kCurrencyScale / 2) --whole;
  return whole;
}

// The currency text without trailing zeros of the fraction.
std::string CurrencyText(int64_t value) {
  std::string text = CurrencyToText(value, 4);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

TDateTime TDateTime::FromTimestamp(double timestamp) {
  TDateTime d;
  d.FTimestamp = timestamp;
  return d;
}

TDateTime TDateTime::FromDate(int32_t dayNumber) {
  return FromTimestamp(EncodeTimestamp(dayNumber, 0));
}

TDateTime TDateTime::FromTime(int32_t milliseconds) {
  return FromTimestamp(EncodeTimestamp(kDateDelta, milliseconds));
}

int32_t TDateTime::DayNumber() const {
  return static_cast<int32_t>(std::floor(FTimestamp / kMillisecondsPerDay));
}

int32_t TDateTime::TimeOfDay() const {
  return static_cast<int32_t>(
      std::floor(FTimestamp - static_cast<double>(DayNumber()) * kMillisecondsPerDay));
}

TValue TValue::Bytes(std::string bytes) {
  TValue v(std::move(bytes));
  v.FKind = vkBytes;
  return v;
}

void TValue::CannotConvert(const char* kind) const {
  throw EConvertError(FormatText("Cannot convert a %s value to %s", {KindName(FKind), kind}));
}

bool TValue::AsBoolean() const {
  switch (FKind) {
    case vkBoolean:
    case vkInteger:
    case vkCurrency:
      return FInteger != 0;
    case vkFloat:
      return FFloat != 0;
    case vkString: {
      bool b;
      if (TextToBoolean(FText, b)) return b;
      throw EConvertError(FormatText("'%s' is not a valid boolean value", {FText}));
    }
    default:
      CannotConvert("Boolean");
  }
}

int64_t TValue::AsInteger() const {
  int64_t i;
  switch (FKind) {
    case vkBoolean:
    case vkInteger:
      return FInteger;
    case vkCurrency:
      return CurrencyToInteger(FInteger);
    case vkFloat:
      if (RoundToInteger(FFloat, i)) return i;
      throw EConvertError(FormatText("%s is not a valid integer value", {FloatToText(FFloat)}));
    case vkString:
      if (TextToInteger(FText, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), i))
        return i;
      throw EConvertError(FormatText("'%s' is not a valid integer value", {FText}));
    default:
      CannotConvert("Integer");
  }
}

double TValue::AsFloat() const {
  double d;
  switch (FKind) {
    case vkBoolean:
    case vkInteger:
      return static_cast<double>(FInteger);
    case vkCurrency:
      return static_cast<double>(FInteger) / kCurrencyScale;
    case vkFloat:
      return FFloat;
    case vkString:
      if (TextToFloat(FText, d)) return d;
      throw EConvertError(FormatText("'%s' is not a valid floating point value", {FText}));
    default:
      CannotConvert("Float");
  }
}

int64_t TValue::AsCurrency() const {
  int64_t c;
  switch (FKind) {
    case vkBoolean:
    case vkInteger:
      if (!__builtin_mul_overflow(FInteger, kCurrencyScale, &c)) return c;
      throw EConvertError(FormatText("%s is not a valid currency value", {AsString()}));
    case vkCurrency:
      return FInteger;
    case vkFloat:
      if (RoundToInteger(FFloat * kCurrencyScale, c)) return c;
      throw EConvertError(FormatText("%s is not a valid currency value", {AsString()}));
    case vkString:
      if (TextToCurrency(FText, c)) return c;
      throw EConvertError(FormatText("'%s' is not a valid currency value", {FText}));
    default:
      CannotConvert("Currency");
  }
}

TDateTime TValue::AsDateTime() const {
  double timestamp;
  switch (FKind) {
    case vkDateTime:
      return TDateTime::FromTimestamp(FFloat);
    case vkString:
      if (TextToTimestamp(FText, timestamp)) return TDateTime::FromTimestamp(timestamp);
      throw EConvertError(FormatText("'%s' is not a valid date and time", {FText}));
    default:
      CannotConvert("DateTime");
  }
}

std::string TValue::AsString() const {
  switch (FKind) {
    case vkNull:
      return std::string();
    case vkBoolean:
      return BooleanToText(FInteger != 0);
    case vkInteger:
      return std::to_string(FInteger);
    case vkFloat:
      return FloatToText(FFloat);
    case vkCurrency:
      return CurrencyText(FInteger);
    case vkDateTime:
      return TimestampToText(FFloat);
    case vkString:
    case vkBytes:
      return FText;
    case vkArray:
      break;
  }
  CannotConvert("String");
}

std::vector<TValue> TValue::AsList() const {
  if (FKind == vkArray) return FItems;
  return {*this};
}

bool operator==(const TValue& a, const TValue& b) {
  if (a.FKind != b.FKind) return false;
  switch (a.FKind) {
    case vkNull:
      return true;
    case vkBoolean:
    case vkInteger:
    case vkCurrency:
      return a.FInteger == b.FInteger;
    case vkFloat:
    case vkDateTime:
      return a.FFloat == b.FFloat;
    case vkString:
    case vkBytes:
      return a.FText == b.FText;
    case vkArray:
      return a.FItems == b.FItems;
  }
  return false;
}

}  // namespace cairn
