// Fields: one column of a dataset, read and written in the dataset's
// current record, and the list of a dataset's fields.
//
// Values. A field holds no value of its own: GetData asks the dataset for the
// field's value in the record buffer the dataset's state selects, SetData
// hands a new value to the dataset. Values travel in the field's native form
// of DataSize bytes (the typed fields state theirs); the dataset stores them
// as it likes. A field without a value (Null) answers false to GetData, and
// SetData(nullptr) clears it.
//
// The typed accessors (AsString, AsInteger, ...) read and write through
// AsValue and SetAsValue, which each typed field defines, and convert as
// TValue does; reading Null gives the empty text, 0, false or day 0.
//
// Events. The dataset calls Validate with the proposed native value before
// it stores it; OnValidate may raise to refuse it and, while it runs, reads
// of the field give the proposed value. After the dataset stored a value it
// announces the change (TDataSet::DataEvent with deFieldChange), which calls
// OnChange and tells the data links.
//
// Kinds. A data field is a column of the dataset's records; a calculated or
// lookup field lives in the record buffer's calculated area at its Offset,
// written by OnCalcFields (or by the lookup) while the dataset calculates; an
// internal calculated field is computed like a calculated one and kept by
// the dataset in its records. A lookup field takes the value of
// LookupResultField of the record of LookupDataSet whose LookupKeyFields
// equal this dataset's KeyFields ("A;B" lists several).
//
// A field is a component: its owner frees it (the dataset for the fields it
// made itself, the window for declared ones). It joins a dataset with
// SetDataSet, only while the dataset is closed, and a dataset frees its
// fields when it is freed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/db_types.h"
#include "toolkit/value.h"

namespace cairn {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField&)>;

class TField : public TComponent {
 public:
  TField(TComponent* owner, TFieldType dataType);
  ~TField() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* dataSet);

  TFieldType DataType() const { return FDataType; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkLookup; }
  // The dataset's number of a data field, from its field definition; 0
  // while the field is not bound and for calculated and lookup fields.
  int FieldNo() const { return FFieldNo; }
  // The position in the dataset's fields, -1 without a dataset.
  int Index() const;

  // The declared size: bytes of a string, characters of a wide string,
  // decimal places of a BCD field, bytes of a binary field; 0 for the rest.
  int Size() const { return FSize; }
  void SetSize(int size);
  // The bytes of the native value.
  virtual int DataSize() const = 0;
  // The calculated or lookup field's place in the calculated area.
  int Offset() const { return FOffset; }

  // The label set for users; empty when none is set.
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& label) { FDisplayLabel = label; }
  // The name shown to users: the label, else the field name.
  const std::string& DisplayName() const {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
  }
  // Where the value comes from ("table.field"), for tools; free text.
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(const std::string& origin) { FOrigin = origin; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  virtual bool IsBlob() const { return false; }
  // Not read-only, of a dataset that can modify, and not a lookup field.
  bool CanModify() const;

  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& names) { FLookupKeyFields = names; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& name) { FLookupResultField = name; }
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& names) { FKeyFields = names; }

  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  void Validate(const void* buffer);
  bool IsNull() const { return !GetData(nullptr); }
  virtual void Clear() { SetData(nullptr); }

  virtual TValue AsValue() const = 0;
  // Null clears the field.
  virtual void SetAsValue(const TValue& value) = 0;
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view text);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetAsValue(TValue(value)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) { SetAsValue(TValue(value)); }
  double AsFloat() const;
  void SetAsFloat(double value) { SetAsValue(TValue(value)); }
  // In ten-thousandths.
  int64_t AsCurrency() const;
  void SetAsCurrency(int64_t value) { SetAsValue(TValue(TCurrency{value})); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetAsValue(TValue(value)); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value) { SetAsValue(TValue(value)); }

  // The value before the edit, the value being posted, and the value in the
  // database now: reads in the dataset's dsOldValue, dsNewValue and
  // dsCurValue states.
  TValue OldValue() const;
  TValue NewValue() const;
  void SetNewValue(const TValue& value);
  TValue CurValue() const;

  // Asks the data links to put the focus on this field's control.
  void FocusControl();

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;

  TValue ValueInState(TDataSetState state) const;

  TDataSet* FDataSet = nullptr;
  const TFieldType FDataType;
  std::string FFieldName;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FSize = 0;
  int FOffset = 0;
  std::string FDisplayLabel;
  std::string FOrigin;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  TDataSet* FLookupDataSet = nullptr;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  std::string FKeyFields;
  bool FValidating = false;
  const void* FValidateBuffer = nullptr;
};

// The fields of a dataset, in order. The list does not own them.
class TFields {
 public:
  int Count() const { return static_cast<int>(FList.size()); }
  TField* operator[](int index) const { return FList.at(static_cast<size_t>(index)); }
  std::vector<TField*>::const_iterator begin() const { return FList.begin(); }
  std::vector<TField*>::const_iterator end() const { return FList.end(); }

  // The field of that name, ignoring case; null when none.
  TField* FindField(std::string_view name) const;
  // The same; raises "Field '<name>' not found" when none.
  TField* FieldByName(std::string_view name) const;
  // The field with that field number; null when none.
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;

 private:
  friend class TDataSet;
  friend class TField;

  std::vector<TField*> FList;
};

}  // namespace cairn
