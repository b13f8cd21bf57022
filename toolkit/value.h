// Values that can be Null: what fields give and take as a whole, and what
// Locate, Lookup and the key searches of the dataset components compare
// against (one value per key field, several as an array).
//
// A value has a kind. Reading it as another kind converts: numbers between
// each other (a fraction rounds half away from zero to an integer), text to
// and from every kind in the canonical forms of platform/value_text.h,
// Boolean to numbers as 0 and 1. A conversion that cannot be made, Null
// included, raises EConvertError.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

// A date and time: milliseconds from the start of day number 0, the timestamp
// encoding of platform/value_text.h. A time alone stands on day 0 of the
// floating convention (kDateDelta).
class TDateTime {
 public:
  constexpr TDateTime() = default;
  static TDateTime FromTimestamp(double timestamp);
  static TDateTime FromDate(int32_t dayNumber);
  static TDateTime FromTime(int32_t milliseconds);

  double Timestamp() const { return FTimestamp; }
  int32_t DayNumber() const;
  int32_t TimeOfDay() const;

  friend bool operator==(TDateTime a, TDateTime b) { return a.FTimestamp == b.FTimestamp; }

 private:
  double FTimestamp = 0;
};

// A currency amount in ten-thousandths, to tell it from an integer.
struct TCurrency {
  int64_t Value = 0;
};

enum TValueKind {
  vkNull,
  vkBoolean,
  vkInteger,
  vkFloat,
  vkCurrency,
  vkDateTime,
  vkString,
  vkBytes,
  vkArray
};

class TValue {
 public:
  TValue() = default;
  TValue(bool value) : FKind(vkBoolean), FInteger(value ? 1 : 0) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TValue(T value)
      : FKind(vkInteger), FInteger(static_cast<int64_t>(value)) {}
  TValue(double value) : FKind(vkFloat), FFloat(value) {}
  TValue(TCurrency value) : FKind(vkCurrency), FInteger(value.Value) {}
  TValue(TDateTime value) : FKind(vkDateTime), FFloat(value.Timestamp()) {}
  TValue(const char* text) : FKind(vkString), FText(text) {}
  TValue(std::string_view text) : FKind(vkString), FText(text) {}
  TValue(std::string text) : FKind(vkString), FText(std::move(text)) {}
  TValue(std::vector<TValue> items) : FKind(vkArray), FItems(std::move(items)) {}
  // Raw bytes (a binary field's value).
  static TValue Bytes(std::string bytes);

  TValueKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == vkNull; }

  bool AsBoolean() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  // In ten-thousandths.
  int64_t AsCurrency() const;
  TDateTime AsDateTime() const;
  // Null gives the empty text.
  std::string AsString() const;
  // The elements of an array; any other value is a list of itself alone.
  std::vector<TValue> AsList() const;

  // Same kind and same content; arrays element by element.
  friend bool operator==(const TValue& a, const TValue& b);

 private:
  [[noreturn]] void CannotConvert(const char* kind) const;

  TValueKind FKind = vkNull;
  int64_t FInteger = 0;  // boolean, integer, currency
  double FFloat = 0;     // float, date and time
  std::string FText;     // string, bytes
  std::vector<TValue> FItems;
};

}  // namespace cairn
