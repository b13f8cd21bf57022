// The definitions a table component carries of its table's fields and
// indexes, and their conversion to and from the engine's definitions.
//
// A field definition has a number, a name, a dataset type and a size with
// the engine's extras (default, limits, description, letter case,
// compression). Its size obeys the type: 1 ... 512 for the string, binary
// and GUID types, at most 32 for BCD, 0 for every other type ("Invalid field
// size"); setting the type sets the type's default size.
//
// An index definition names its fields as "A;B", the descending ones the
// same way. Descending options without descending fields make every index
// field descending; descending fields imply the descending option.
//
// Both collections are refreshed from the table (Update) when stale: on
// open, after the table name changed and after any change of structure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/cairn_database.h"
#include "engine/core/session.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/index_definition.h"
#include "toolkit/db_types.h"
#include "toolkit/small_set.h"

namespace cairn {

class TCairnTable;

enum TFieldAttribute { faRequired, faReadonly, faFixed };
using TFieldAttributes = TSmallSet<TFieldAttribute>;

class TCairnFieldDef {
 public:
  // Checks the size against the type.
  TCairnFieldDef(int fieldNo, std::string name, TFieldType dataType, int size);

  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int fieldNo) { FFieldNo = fieldNo; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TFieldType DataType() const { return FDataType; }
  // Also sets the size to the type's default.
  void SetDataType(TFieldType dataType);
  int Size() const { return FSize; }
  // A non-zero size is checked against the type.
  void SetSize(int size);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes attributes) { FAttributes = attributes; }
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool required);

  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  uint8_t Compression = 0;

  // The engine definition numbered fieldNum.
  TFieldDefinition ToEngine(uint16_t fieldNum) const;
  // The definition of an engine field that has a dataset type.
  static std::unique_ptr<TCairnFieldDef> FromEngine(const TFieldDefinition& field);

 private:
  int FFieldNo;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  TFieldAttributes FAttributes;
};

class TCairnFieldDefs {
 public:
  explicit TCairnFieldDefs(TCairnTable& table) : FTable(table) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  TCairnFieldDef& operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }

  // Adds (or inserts before insertPos) a definition; "Field name missing"
  // for an empty name, "Invalid field size" for a size the type refuses, in
  // which case nothing is added. A fieldNo of 0 leaves the number to the
  // table's create or restructure.
  TCairnFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0,
                      bool required = false, const std::string& defaultValue = {},
                      const std::string& minValue = {}, const std::string& maxValue = {},
                      const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                      uint8_t compression = 0);
  TCairnFieldDef& Add(int fieldNo, const std::string& name, TFieldType dataType, int size = 0,
                      bool required = false, const std::string& defaultValue = {},
                      const std::string& minValue = {}, const std::string& maxValue = {},
                      const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                      uint8_t compression = 0);
  TCairnFieldDef& Insert(int insertPos, const std::string& name, TFieldType dataType, int size = 0,
                         bool required = false, const std::string& defaultValue = {},
                         const std::string& minValue = {}, const std::string& maxValue = {},
                         const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                         uint8_t compression = 0);
  TCairnFieldDef& Insert(int insertPos, int fieldNo, const std::string& name, TFieldType dataType,
                         int size = 0, bool required = false, const std::string& defaultValue = {},
                         const std::string& minValue = {}, const std::string& maxValue = {},
                         const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                         uint8_t compression = 0);
  void Delete(int index);
  void Clear() { FItems.clear(); }

  // Ignoring case; null when none.
  TCairnFieldDef* FindDef(std::string_view name) const;
  // The same; "Field '%s' not found".
  TCairnFieldDef& Find(std::string_view name) const;

  // Reads the definitions from the table unless they are fresh.
  void Update();
  bool Stale() const { return FStale; }
  void SetStale() { FStale = true; }

 private:
  friend class TCairnTable;
  class TComponent;
  TCairnFieldDef& Place(size_t position, std::unique_ptr<TCairnFieldDef> definition);

  TCairnTable& FTable;
  std::vector<std::unique_ptr<TCairnFieldDef>> FItems;
  bool FStale = true;
};

enum TIndexOption {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained
};
using TIndexOptions = TSmallSet<TIndexOption>;

class TCairnIndexDef {
 public:
  explicit TCairnIndexDef(std::string name) : FName(std::move(name)) {}

  const std::string& Name() const { return FName; }
  // "<Primary>" for an unnamed primary index.
  std::string DisplayName() const;
  // Empty for an expression index.
  std::string Fields() const;
  // Clears ixExpression.
  void SetFields(std::string fields);
  const std::string& DescFields() const { return FDescFields; }
  // Non-empty fields add ixDescending.
  void SetDescFields(std::string fields);
  TIndexOptions Options() const { return FOptions; }
  // ixDescending without descending fields makes the index fields the
  // descending ones.
  void SetOptions(TIndexOptions options);
  TIndexCompression Compression = icNone;
  bool NoKeyStatistics = false;

