#include "toolkit/field.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "toolkit/dataset.h"
#include "toolkit/exceptions.h"

namespace cairn {

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), FDataType(dataType) {}

TField::~TField() {
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    TField* same = dataSet->FindField(FFieldName);
    if (same != nullptr && !FFieldName.empty())
      DatabaseError("Duplicate field name '%s'", {FFieldName});
  }
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  if (dataSet != nullptr) dataSet->AddField(this);
}

void TField::SetFieldName(const std::string& name) {
  if (FDataSet != nullptr) {
    FDataSet->CheckInactive();
    TField* same = FDataSet->FindField(name);
    if (same != nullptr && same != this) DatabaseError("Duplicate field name '%s'", {name});
  }
  FFieldName = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldKind = kind;
}

void TField::SetSize(int size) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FSize = size;
}

int TField::Index() const {
  return FDataSet != nullptr ? FDataSet->FFields.IndexOf(this) : -1;
}

bool TField::CanModify() const {
  return !FReadOnly && FFieldKind != fkLookup && FDataSet != nullptr && FDataSet->CanModify();
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (dataSet == FLookupDataSet) return;
  if (FLookupDataSet != nullptr) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = dataSet;
  if (dataSet != nullptr) FreeNotification(dataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

bool TField::GetData(void* buffer) const {
  if (FValidating) {
    if (FValidateBuffer == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, FValidateBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  if (FDataSet == nullptr) DatabaseError("Field '%s' has no dataset", {DisplayName()});
  return FDataSet->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
  if (FDataSet == nullptr) DatabaseError("Field '%s' has no dataset", {DisplayName()});
  FDataSet->SetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValidateBuffer = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    FValidating = false;
    throw;
  }
  FValidating = false;
}

std::string TField::AsString() const {
  return AsValue().AsString();
}

void TField::SetAsString(std::string_view text) {
  SetAsValue(TValue(text));
}

int32_t TField::AsInteger() const {
  TValue v = AsValue();
  if (v.IsNull()) return 0;
  int64_t i = v.AsInteger();
  if (i < INT32_MIN || i > INT32_MAX)
    throw EConvertError(FormatText("%s is not a valid integer value", {std::to_string(i)}));
  return static_cast<int32_t>(i);
}

int64_t TField::AsLargeInt() const {
  TValue v = AsValue();
  return v.IsNull() ? 0 : v.AsInteger();
}

double TField::AsFloat() const {
  TValue v = AsValue();
  return v.IsNull() ? 0 : v.AsFloat();
}

int64_t TField::AsCurrency() const {
  TValue v = AsValue();
  return v.IsNull() ? 0 : v.AsCurrency();
}

bool TField::AsBoolean() const {
  TValue v = AsValue();
  return !v.IsNull() && v.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  TValue v = AsValue();
  return v.IsNull() ? TDateTime() : v.AsDateTime();
}

TValue TField::ValueInState(TDataSetState state) const {
  if (FDataSet == nullptr) DatabaseError("Field '%s' has no dataset", {DisplayName()});
  TDataSet::TTempState temp(*FDataSet, state);
  return AsValue();
}

TValue TField::OldValue() const {
  return ValueInState(dsOldValue);
}
TValue TField::NewValue() const {
  return ValueInState(dsNewValue);
}
TValue TField::CurValue() const {
  return ValueInState(dsCurValue);
}

void TField::SetNewValue(const TValue& value) {
  if (FDataSet == nullptr) DatabaseError("Field '%s' has no dataset", {DisplayName()});
  TDataSet::TTempState temp(*FDataSet, dsNewValue);
  SetAsValue(value);
}

void TField::FocusControl() {
  if (FDataSet != nullptr && FDataSet->Active()) FDataSet->DataEvent(deFocusControl, this);
}

TField* TFields::FindField(std::string_view name) const {
  for (TField* f : FList) {
    if (SameText(f->FieldName(), name)) return f;
  }
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError("Field '%s' not found", {name});
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  if (fieldNo <= 0) return nullptr;
  for (TField* f : FList) {
    if (f->FieldNo() == fieldNo) return f;
  }
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(FList.begin(), FList.end(), field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

}  // namespace cairn
