#include "toolkit/binary_fields.h"

#include <algorithm>
#include <cstring>

#include "toolkit/dataset.h"
#include "toolkit/exceptions.h"
#include "toolkit/stream.h"

namespace cairn {

TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner, type) {
  SetSize(16);
}

TValue TBytesField::AsValue() const {
  std::string bytes(static_cast<size_t>(DataSize()), '\0');
  return GetData(bytes.data()) ? TValue::Bytes(std::move(bytes)) : TValue();
}

void TBytesField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  std::string bytes = value.AsString();
  bytes.resize(static_cast<size_t>(DataSize()), '\0');
  SetData(bytes.data());
}

TValue TVarBytesField::AsValue() const {
  std::string buffer(static_cast<size_t>(std::max(DataSize(), 2)), '\0');
  if (!GetData(buffer.data())) return TValue();
  size_t length =
      static_cast<uint8_t>(buffer[0]) | static_cast<size_t>(static_cast<uint8_t>(buffer[1])) << 8;
  return TValue::Bytes(buffer.substr(2, std::min(length, buffer.size() - 2)));
}

void TVarBytesField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  std::string bytes = value.AsString();
  size_t capacity = static_cast<size_t>(std::max(DataSize() - 2, 0));
  size_t length = std::min(bytes.size(), capacity);
  std::string buffer(capacity + 2, '\0');
  buffer[0] = static_cast<char>(length & 0xFF);
  buffer[1] = static_cast<char>(length >> 8);
  std::memcpy(buffer.data() + 2, bytes.data(), length);
  SetData(buffer.data());
}

TValue TBlobField::AsValue() const {
  if (IsNull()) return TValue();
  return TValue::Bytes(AsString());
}

void TBlobField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  SetAsString(value.AsString());
}

std::unique_ptr<TStream> TBlobField::Stream(TBlobStreamMode mode) const {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) DatabaseError("Field '%s' has no dataset", {DisplayName()});
  // The dataset's streams take the field as it is theirs to mark modified;
  // only the writing ones do, and those are made by the non-const members.
  return dataSet->CreateBlobStream(const_cast<TBlobField&>(*this), mode);
}

std::string TBlobField::AsString() const {
  return Stream(bmRead)->ReadText();
}

void TBlobField::SetAsString(std::string_view text) {
  Stream(bmWrite)->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TBlobField::Clear() {
  Stream(bmWrite);
}

int64_t TBlobField::BlobSize() const {
  return Stream(bmRead)->Size();
}

void TBlobField::LoadFromStream(TStream& source) {
  Stream(bmWrite)->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(TStream& target) const {
  target.CopyFrom(*Stream(bmRead), 0);
}

void TBlobField::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

bool TBlobField::Modified() const {
  return FModified && DataSet() != nullptr && DataSet()->ActiveBuffer() == FModifiedRecord;
}

void TBlobField::SetModified(bool modified) {
  FModified = modified;
  FModifiedRecord = modified && DataSet() != nullptr ? DataSet()->ActiveBuffer() : nullptr;
}

TValue TMemoField::AsValue() const {
  if (IsNull()) return TValue();
  return TValue(AsString());
}

}  // namespace cairn