  // The engine definition; the field names are looked up in fields
  // ("RecordID" and "RecordHash" name the system fields). More than 128 key
  // fields raise 9487 before any is placed.
  TIndexDefinition ToEngine(const TCairnFieldDefs& fields, std::string_view tableName) const;
  // The definition of slot position of the cursor's table, its field
  // numbers named through fieldName.
  template <class FieldName>
  static std::unique_ptr<TCairnIndexDef> FromEngine(const TIndexDefinition& index, int position,
                                                    FieldName&& fieldName);

 private:
  std::string FName;
  std::string FFields;
  std::string FDescFields;
  TIndexOptions FOptions;
};

class TCairnIndexDefs {
 public:
  explicit TCairnIndexDefs(TCairnTable& table) : FTable(table) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  TCairnIndexDef& operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }

  // "Duplicate index name '%s'" when one of that name (ignoring case) is
  // there already.
  TCairnIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options,
                      const std::string& descFields = {}, TIndexCompression compression = icNone,
                      bool noKeyStatistics = false);
  void Delete(int index);
  void Clear() { FItems.clear(); }

  // "Index '%s' not found".
  TCairnIndexDef& Find(std::string_view name) const;
  // The index GetIndexForFields picks; "No index for fields '%s'".
  TCairnIndexDef& FindIndexForFields(const std::string& fields);
  // After refreshing: the first index whose field list equals fields
  // (ignoring case), else the first whose list begins with them followed by
  // ";". Descending and expression indexes never qualify; with
  // caseInsensitive neither do case-sensitive ones. Null when none.
  TCairnIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive = false);

  void Update();
  bool Stale() const { return FStale; }
  void SetStale() { FStale = true; }

 private:
  friend class TCairnTable;
  class TComponent;

  TCairnTable& FTable;
  std::vector<std::unique_ptr<TCairnIndexDef>> FItems;
  bool FStale = true;
};

// The properties a table is created or restructured with. Space and
// include characters are given as the characters themselves; empty stands
// for the engine's default set. The stop words are separated by blanks.
// For a restructure, a LastAutoIncValue of -1 keeps the table's counter.
struct TCairnTableProperties {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  // Never logged or shown.
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncValue = 0;
  std::string TextIndexFields;
  std::string TextIndexStopWords;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

// What a table says of itself: its properties as a restructure takes them,
// except the password, which is never handed out, and its format version
// ("1.00" ... "4.00") and the time of its last change (as stored).
struct TCairnTableInfo : TCairnTableProperties {
  std::string VersionNum;
  double LastUpdated = 0;
};

// What the maintenance operations report, unchanged from the engine (the
// stepped progress and log events are the database component's).
using TProgressEvent = std::function<void(TComponent& sender, int percentDone)>;
// Clearing goOn stops the restructure, leaving the table as it was.
using TDataLostEvent = std::function<void(TComponent& sender, TDataLossCause cause,
                                          const std::string& contextInfo, bool& goOn)>;

// Splits "A;B" into its trimmed, non-empty names.
std::vector<std::string> SplitFieldList(std::string_view list);

template <class FieldName>
std::unique_ptr<TCairnIndexDef> TCairnIndexDef::FromEngine(const TIndexDefinition& index,
                                                           int position, FieldName&& fieldName) {
  auto def = std::make_unique<TCairnIndexDef>(index.IndexName);
  std::string fields;
  std::string descFields;
  for (int i = 0; i < index.KeyFieldCount && i < kMaxKeyFields; ++i) {
    const uint16_t number = index.KeyFields[static_cast<size_t>(i)];
    if (number == 0) break;
    const std::string name = number == kRecordIDFieldNum     ? std::string("RecordID")
                             : number == kRecordHashFieldNum ? std::string("RecordHash")
                                                             : fieldName(number);
    fields += (fields.empty() ? "" : ";") + name;
    if (index.KeyDescendingFields[static_cast<size_t>(i)])
      descFields += (descFields.empty() ? "" : ";") + name;
  }
  TIndexOptions options;
  if (position == 0) options.Include(ixPrimary);
  if (index.KeyDescending) options.Include(ixDescending);
  if (index.KeyCaseInsensitive) options.Include(ixCaseInsensitive);
  if (index.KeyUnique) options.Include(ixUnique);
  def->FFields = fields;
  def->FDescFields = descFields;
  def->FOptions = options;
  def->Compression = static_cast<TIndexCompression>(index.KeyCompressionType);
  def->NoKeyStatistics = index.NoKeyStatistics;
  return def;
}

}  // namespace cairn
