// Stored values of record fields: the byte encodings of every data type, the
// little-endian primitives that table files use, and the two primitives that
// read and write one field of a record buffer.
//
// Dates are day numbers (1 is 1 January of year 1, proleptic Gregorian
// calendar), times are milliseconds since midnight, timestamps are doubles
// counting milliseconds since the start of day number 0. Decimal (BCD) values
// are 34 bytes; the engine computes with them as a currency amount, a signed
// 64-bit count of ten-thousandths.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace cairn {

struct TFieldDefinition;

// Little-endian integers and IEEE doubles, as every table file stores them.
template <class T>
T LoadLE(const uint8_t* p) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(LoadLE<uint64_t>(p));
  } else {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | U{p[i]} << (8 * i));
    return static_cast<T>(v);
  }
}

template <class T>
void StoreLE(uint8_t* p, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    StoreLE<uint64_t>(p, std::bit_cast<uint64_t>(value));
  } else {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Length-prefixed texts of headers and definitions: a length byte, then up
// to `capacity` bytes, the rest of the slot zero. Longer text is cut on a
// character boundary.
void StoreShortString(uint8_t* slot, size_t capacity, std::string_view text);
// Takes as many bytes as the length byte says, but at most `available` (the
// bytes that follow the length byte in the enclosing record).
std::string LoadShortString(const uint8_t* slot, size_t available);

// Dates.
constexpr int32_t kMillisecondsPerDay = 86400000;
// Day number of 30 December 1899, day 0 of the floating date-time convention
// (whole days since then, the time of day as fraction) used in file headers.
constexpr int32_t kDateDelta = 693594;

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

// Decimal values.
constexpr size_t kBcdSize = 34;
constexpr uint8_t kBcdPrecision = 32;
constexpr int64_t kCurrencyScale = 10000;

// Encodes a currency amount with `decimals` fractional digits; fractional
// digits beyond them are dropped, places beyond the fourth are 0. False (and
// out untouched) when the integer digits do not fit the 32 positions.
bool CurrencyToBcd(int64_t value, uint8_t decimals, uint8_t out[kBcdSize]);
// Decodes to a currency amount: beyond the fourth place the magnitude rounds
// up when the fifth digit is above 5, or is 5 followed by a non-zero digit.
// False when a position is not a decimal digit or the amount overflows.
bool BcdToCurrency(const uint8_t in[kBcdSize], int64_t& value);

// Field access on a record buffer (the layout of record.h).
//
// Reads one field: true when it has a value. A system field always has one.
// When `value` is given it receives DataSize bytes (4 for a blob field: its
// block number or blob handle).
bool GetFieldValue(const TFieldDefinition& field, const uint8_t* record, uint8_t* value);

// Writes one field. `value` null stores blank (a blob keeps its reference).
// Strings are cut to DataSize - 1 bytes on a character boundary, lose their
// trailing blanks unless fixed-length, take the field's letter case, and an
// empty string is stored blank. Booleans are stored as 0 or 1. A blob takes
// 4 bytes; a negative one (a blob handle) is blank when `blobEmpty`. System
// fields are never written, expression fields only with `writeComputed`.
void PutFieldValue(const TFieldDefinition& field, uint8_t* record, const uint8_t* value,
                   bool blobEmpty = false, bool writeComputed = false);

}  // namespace cairn
