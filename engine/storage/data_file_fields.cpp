#include "engine/storage/data_file_fields.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/password.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn {
namespace {

// Offsets inside the 768 bytes of a definition.
enum : size_t {
  kOffFieldNum = 0,
  kOffFieldName = 2,
  kOffDescription = 63,
  kOffDataType = 164,
  kOffSubType = 165,
  kOffLength = 166,
  kOffDecimals = 168,
  kOffDataSize = 169,
  kOffDataDecimals = 171,
  kOffOffset = 172,
  kOffRequired = 174,
  kOffCharCase = 175,
  kOffMinimum = 176,
  kOffMaximum = 277,
  kOffDefault = 378,
  kOffCompression = 479
};

std::string LoadText(const uint8_t* in, size_t offset) {
  return LoadShortString(in + offset, kFieldDefinitionSize - offset - 1);
}

[[noreturn]] void RaiseFieldError(uint16_t code, const TFieldDefinition& field,
                                  std::string_view tableName) {
  TErrorItems items;
  items.FieldName = field.FieldName;
  items.TableName = std::string(tableName);
  RaiseError(code, items);
}

}  // namespace

bool IsKnownDataType(uint8_t dataType) {
  switch (dataType) {
    case dtString:
    case dtDate:
    case dtBlob:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtBytes:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtVarBytes:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

void TFieldDefinition::Encode(uint8_t out[kFieldDefinitionSize]) const {
  std::memset(out, 0, kFieldDefinitionSize);
  StoreLE<uint16_t>(out + kOffFieldNum, FieldNum);
  StoreShortString(out + kOffFieldName, kMaxFieldNameLength, FieldName);
  StoreShortString(out + kOffDescription, kFieldTextLength, Description);
  out[kOffDataType] = DataType;
  out[kOffSubType] = SubType;
  StoreLE<uint16_t>(out + kOffLength, Length);
  out[kOffDecimals] = Decimals;
  StoreLE<uint16_t>(out + kOffDataSize, DataSize);
  out[kOffDataDecimals] = DataDecimals;
  StoreLE<uint16_t>(out + kOffOffset, Offset);
  out[kOffRequired] = Required ? 1 : 0;
  out[kOffCharCase] = CharCase;
  StoreShortString(out + kOffMinimum, kFieldTextLength, Minimum);
  StoreShortString(out + kOffMaximum, kFieldTextLength, Maximum);
  StoreShortString(out + kOffDefault, kFieldTextLength, Default);
  out[kOffCompression] = Compression;
}

TFieldDefinition TFieldDefinition::Decode(const uint8_t in[kFieldDefinitionSize]) {
  TFieldDefinition f;
  f.FieldNum = LoadLE<uint16_t>(in + kOffFieldNum);
  f.FieldName = LoadText(in, kOffFieldName);
  f.Description = LoadText(in, kOffDescription);
  f.DataType = in[kOffDataType];
  f.SubType = in[kOffSubType];
  f.Length = LoadLE<uint16_t>(in + kOffLength);
  f.Decimals = in[kOffDecimals];
  f.DataSize = LoadLE<uint16_t>(in + kOffDataSize);
  f.DataDecimals = in[kOffDataDecimals];
  f.Offset = LoadLE<uint16_t>(in + kOffOffset);
  f.Required = in[kOffRequired] != 0;
  f.CharCase = in[kOffCharCase];
  f.Minimum = LoadText(in, kOffMinimum);
  f.Maximum = LoadText(in, kOffMaximum);
  f.Default = LoadText(in, kOffDefault);
  f.Compression = in[kOffCompression];
  return f;
}

TFieldDefinition RecordIDFieldDefinition() {
  TFieldDefinition f;
  f.FieldNum = kRecordIDFieldNum;
  f.FieldName = std::string(kRecordIDFieldName);
  f.DataType = dtInteger;
  f.DataSize = 4;
  f.Offset = kRecordIDOffset;
  return f;
}

TFieldDefinition RecordHashFieldDefinition() {
  TFieldDefinition f;
  f.FieldNum = kRecordHashFieldNum;
  f.FieldName = std::string(kRecordHashFieldName);
  f.DataType = dtBytes;
  f.SubType = stRecordHash;
  f.Length = 16;
  f.DataSize = 16;
  f.Offset = kRecordHashOffset;
  return f;
}

uint16_t FieldDataSize(uint8_t dataType, uint8_t subType, uint16_t length) {
  switch (dataType) {
    case dtString:
      return static_cast<uint16_t>((subType == stWideChar ? 2u * length : length) + 1u);
    case dtBytes:
    case dtVarBytes:
      return length;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBlob:
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtBCD:
      return static_cast<uint16_t>(kBcdSize);
    default:
      return 0;
  }
}

bool HasDeclaredLength(uint8_t dataType) {
  return dataType == dtString || dataType == dtBytes || dataType == dtVarBytes;
}

uint16_t MaxDeclaredLength(uint8_t dataType, uint8_t subType) {
  return dataType == dtString && subType == stWideChar ? 256 : 512;
}

bool ValidFieldNameStart(std::string_view name) {
  if (name.empty()) return false;
  auto c = static_cast<unsigned char>(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool ValidFieldName(std::string_view name) {
  return ValidFieldNameStart(name) && name.size() <= kMaxFieldNameLength;
}

void DeriveFieldSizes(TFieldDefinition& field) {
  field.DataSize = FieldDataSize(field.DataType, field.SubType, field.Length);
  field.DataDecimals = field.Decimals;
}

uint32_t RecordLengthFor(const TFieldDefinitions& fields) {
  uint32_t length = kFirstFieldOffset;
  for (const auto& f : fields)
    if (!f.ExpressionField) length += f.DataSize + 1u;
  return (length + 7u) & ~7u;
}

void ApplyFieldDefinitionRules(const TTableDefinitionRules& rules, TFieldDefinitions& fields,
                               std::string_view tableName) {
  if (rules.Encrypted && !ValidTablePassword(rules.Password))
    RaiseTableError(CAIRN_INVALIDPASSWORD, tableName);
  if (rules.LocaleID != 0 && !Engine().IsValidLocale(rules.LocaleID))
    RaiseTableError(CAIRN_CANNOTLOADLDDRV, tableName);
  if (fields.empty() || fields.size() > kMaxFieldCount) RaiseTableError(CAIRN_FLDLIMIT, tableName);
  if (rules.IndexPageSize < 1024 || rules.IndexPageSize > 16384 || rules.SecondaryIndexCount > 30)
    RaiseTableError(CAIRN_INDEXLIMIT, tableName);
  if (rules.BlobBlockSize < 64 || rules.BlobBlockSize > 65536)
    RaiseTableError(CAIRN_BLOBLIMIT, tableName);

  uint32_t offset = kFirstFieldOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& f = fields[i];
    f.FieldName = std::string(Trim(f.FieldName));
    bool duplicate = false;
    for (size_t j = 0; j < i && !duplicate; ++j)
      duplicate = SameText(fields[j].FieldName, f.FieldName);
    if (!ValidFieldName(f.FieldName) || SameText(f.FieldName, kRecordIDFieldName) ||
        SameText(f.FieldName, kRecordHashFieldName) || duplicate)
      RaiseFieldError(CAIRN_INVALIDFIELDNAME, f, tableName);
    if (!f.IsSystemField()) {
      for (size_t j = 0; j < i; ++j)
        if (fields[j].FieldNum == f.FieldNum) RaiseFieldError(CAIRN_INVALIDFLDTYPE, f, tableName);
    }
    if (!IsKnownDataType(f.DataType)) RaiseFieldError(CAIRN_INVALIDFLDTYPE, f, tableName);
    if (HasDeclaredLength(f.DataType)) {
      if (f.Length < 1 || f.Length > MaxDeclaredLength(f.DataType, f.SubType))
        RaiseFieldError(CAIRN_INVALIDFLDTYPE, f, tableName);
    } else {
      f.Length = 0;
    }
    if (!IsValidValueText(f.DataType, f.Default) || !IsValidValueText(f.DataType, f.Minimum) ||
        !IsValidValueText(f.DataType, f.Maximum))
      RaiseFieldError(CAIRN_INVALIDVCHKSTRUCT, f, tableName);
    if (f.Compression != 0 && (f.DataType != dtBlob || f.Compression > 9))
      RaiseFieldError(CAIRN_INVALIDFLDTYPE, f, tableName);
    if (f.ExpressionField && !rules.AllowExpressionFields)
      RaiseFieldError(CAIRN_INVALIDFLDTYPE, f, tableName);
    if (f.DataType != dtBCD) f.Decimals = 0;
    DeriveFieldSizes(f);
    if (!f.ExpressionField) {
      if (rules.AssignOffsets) f.Offset = static_cast<uint16_t>(offset);
      offset += f.DataSize + 1u;
    }
  }
}

}  // namespace cairn
