// What a cursor needs to fill the computed fields of its records: the seam
// through which the expression layer's evaluation reaches a cursor without
// the cursor knowing expressions.
//
// A cursor whose field list holds computed fields (ExpressionField, placed
// after the physical record) is given a calculator together with that list
// (TDataCursor::SetFieldMapping). Whenever a field of a record buffer that
// is not computed is written, and whenever a record is read, the cursor asks
// the calculator for every computed field in turn.
#pragma once

#include <cstdint>

#include "engine/storage/data_file_fields.h"

namespace cairn {

class TDataCursor;

class TFieldCalculator {
 public:
  virtual ~TFieldCalculator() = default;
  // Evaluates the expression of field (its ExpressionTokens) against record,
  // a buffer of cursor's layout, reading other fields through
  // cursor.ReadFieldValue. Writes field.DataSize bytes into value and
  // returns true, or returns false for a null result (the field is then
  // stored blank).
  virtual bool Calculate(TDataCursor& cursor, const TFieldDefinition& field, const uint8_t* record,
                         uint8_t* value) = 0;
};

}  // namespace cairn
