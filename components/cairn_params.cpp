#include "components/cairn_params.h"

#include <cstring>
#include <limits>

#include "components/field_types.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"
#include "toolkit/field.h"
#include "toolkit/stream.h"

namespace cairn {

// --- TCairnParam.

void TCairnParam::Set(TFieldType type, TValue value) {
  FDataType = type;
  FData = std::move(value);
  FBound = true;
}

void TCairnParam::SetValue(const TValue& value) {
  TFieldType type = FDataType;
  switch (value.Kind()) {
    case vkNull:
      break;
    case vkBoolean:
      type = ftBoolean;
      break;
    case vkInteger: {
      const int64_t n = value.AsInteger();
      type = n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()
                 ? ftInteger
                 : ftLargeint;
      break;
    }
    case vkFloat:
      type = ftFloat;
      break;
    case vkCurrency:
      type = ftCurrency;
      break;
    case vkDateTime:
      type = ftDateTime;
      break;
    case vkString:
      type = ftString;
      break;
    case vkBytes:
      type = ftBlob;
      break;
    case vkArray:
      type = ftArray;
      break;
  }
  Set(type, value);
}

void TCairnParam::AssignField(const TField& field) {
  FName = field.FieldName();
  Set(field.DataType(), field.AsValue());
}

void TCairnParam::AssignFieldValue(const TField& field, const TValue& value) {
  Set(field.DataType(), value);
}

void TCairnParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream, blobType);
}

void TCairnParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  if (!IsBlobType(blobType)) DatabaseError("Field '%s' is not a blob field", {FName});
  Set(blobType, TValue::Bytes(stream.ReadText()));
}

void TCairnParam::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TCairnParam::SaveToStream(TStream& stream) const {
  const std::string bytes = FData.AsString();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// --- TCairnParams.

TCairnParam& TCairnParams::CreateParam(TFieldType dataType, const std::string& name) {
  FItems.push_back(std::make_unique<TCairnParam>(name, dataType));
  return *FItems.back();
}

TCairnParam* TCairnParams::FindParam(const std::string& name) const {
  for (const auto& param : FItems)
    if (SameText(param->Name(), name)) return param.get();
  return nullptr;
}

TCairnParam& TCairnParams::ParamByName(const std::string& name) const {
  TCairnParam* param = FindParam(name);
  if (param == nullptr) DatabaseError("Parameter '%s' not found", {name});
  return *param;
}

void TCairnParams::Assign(const TCairnParams& other) {
  std::vector<std::unique_ptr<TCairnParam>> items;
  items.reserve(other.FItems.size());
  for (const auto& param : other.FItems) items.push_back(std::make_unique<TCairnParam>(*param));
  FItems = std::move(items);
}

void TCairnParams::AssignValues(const TCairnParams& other) {
  for (const auto& param : FItems) {
    if (const TCairnParam* old = other.FindParam(param->Name())) {
      const std::string name = param->Name();
      *param = *old;
      param->SetName(name);
    }
  }
}

// --- The parameter block.

namespace {

// The number of UTF-8 characters of a text.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The first bytes of a text holding at most `characters` characters.
std::string FirstCharacters(const std::string& text, size_t characters) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return text.substr(0, at);
}

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString;
}

template <class T>
T Narrow(const TCairnParam& param, int64_t value) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    DatabaseError("Value out of range for parameter '%s'", {param.Name()});
  return static_cast<T>(value);
}

