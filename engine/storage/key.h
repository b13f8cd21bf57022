// Index keys: the order-preserving encoding of each data type, building the
// key of a record for an index, and comparing two keys.
//
// A key is KeySize bytes: per key field an indicator byte (1 value, 0 blank)
// and the field's encoded value in its key length, then, for a non-unique
// index, the record's RecordID encoded as an int32. Every encoding orders
// under unsigned bytewise comparison, so at locale 0 a whole key compares
// bytewise per field; other locales compare string fields by the locale's
// collation. Per-field descending order inverts that field's result.
//
// Full-text keys (68 bytes): 1, the field number (2 bytes, most significant
// first), the upper-cased word zero-padded to 61 bytes, the RecordID.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/index_definition.h"

namespace cairn {

// Order-preserving encodings, most significant byte first.
void EncodeKeyInt16(int16_t value, uint8_t* out);
void EncodeKeyInt32(int32_t value, uint8_t* out);
void EncodeKeyInt64(int64_t value, uint8_t* out);
void EncodeKeyWord(uint16_t value, uint8_t* out);
void EncodeKeyDouble(double value, uint8_t* out);
int32_t DecodeKeyInt32(const uint8_t* in);

// The key length of a data type: its stored size, except BCD (8).
uint16_t KeyLengthOf(uint8_t dataType, uint16_t dataSize);
// The bytes one key field takes in a key: its indicator and its key length
// (RecordID 5, RecordHash 17).
inline int KeyPartSize(const TFieldDefinition& field) {
  return KeyLengthOf(field.DataType, field.DataSize) + 1;
}

// One key field as the key builder sees it.
struct TKeyField {
  uint16_t FieldNum = 0;
  uint8_t DataType = 0;
  uint16_t DataSize = 0;  // stored bytes of the value in a record
  uint16_t Offset = 0;    // record offset of the indicator byte, or of the value of a system field
  bool System = false;    // RecordID or RecordHash: no indicator, never blank
  bool Descending = false;

  uint16_t KeyLength() const { return KeyLengthOf(DataType, DataSize); }
  static TKeyField Of(const TFieldDefinition& field, bool descending);
};

// The definition of a key field number among a table's fields, including the
// system fields 0xFFFF (RecordID) and 0xFFFE (RecordHash); null when absent.
const TFieldDefinition* FindKeyField(const TFieldDefinitions& fields, uint16_t fieldNum);

// Encodes a stored value (value bytes as in a record buffer) into its key
// length. upperCase applies to strings of a case-insensitive index.
void EncodeKeyValue(const TKeyField& field, const uint8_t* value, bool upperCase, uint8_t* out);

// The byte rank of each character under a locale's collation map; identity
// for locale 0.
using TCollationRank = std::array<uint8_t, 256>;
TCollationRank CollationRank(const TLocaleCharMap& map);

class TKeyLayout {
 public:
  TKeyLayout(std::vector<TKeyField> fields, bool unique, bool caseInsensitive, int32_t localeId,
             const TLocaleCharMap& charMap);
  // The layout of an index over a table's fields: its key fields in order,
  // up to the first number that names no field.
  static TKeyLayout ForIndex(const TIndexDefinition& index, const TFieldDefinitions& fields,
                             int32_t localeId, const TLocaleCharMap& charMap);
  // The layout of full-text keys.
  static TKeyLayout FullText(int32_t localeId, const TLocaleCharMap& charMap);

  uint16_t KeySize() const { return FKeySize; }
  // Sum of (key length + 1) over the key fields.
  uint16_t KeyDataSize() const { return FKeyDataSize; }
  bool IsFullText() const { return FFullText; }
  const std::vector<TKeyField>& Fields() const { return FFields; }

  // Builds the key of a record buffer (record layout: RecordID at byte 5).
  void BuildKey(const uint8_t* record, uint8_t* key) const;

  // Compares an entry key with a sought key over their first length bytes:
  // -1 entry lower, 0 equal, 1 entry higher.
  int Compare(const uint8_t* entryKey, const uint8_t* soughtKey, int length) const;

  // A full-text key of a word (upper-cased and cut to 60 bytes here).
  void BuildTextKey(uint16_t fieldNum, std::string_view word, int32_t recordId, uint8_t* key) const;

 private:
  TKeyLayout() = default;
  int CompareText(const uint8_t* a, const uint8_t* b, int most) const;

  std::vector<TKeyField> FFields;
  bool FUnique = true;
  bool FCaseInsensitive = false;
  bool FFullText = false;
  bool FLocaleCollation = false;  // compare strings by FRank instead of bytes
  uint16_t FKeySize = 0;
  uint16_t FKeyDataSize = 0;
  TCollationRank FRank{};
};

constexpr int kMaxTextWordLength = 60;

// The distinct full-text keys of one field's words: each word upper-cased and
// cut to 60 bytes, stop words (compared ignoring case) left out. Two words
// that differ only in case or beyond the cut give one key.
std::vector<std::vector<uint8_t>> BuildTextKeys(const TKeyLayout& layout, uint16_t fieldNum,
                                                const std::vector<std::string_view>& words,
                                                const std::vector<std::string>& stopWords,
                                                int32_t recordId);

}  // namespace cairn
