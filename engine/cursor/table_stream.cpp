#include "engine/cursor/table_stream.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "platform/text.h"

namespace cairn {
namespace {

template <class T>
void Append(std::vector<uint8_t>& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  StoreLE<T>(out.data() + at, value);
}

// A definition a data file could hold.
bool ValidStreamField(const TStreamField& field) {
  if (!IsKnownDataType(field.DataType) || !ValidFieldName(field.Name) ||
      SameName(field.Name, kRecordIDFieldName) || SameName(field.Name, kRecordHashFieldName))
    return false;
  if (field.DataDecimals != 0 && (field.DataType != dtBCD || field.DataDecimals > 32)) return false;
  switch (field.DataType) {
    case dtString:
      return field.DataSize >= 2 && field.DataSize <= MaxDeclaredLength(dtString, stNone) + 1u;
    case dtBytes:
    case dtVarBytes:
      return field.DataSize >= 1 && field.DataSize <= MaxDeclaredLength(field.DataType, stNone);
    default:
      return field.DataSize == FieldDataSize(field.DataType, stNone, 0);
  }
}

}  // namespace

void RaiseStreamError(std::string_view tableName, std::string_view message,
                      std::string_view fieldName) {
  TErrorItems items;
  items.TableName = tableName;
  items.FieldName = fieldName;
  items.Message = std::string(message) + " in stream data";
  RaiseError(CAIRN_LOADSTREAMERROR, items);
}

void WriteStreamHeader(const TMD5Digest& signature, const TFieldDefinitions& fields,
                       std::vector<uint8_t>& out) {
  uint8_t bytes[16];
  signature.ToBytes(bytes);
  out.insert(out.end(), bytes, bytes + 16);
  Append<int64_t>(out, kStreamVersion);
  Append<int16_t>(out, static_cast<int16_t>(fields.size()));
  for (const TFieldDefinition& f : fields) {
    out.push_back(f.DataType);
    Append<uint16_t>(out, f.DataSize);
    out.push_back(f.DataDecimals);
    const size_t length = Utf8PrefixLength(f.FieldName, 255);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), f.FieldName.begin(),
               f.FieldName.begin() + static_cast<ptrdiff_t>(length));
  }
}

TStreamHeader ReadStreamHeader(std::span<const uint8_t> source, const TDataEngine& engine,
                               std::string_view tableName, size_t& pos) {
  pos = 0;
  const auto left = [&] { return source.size() - pos; };
  if (left() < 16 || !engine.IsValidSignature(TMD5Digest::FromBytes(source.data())))
    RaiseStreamError(tableName, "Invalid signature");
  pos += 16;
  TStreamHeader header;
  if (left() < 8) RaiseStreamError(tableName, "Invalid engine version number");
  header.Version = LoadLE<int64_t>(source.data() + pos);
  pos += 8;
  if (left() < 2) RaiseStreamError(tableName, "Invalid field count");
  const int16_t count = LoadLE<int16_t>(source.data() + pos);
  pos += 2;
  if (count < 0 || count > kMaxFieldCount) RaiseStreamError(tableName, "Invalid field count");
  const size_t sizeBytes = header.Version < kStreamWordSizeVersion ? 1 : 2;
  for (int16_t i = 0; i < count; ++i) {
    TStreamField field;
    if (left() < 1 + sizeBytes + 2) RaiseStreamError(tableName, "Invalid field definitions");
    field.DataType = source[pos++];
    field.DataSize = sizeBytes == 1 ? source[pos] : LoadLE<uint16_t>(source.data() + pos);
    pos += sizeBytes;
    field.DataDecimals = source[pos++];
    const size_t length = source[pos++];
    if (left() < length) RaiseStreamError(tableName, "Invalid field definitions");
    field.Name.assign(reinterpret_cast<const char*>(source.data() + pos), length);
    pos += length;
    if (!ValidStreamField(field))
      RaiseStreamError(tableName, "Invalid field definitions", field.Name);
    for (const TStreamField& other : header.Fields)
      if (SameName(other.Name, field.Name))
        RaiseStreamError(tableName, "Invalid field definitions", field.Name);
    header.Fields.push_back(std::move(field));
  }
  return header;
}

}  // namespace cairn
