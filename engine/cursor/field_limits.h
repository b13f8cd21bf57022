// The validity constraints of a table's fields, checked before a record is
// written: Required, Minimum and Maximum.
//
// A limit text is read as a literal of its field's type (the words for the
// current date and time are read at each check) and compared with the value
// by the field's key encoding: strings by the table locale's collation,
// whole and with case significant (bytewise at locale 0); dates, times and
// timestamps as points in time; numbers numerically, a decimal at four
// places. Booleans compare the other way round: a Minimum of False refuses
// True, a Maximum of True refuses False. A blank string is compared as the
// empty string; other blank values are not compared. A limit that denotes
// no value of its type (bytes fields, a damaged definition) limits nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/key.h"

namespace cairn {

class TFieldLimits {
 public:
  TFieldLimits() = default;
  // The constrained fields among the table's (physical) fields.
  TFieldLimits(const TFieldDefinitions& fields, int32_t localeId, const TLocaleCharMap& charMap);

  bool Empty() const { return FLimits.empty(); }

  // Checks the fields in position order and raises for the first that
  // breaks a constraint: 9732 Required and blank, 9730 below the Minimum,
  // 9731 above the Maximum, naming the field, the table and the database.
  void Check(const uint8_t* record, std::string_view tableName,
             std::string_view databaseName) const;

 private:
  struct TLimit {
    TFieldDefinition Field;
    TKeyLayout Layout;
  };
  // The comparison of a field's value (as a key) with a limit text's: < 0,
  // 0, > 0; false when the text denotes no value.
  bool CompareWith(const TLimit& limit, const std::string& text, int& result) const;

  std::vector<TLimit> FLimits;
  // Work areas: a record holding one field's value, and two keys.
  mutable std::vector<uint8_t> FRecord;
  mutable std::vector<uint8_t> FValueKey;
  mutable std::vector<uint8_t> FLimitKey;
  mutable std::vector<uint8_t> FValue;
};

}  // namespace cairn
