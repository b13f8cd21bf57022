// Field definitions: what a dataset's source says about its columns, from
// which the dataset makes its default fields and against which it binds
// declared ones.
//
// A dataset fills its definitions in InternalInitFieldDefs. They are current
// while Updated is set; a change of the source (another table name) clears
// it, and Update reads them again. A derived definition may carry more (the
// engine's description, default and limits); it is added whole with Add.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/db_types.h"

namespace cairn {

class TComponent;
class TDataSet;
class TField;

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType dataType, int size, bool required, int fieldNo)
      : FName(std::move(name)),
        FDataType(dataType),
        FSize(size),
        FRequired(required),
        FFieldNo(fieldNo) {}
  virtual ~TFieldDef() = default;

  const std::string& Name() const { return FName; }
  TFieldType DataType() const { return FDataType; }
  // As TField::Size.
  int Size() const { return FSize; }
  // Total digits of a BCD value, 0 when not stated.
  int Precision() const { return FPrecision; }
  void SetPrecision(int precision) { FPrecision = precision; }
  bool Required() const { return FRequired; }
  int FieldNo() const { return FFieldNo; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  // A hidden column gets no default field.
  bool Hidden() const { return FHidden; }
  void SetHidden(bool hidden) { FHidden = hidden; }
  // The column is an internal calculated one.
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool value) { FInternalCalcField = value; }

  // Makes the field of this definition's type, owned by owner, with the
  // definition's name, size and flags, in dataSet. Raises "Field '%s' is of
  // an unknown type" for ftUnknown and "Field '%s' is of an unsupported
  // type" for the structured kinds.
  virtual TField* CreateField(TComponent* owner, TDataSet& dataSet) const;

 private:
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  bool FRequired;
  int FFieldNo;
  bool FReadOnly = false;
  bool FHidden = false;
  bool FInternalCalcField = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet& dataSet) : FDataSet(dataSet) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef& operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }

  // Adds a definition numbered Count() + 1 when fieldNo is 0.
  TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false,
                 int fieldNo = 0);
  TFieldDef& Add(std::unique_ptr<TFieldDef> definition);
  void Clear() { FItems.clear(); }

  // The definition of that name, ignoring case; null when none.
  TFieldDef* FindDef(std::string_view name) const;
  // The same; raises "Field '<name>' not found".
  TFieldDef& Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  // Reads the definitions from the dataset's source unless they are current.
  void Update();

 private:
  TDataSet& FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
};

// Makes a field of the class of that type, owned by owner. fieldName names
// the field in the messages for the types that have no field class.
TField* CreateFieldOfType(TFieldType type, TComponent* owner, const std::string& fieldName);

}  // namespace cairn
