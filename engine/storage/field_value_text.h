// Value texts: the canonical text forms of field values and the literals
// accepted as a field's Default, Minimum and Maximum.
//
// Canonical forms: a date "yyyy-mm-dd"; a time "hh:mm", with ":ss" only when
// the seconds are not 0 and "." with the milliseconds only when those are not
// 0; a timestamp the date, a blank and the time; booleans "True" and "False";
// numbers with "." as the decimal point. Parsing also takes a time with "AM"
// or "PM" after it, and a timestamp given as a date alone or a time alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimestamp = "CURRENT_TIMESTAMP";
constexpr std::string_view kCurrentGUID = "CURRENT_GUID";

std::string DateToText(int32_t dayNumber);
bool TextToDate(std::string_view text, int32_t& dayNumber);

std::string TimeToText(int32_t milliseconds);
bool TextToTime(std::string_view text, int32_t& milliseconds);

// A time alone stands on day 0 of the floating date-time convention.
std::string TimestampToText(double timestamp);
bool TextToTimestamp(std::string_view text, double& timestamp);

std::string BooleanToText(bool value);
bool TextToBoolean(std::string_view text, bool& value);

// A signed decimal integer within [minimum, maximum].
bool TextToInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value);

std::string FloatToText(double value);
bool TextToFloat(std::string_view text, double& value);

// A decimal number as a currency amount, rounded half away from zero to four
// places; false when it does not fit.
bool TextToCurrency(std::string_view text, int64_t& value);
// With exactly `decimals` fractional digits (cut, not rounded, below four).
std::string CurrencyToText(int64_t value, uint8_t decimals);

// Whether a Default, Minimum or Maximum text fits a field of this type. The
// empty text always fits; string, bytes and varbytes fields take any text.
bool IsValidValueText(uint8_t dataType, std::string_view text);

}  // namespace cairn
