// The conversion of a stored field value to a field of another type, size
// or scale, as a full rebuild carries each record over.
//
// Between fields of one type the value is kept: a string is cut to the new
// length (on a character boundary, its terminating zero inside the field),
// bytes are copied as far as both sizes reach and the rest is zero, and a
// decimal is written again at the new scale (places beyond it are cut).
// Between types:
//
//   string to date, time, timestamp  the canonical text, parsed
//   string to boolean                "TRUE" or "FALSE", any case
//   string to a number               its decimal text ("." for the point)
//   string to bytes                  the characters, cut to the new size
//   a value to string                its canonical text (a decimal with as
//                                    many places as its scale)
//   date to timestamp                the date at 00:00
//   time to timestamp                today at that time
//   timestamp to date, time          its date part, its time part
//   boolean to a number              1 or 0
//   a number to boolean              whether it is not zero
//   integer to integer, float        the same value
//   integer, float to decimal        the value at the new scale
//   float, decimal to integer        cut toward zero
//   decimal to float                 the same value
//   bytes to another type            the bytes, as far as both sizes reach
//   a value to bytes                 its stored bytes, cut to the new size
//
// A value that does not fit its new field is lost, never changed into
// another one: an integer outside the new type's range (70000 into a
// SMALLINT), a decimal with more integer digits than the new scale leaves
// room for, a canonical text longer than the new string. Any other pair of
// types does not convert, nor does anything to or from a blob.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/data_file_fields.h"

namespace cairn {

// Converts value, the stored bytes (DataSize) of a field `from` that holds
// a value, into result: the value for the field `to` as PutFieldValue takes
// it (a text zero-terminated within to.DataSize bytes). False when the
// value has no counterpart in the new field; result is then zero.
bool ConvertFieldValue(const TFieldDefinition& from, const uint8_t* value,
                       const TFieldDefinition& to, std::vector<uint8_t>& result);

}  // namespace cairn
