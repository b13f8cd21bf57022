// Conversion of a stored field value from one field's type, size and scale
// to another's: what a record copy between two field lists does with a
// value whose field changed (a stream loaded into another table, a
// restructured table).
//
// Values are the DataSize bytes after a field's null indicator (record.h).
// Rules by type pair:
//   the same type       kept; a string or bytes value cut to the new size
//                       (a string on a character boundary, zero-terminated)
//   bytes, varbytes ->  any type but blob: the raw bytes, cut or zero-padded
//   string ->           date, time, timestamp, boolean, the integers, float,
//                       decimal: the canonical text read as that type
//                       (platform/value_text.h); bytes, varbytes: the raw
//                       characters
//   date, time, timestamp, boolean, integers, float, decimal -> string: the
//                       canonical text (a decimal with its own scale)
//   date -> timestamp   that day at 00:00:00.000
//   time -> timestamp   today at that time
//   timestamp -> date, time  its date, its time of day
//   boolean -> number   1 or 0;  number -> boolean  not zero
//   between numbers     the value, when the target type holds it: an
//                       integer out of the target's range, a float with no
//                       integer part in range, a decimal overflow all fail
//                       (a value is never kept in its low-order bits)
//   to bytes, varbytes  the raw stored bytes, cut or zero-padded
// Every other pair fails, and so does every pair with a blob on either
// side. On failure the target value is zero.
#pragma once

#include <cstdint>

#include "engine/storage/data_file_fields.h"

namespace cairn {

bool ConvertFieldValue(const TFieldDefinition& from, const uint8_t* fromValue,
                       const TFieldDefinition& to, uint8_t* toValue);

}  // namespace cairn