template <class T>
std::string Bytes(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// One parameter's engine type, and its value bytes (empty for NULL). A
// blob's bytes are its data, which the block keeps and points to.
struct TParamValue {
  TEngineFieldType Type;
  bool Blob = false;
  bool Present = false;
  std::string Bytes;
  size_t DataSize = 0;
};

TParamValue ParamValue(const TCairnParam& param) {
  const TFieldType type = param.DataType();
  if (type == ftUnknown) DatabaseError("No parameter type for parameter '%s'", {param.Name()});
  if (IsStructuredType(type)) DatabaseError("Field '%s' is of an unsupported type", {param.Name()});
  TParamValue v;
  v.Type = EngineFieldType(type);
  v.Present = !param.IsNull();
  const TValue& value = param.Value();
  if (IsBlobType(type)) {
    v.Blob = true;
    if (v.Present) v.Bytes = value.AsString();
    return v;
  }
  switch (type) {
    case ftSmallint:
      if (v.Present) v.Bytes = Bytes(Narrow<int16_t>(param, value.AsInteger()));
      v.DataSize = 2;
      return v;
    case ftWord:
      if (v.Present) v.Bytes = Bytes(Narrow<uint16_t>(param, value.AsInteger()));
      v.DataSize = 2;
      return v;
    case ftBoolean:
      if (v.Present) v.Bytes = Bytes(static_cast<uint16_t>(value.AsBoolean() ? 1 : 0));
      v.DataSize = 2;
      return v;
    case ftInteger:
    case ftAutoInc:
      if (v.Present) v.Bytes = Bytes(Narrow<int32_t>(param, value.AsInteger()));
      v.DataSize = 4;
      return v;
    case ftDate:
      if (v.Present) v.Bytes = Bytes(value.AsDateTime().DayNumber());
      v.DataSize = 4;
      return v;
    case ftTime:
      if (v.Present) v.Bytes = Bytes(value.AsDateTime().TimeOfDay());
      v.DataSize = 4;
      return v;
    case ftFloat:
    case ftCurrency:
      if (v.Present) v.Bytes = Bytes(value.AsFloat());
      v.DataSize = 8;
      return v;
    case ftDateTime:
      if (v.Present) v.Bytes = Bytes(value.AsDateTime().Timestamp());
      v.DataSize = 8;
      return v;
    case ftLargeint:
      if (v.Present) v.Bytes = Bytes(value.AsInteger());
      v.DataSize = 8;
      return v;
    case ftBCD:
      if (v.Present) {
        v.Bytes.assign(kBcdSize, '\0');
        if (!CurrencyToBcd(value.AsCurrency(), 4, reinterpret_cast<uint8_t*>(v.Bytes.data())))
          DatabaseError("Value out of range for parameter '%s'", {param.Name()});
      }
      v.DataSize = kBcdSize;
      return v;
    case ftBytes:
    case ftVarBytes:
      v.Bytes = value.AsString();
      v.DataSize = v.Bytes.size();
      return v;
    default:
      break;
  }
  std::string text = value.AsString();
  if (IsStringType(type) && v.Present) {
    if (type != ftFixedChar) text.erase(text.find_last_not_of(' ') + 1);
    v.Present = !text.empty();
    if (CharacterCount(text) > kMaxStringParamChars) {
      v.Type = {dtBlob, stMemo};
      v.Blob = true;
      if (v.Present) v.Bytes = std::move(text);
      return v;
    }
  }
  v.DataSize = text.size() + 1;
  if (v.Present) v.Bytes = std::move(text) + '\0';
  return v;
}

}  // namespace

TParamBlock BuildParamBlock(const TCairnParams& params) {
  if (params.Count() > kMaxParamBlockCount)
    DatabaseError("Too many parameters (%d); at most 1023 are allowed",
                  {std::to_string(params.Count())});
  TParamBlock block;
  block.Definitions.reserve(static_cast<size_t>(params.Count()));
  for (int i = 0; i < params.Count(); ++i) {
    const TCairnParam& param = params[i];
    TParamValue v = ParamValue(param);
    if (v.Blob) v.DataSize = sizeof(uint32_t) + sizeof(const uint8_t*);
    const size_t offset = block.Buffer.size();
    if (offset + 1 + v.DataSize > std::numeric_limits<uint16_t>::max())
      DatabaseError("Parameter values too large");
    TFieldDefinition& d = block.Definitions.emplace_back();
    d.FieldNum = static_cast<uint16_t>(i + 1);
    d.FieldName = FirstCharacters(param.Name(), 60);
    d.DataType = v.Type.DataType;
    d.SubType = v.Type.SubType;
    d.DataSize = static_cast<uint16_t>(v.DataSize);
    d.DataDecimals = param.DataType() == ftBCD ? 4 : 0;
    d.Offset = static_cast<uint16_t>(offset);
    block.Buffer.resize(offset + 1 + v.DataSize, 0);
    uint8_t* at = block.Buffer.data() + offset;
    at[0] = v.Present ? 1 : 0;
    if (!v.Present) continue;
    if (v.Blob) {
      const std::string& data = block.BlobData.emplace_back(std::move(v.Bytes));
      const auto length = static_cast<uint32_t>(data.size());
      const auto* pointer = reinterpret_cast<const uint8_t*>(data.data());
      std::memcpy(at + 1, &length, sizeof length);
      std::memcpy(at + 1 + sizeof length, &pointer, sizeof pointer);
    } else {
      std::memcpy(at + 1, v.Bytes.data(), std::min(v.Bytes.size(), v.DataSize));
    }
  }
  return block;
}

}  // namespace cairn
