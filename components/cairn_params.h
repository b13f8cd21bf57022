// The parameters of a query statement (TCairnParam, TCairnParams) and the
// parameter block that hands their values to the engine.
//
// A parameter has a name, a dataset field type and a value that may be
// Null. Every typed setter (SetAsString, SetAsInteger, ..., SetValue) sets
// both the value and the type, and marks the parameter bound: a query with
// a master data source fills only the parameters that are not bound. Typed
// getters convert as TValue does (Null reads as the empty text, 0, false or
// day 0). Names are compared ignoring case; two parameters may carry the
// same name, and lookups find the first.
//
// The parameter block (BuildParamBlock) is a one-row record: per parameter
// an engine field definition (FieldNum its position plus 1, its name cut to
// 60 characters, the engine type of its dataset type, DataSize, Offset of
// its indicator byte) and, at Offset, 1 for a value or 0 for NULL followed
// by the value in the engine's encoding. Sizes: smallint, word and boolean
// 2; integer, date, time and auto-increment 4; float, currency, date-time
// and large integer 8; BCD 34 (4 decimals); bytes their count; strings and
// every other kind their bytes plus a terminating zero. A string of more
// than 512 characters goes as a memo. A blob, memo included, is its 4-byte
// length followed by a full pointer to its bytes, which the block keeps.
// A string loses its trailing blanks (a fixed-character one keeps them)
// and is NULL when nothing is left. At most 1,023 parameters fit a block.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_file_fields.h"
#include "toolkit/db_types.h"
#include "toolkit/value.h"

namespace cairn {

class TField;
class TStream;

class TCairnParam {
 public:
  explicit TCairnParam(std::string name = {}, TFieldType dataType = ftUnknown)
      : FName(std::move(name)), FDataType(dataType) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  TFieldType DataType() const { return FDataType; }
  // Keeps the value; the block converts it to the type.
  void SetDataType(TFieldType type) { FDataType = type; }
  bool IsNull() const { return FData.IsNull(); }
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }
  // Null value; the type stays.
  void Clear() { FData = TValue(); }

  const TValue& Value() const { return FData; }
  // The type follows the value's kind (Boolean ftBoolean, an integer
  // ftInteger or, beyond 32 bits, ftLargeint, a float ftFloat, currency
  // ftCurrency, a date-time ftDateTime, text ftString, bytes ftBlob, an
  // array ftArray); a Null value keeps the type.
  void SetValue(const TValue& value);

  std::string AsString() const { return FData.AsString(); }
  void SetAsString(const std::string& value) { Set(ftString, TValue(value)); }
  int32_t AsInteger() const { return static_cast<int32_t>(FData.AsInteger()); }
  void SetAsInteger(int32_t value) { Set(ftInteger, TValue(value)); }
  int16_t AsSmallInt() const { return static_cast<int16_t>(FData.AsInteger()); }
  void SetAsSmallInt(int16_t value) { Set(ftSmallint, TValue(value)); }
  uint16_t AsWord() const { return static_cast<uint16_t>(FData.AsInteger()); }
  void SetAsWord(uint16_t value) { Set(ftWord, TValue(value)); }
  int64_t AsLargeInt() const { return FData.AsInteger(); }
  void SetAsLargeInt(int64_t value) { Set(ftLargeint, TValue(value)); }
  double AsFloat() const { return FData.AsFloat(); }
  void SetAsFloat(double value) { Set(ftFloat, TValue(value)); }
  // Amounts in ten-thousandths.
  int64_t AsCurrency() const { return FData.AsCurrency(); }
  void SetAsCurrency(int64_t value) { Set(ftCurrency, TValue(TCurrency{value})); }
  int64_t AsBCD() const { return FData.AsCurrency(); }
  void SetAsBCD(int64_t value) { Set(ftBCD, TValue(TCurrency{value})); }
  bool AsBoolean() const { return FData.AsBoolean(); }
  void SetAsBoolean(bool value) { Set(ftBoolean, TValue(value)); }
  TDateTime AsDate() const { return FData.AsDateTime(); }
  void SetAsDate(TDateTime value) { Set(ftDate, TValue(value)); }
  TDateTime AsTime() const { return FData.AsDateTime(); }
  void SetAsTime(TDateTime value) { Set(ftTime, TValue(value)); }
  TDateTime AsDateTime() const { return FData.AsDateTime(); }
  void SetAsDateTime(TDateTime value) { Set(ftDateTime, TValue(value)); }
  std::string AsMemo() const { return FData.AsString(); }
  void SetAsMemo(const std::string& value) { Set(ftMemo, TValue(value)); }
  // Raw bytes.
  std::string AsBlob() const { return FData.AsString(); }
  void SetAsBlob(const std::string& value) { Set(ftBlob, TValue::Bytes(value)); }

  // Name, type and value of the field (its active record's value).
  void AssignField(const TField& field);
  // The field's type with the value given.
  void AssignFieldValue(const TField& field, const TValue& value);

  // The bytes of a file or stream (from its position) as a blob of the
  // blob type given (ftBlob up to ftTypedBinary; "Field '%s' is not a blob
  // field" for any other), and the value's bytes to a file or stream.
  void LoadFromFile(const std::string& fileName, TFieldType blobType);
  void LoadFromStream(TStream& stream, TFieldType blobType);
  void SaveToFile(const std::string& fileName) const;
  void SaveToStream(TStream& stream) const;

 private:
  void Set(TFieldType type, TValue value);

  std::string FName;
  TFieldType FDataType = ftUnknown;
  TValue FData;
  bool FBound = false;
};

class TCairnParams {
 public:
  TCairnParams() = default;
  TCairnParams(const TCairnParams& other) { Assign(other); }
  TCairnParams& operator=(const TCairnParams& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  int Count() const { return static_cast<int>(FItems.size()); }
  TCairnParam& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  TCairnParam& operator[](int index) const { return Items(index); }
  // Appends a parameter.
  TCairnParam& CreateParam(TFieldType dataType, const std::string& name);
  void Clear() { FItems.clear(); }

  // The first parameter of the name (ignoring case); null when none.
  TCairnParam* FindParam(const std::string& name) const;
  // The same; "Parameter '%s' not found" when none.
  TCairnParam& ParamByName(const std::string& name) const;

  // Copies of the other list's parameters replace these.
  void Assign(const TCairnParams& other);
  // Each parameter takes the type, value and bound flag of the first
  // parameter of its name in the other list, when there is one.
  void AssignValues(const TCairnParams& other);

 private:
  std::vector<std::unique_ptr<TCairnParam>> FItems;
};

// The most parameters a block takes.
constexpr int kMaxParamBlockCount = 1023;
// Strings longer than this many characters go as memos.
constexpr size_t kMaxStringParamChars = 512;

struct TParamBlock {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> Buffer;
  // The bytes the blob values point to, which stay in place while the
  // block lives.
  std::deque<std::string> BlobData;
};

// The block of the parameters' values. Fails with "No parameter type for
// parameter '%s'" for a parameter without a type, "Field '%s' is of an
// unsupported type" for a structured one, "Too many parameters (%d); at
// most 1023 are allowed" and "Parameter values too large" when the
// record would pass 65,535 bytes.
TParamBlock BuildParamBlock(const TCairnParams& params);

}  // namespace cairn
