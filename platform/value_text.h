// Dates, times and the canonical texts of values, shared by the engine's
// storage and the toolkit's fields.
//
// Dates are day numbers (1 is 1 January of year 1, proleptic Gregorian
// calendar), times are milliseconds since midnight, timestamps are doubles
// counting milliseconds since the start of day number 0. Currency amounts are
// signed 64-bit counts of ten-thousandths.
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

constexpr int32_t kMillisecondsPerDay = 86400000;
// Day number of 30 December 1899, day 0 of the floating date-time convention
// (whole days since then, the time of day as fraction) used in file headers.
constexpr int32_t kDateDelta = 693594;
constexpr int64_t kCurrencyScale = 10000;

bool IsValidDate(int year, int month, int day);
// Day number of a valid date (years 1 to 9999).
int32_t EncodeDate(int year, int month, int day);
// The calendar date of a day number of at least 1.
void DecodeDate(int32_t dayNumber, int& year, int& month, int& day);

bool IsValidTime(int hour, int minute, int second, int millisecond);
int32_t EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeTime(int32_t milliseconds, int& hour, int& minute, int& second, int& millisecond);

double EncodeTimestamp(int32_t dayNumber, int32_t milliseconds);
// Splits a timestamp into its day number and time; false when it lies outside
// years 1 to 9999 or is not a number.
bool DecodeTimestamp(double timestamp, int32_t& dayNumber, int32_t& milliseconds);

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

// The shortest text that reads back as the same double.
std::string FloatToText(double value);
bool TextToFloat(std::string_view text, double& value);

// A decimal number as a currency amount, rounded half away from zero to four
// places; false when it does not fit.
bool TextToCurrency(std::string_view text, int64_t& value);
// With exactly `decimals` fractional digits (cut, not rounded, below four).
std::string CurrencyToText(int64_t value, uint8_t decimals);

}  // namespace cairn
