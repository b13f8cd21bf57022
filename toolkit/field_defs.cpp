#include "toolkit/field_defs.h"

#include "platform/text.h"
#include "toolkit/binary_fields.h"
#include "toolkit/dataset.h"
#include "toolkit/date_time_fields.h"
#include "toolkit/exceptions.h"
#include "toolkit/numeric_fields.h"
#include "toolkit/string_fields.h"

namespace cairn {

TField* CreateFieldOfType(TFieldType type, TComponent* owner, const std::string& fieldName) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return TComponent::Create<TStringField>(owner, type);
    case ftWideString:
      return TComponent::Create<TWideStringField>(owner);
    case ftGuid:
      return TComponent::Create<TGuidField>(owner);
    case ftSmallint:
      return TComponent::Create<TSmallintField>(owner);
    case ftInteger:
      return TComponent::Create<TIntegerField>(owner);
    case ftWord:
      return TComponent::Create<TWordField>(owner);
    case ftAutoInc:
      return TComponent::Create<TAutoIncField>(owner);
    case ftLargeint:
      return TComponent::Create<TLargeintField>(owner);
    case ftFloat:
      return TComponent::Create<TFloatField>(owner);
    case ftCurrency:
      return TComponent::Create<TCurrencyField>(owner);
    case ftBCD:
      return TComponent::Create<TBCDField>(owner);
    case ftBoolean:
      return TComponent::Create<TBooleanField>(owner);
    case ftDate:
      return TComponent::Create<TDateField>(owner);
    case ftTime:
      return TComponent::Create<TTimeField>(owner);
    case ftDateTime:
      return TComponent::Create<TDateTimeField>(owner);
    case ftBytes:
      return TComponent::Create<TBytesField>(owner);
    case ftVarBytes:
      return TComponent::Create<TVarBytesField>(owner);
    case ftBlob:
    case ftTypedBinary:
      return TComponent::Create<TBlobField>(owner, type);
    case ftMemo:
    case ftFmtMemo:
      return TComponent::Create<TMemoField>(owner, type);
    case ftGraphic:
      return TComponent::Create<TGraphicField>(owner);
    case ftUnknown:
      DatabaseError("Field '%s' is of an unknown type", {fieldName});
    default:
      DatabaseError("Field '%s' is of an unsupported type", {fieldName});
  }
}

TField* TFieldDef::CreateField(TComponent* owner, TDataSet& dataSet) const {
  TField* field = CreateFieldOfType(FDataType, owner, FName);
  try {
    field->SetFieldName(FName);
    field->SetSize(FSize);
    field->SetRequired(FRequired);
    field->SetReadOnly(FReadOnly);
    if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
    field->SetDataSet(&dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                           int fieldNo) {
  return Add(std::make_unique<TFieldDef>(name, dataType, size, required,
                                         fieldNo != 0 ? fieldNo : Count() + 1));
}

TFieldDef& TFieldDefs::Add(std::unique_ptr<TFieldDef> definition) {
  if (FindDef(definition->Name()) != nullptr)
    DatabaseError("Duplicate field name '%s'", {definition->Name()});
  FItems.push_back(std::move(definition));
  return *FItems.back();
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
  TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseError("Field '%s' not found", {name});
  return *def;
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (SameText(FItems[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

void TFieldDefs::Update() {
  FDataSet.UpdateFieldDefs();
}

}  // namespace cairn
