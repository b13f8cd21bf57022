// Stored values of record fields: the byte encodings of every data type and
// the two primitives that read and write one field of a record buffer.
//
// Dates, times and timestamps are stored in the encodings of
// platform/value_text.h. Decimal (BCD) values are 34 bytes; the engine
// computes with them as a currency amount, a signed 64-bit count of
// ten-thousandths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/byte_order.h"
#include "platform/value_text.h"

namespace cairn {

struct TFieldDefinition;

// Length-prefixed texts of headers and definitions: a length byte, then up
// to `capacity` bytes, the rest of the slot zero. Longer text is cut on a
// character boundary.
void StoreShortString(uint8_t* slot, size_t capacity, std::string_view text);
// Takes as many bytes as the length byte says, but at most `available` (the
// bytes that follow the length byte in the enclosing record).
std::string LoadShortString(const uint8_t* slot, size_t available);

// Decimal values.
constexpr size_t kBcdSize = 34;
constexpr uint8_t kBcdPrecision = 32;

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
