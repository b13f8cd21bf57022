#include "components/cairn_table_defs.h"

#include <algorithm>

#include "components/cairn_table.h"
#include "components/field_types.h"
#include "engine/foundation/errors.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {

namespace {

bool IsSizedText(TFieldType type) {
  return type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar ||
         type == ftWideString || type == ftGuid;
}

int DefaultSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftBCD:
      return 4;
    case ftGuid:
      return 38;
    case ftArray:
      return 10;
    default:
      return 0;
  }
}

void CheckSize(TFieldType type, int size) {
  const bool valid = IsSizedText(type) ? size >= 1 && size <= 512
                     : type == ftBCD   ? size >= 0 && size <= 32
                                       : size == 0;
  if (!valid) DatabaseError("Invalid field size");
}

std::string Cut(std::string text, size_t maxBytes) {
  TruncateUtf8(text, maxBytes);
  return text;
}

}  // namespace

std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    std::string name(Trim(list.substr(start, end - start)));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// --- Field definitions.

TCairnFieldDef::TCairnFieldDef(int fieldNo, std::string name, TFieldType dataType, int size)
    : FFieldNo(fieldNo), FName(std::move(name)), FDataType(dataType), FSize(size) {
  CheckSize(dataType, size);
}

void TCairnFieldDef::SetDataType(TFieldType dataType) {
  FDataType = dataType;
  FSize = DefaultSize(dataType);
}

void TCairnFieldDef::SetSize(int size) {
  if (size != 0) CheckSize(FDataType, size);
  FSize = size;
}

void TCairnFieldDef::SetRequired(bool required) {
  FAttributes.Set(faRequired, required);
}

TFieldDefinition TCairnFieldDef::ToEngine(uint16_t fieldNum) const {
  TFieldDefinition field;
  field.FieldNum = fieldNum;
  field.FieldName = Cut(FName, 60);
  const TEngineFieldType type = EngineFieldType(FDataType);
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  if (FDataType == ftGuid) {
    field.Length = 38;
  } else if (IsSizedText(FDataType)) {
    field.Length = static_cast<uint16_t>(FSize);
  } else if (FDataType == ftBCD) {
    field.Decimals = static_cast<uint8_t>(FSize);
  }
  field.Required = Required();
  field.CharCase = CharCase;
  field.Compression = Compression;
  field.Default = Cut(DefaultValue, 100);
  field.Minimum = Cut(MinValue, 100);
  field.Maximum = Cut(MaxValue, 100);
  field.Description = Cut(Description, 100);
  return field;
}

std::unique_ptr<TCairnFieldDef> TCairnFieldDef::FromEngine(const TFieldDefinition& field) {
  const TDataSetFieldType type = DataSetFieldType(field);
  // The engine's sizes are its own (a BCD field may carry no decimals at
  // all): the definition takes them as stored instead of checking them.
  auto def = std::make_unique<TCairnFieldDef>(field.FieldNum, field.FieldName, ftUnknown, 0);
  def->FDataType = type.Type;
  def->FSize = type.Size;
  def->SetRequired(field.Required);
  def->DefaultValue = field.Default;
  def->MinValue = field.Minimum;
  def->MaxValue = field.Maximum;
  def->Description = field.Description;
  def->CharCase = static_cast<TFieldCharCase>(field.CharCase);
  def->Compression = field.Compression;
  return def;
}

// --- Field definition collection.

TCairnFieldDef& TCairnFieldDefs::Place(size_t position,
                                       std::unique_ptr<TCairnFieldDef> definition) {
  // The user's definitions are the table's from now on: a refresh would
  // replace them by the stored ones.
  FStale = false;
  position = std::min(position, FItems.size());
  return **FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(position),
                         std::move(definition));
}

TCairnFieldDef& TCairnFieldDefs::Add(const std::string& name, TFieldType dataType, int size,
                                     bool required, const std::string& defaultValue,
                                     const std::string& minValue, const std::string& maxValue,
                                     const std::string& description, TFieldCharCase charCase,
                                     uint8_t compression) {
  return Insert(Count(), 0, name, dataType, size, required, defaultValue, minValue, maxValue,
                description, charCase, compression);
}

TCairnFieldDef& TCairnFieldDefs::Add(int fieldNo, const std::string& name, TFieldType dataType,
                                     int size, bool required, const std::string& defaultValue,
                                     const std::string& minValue, const std::string& maxValue,
                                     const std::string& description, TFieldCharCase charCase,
                                     uint8_t compression) {
  return Insert(Count(), fieldNo, name, dataType, size, required, defaultValue, minValue, maxValue,
                description, charCase, compression);
}

TCairnFieldDef& TCairnFieldDefs::Insert(int insertPos, const std::string& name, TFieldType dataType,
                                        int size, bool required, const std::string& defaultValue,
                                        const std::string& minValue, const std::string& maxValue,
                                        const std::string& description, TFieldCharCase charCase,
                                        uint8_t compression) {
  return Insert(insertPos, 0, name, dataType, size, required, defaultValue, minValue, maxValue,
                description, charCase, compression);
}

TCairnFieldDef& TCairnFieldDefs::Insert(int insertPos, int fieldNo, const std::string& name,
                                        TFieldType dataType, int size, bool required,
                                        const std::string& defaultValue,
                                        const std::string& minValue, const std::string& maxValue,
                                        const std::string& description, TFieldCharCase charCase,
                                        uint8_t compression) {
  if (name.empty()) DatabaseError("Field name missing");
  auto def = std::make_unique<TCairnFieldDef>(fieldNo, name, dataType, size);
  def->SetRequired(required);
  def->DefaultValue = defaultValue;
  def->MinValue = minValue;
  def->MaxValue = maxValue;
  def->Description = description;
  def->CharCase = charCase;
  def->Compression = compression;
  return Place(static_cast<size_t>(std::max(insertPos, 0)), std::move(def));
}

void TCairnFieldDefs::Delete(int index) {
  FItems.erase(FItems.begin() + index);
}

TCairnFieldDef* TCairnFieldDefs::FindDef(std::string_view name) const {
  for (const auto& item : FItems)
    if (SameText(item->Name(), name)) return item.get();
  return nullptr;
}

TCairnFieldDef& TCairnFieldDefs::Find(std::string_view name) const {
  TCairnFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseError("Field '%s' not found", {std::string(name)});
  return *def;
}

void TCairnFieldDefs::Update() {
  if (FStale) FTable.RefreshDefinitions(false);
}

// --- Index definitions.

std::string TCairnIndexDef::DisplayName() const {
  return FName.empty() && FOptions.Contains(ixPrimary) ? "<Primary>" : FName;
}

std::string TCairnIndexDef::Fields() const {
  return FOptions.Contains(ixExpression) ? std::string() : FFields;
}

void TCairnIndexDef::SetFields(std::string fields) {
  FFields = std::move(fields);
  FOptions.Exclude(ixExpression);
}

void TCairnIndexDef::SetDescFields(std::string fields) {
  FDescFields = std::move(fields);
  if (!FDescFields.empty()) FOptions.Include(ixDescending);
}

void TCairnIndexDef::SetOptions(TIndexOptions options) {
  FOptions = options;
  if (options.Contains(ixDescending) && FDescFields.empty()) FDescFields = FFields;
}

TIndexDefinition TCairnIndexDef::ToEngine(const TCairnFieldDefs& fields,
                                          std::string_view tableName) const {
  const std::vector<std::string> keys = SplitFieldList(FFields);
  if (keys.size() > static_cast<size_t>(kMaxKeyFields))
    RaiseTableError(CAIRN_INDEXLIMIT, tableName);
  const std::vector<std::string> descending = SplitFieldList(FDescFields);
  TIndexDefinition index;
  index.IndexName = Cut(FName, kMaxIndexNameLength);
  index.KeyDescending = FOptions.Contains(ixDescending);
  index.KeyCaseInsensitive = FOptions.Contains(ixCaseInsensitive);
  index.KeyUnique = FOptions.Contains(ixUnique);
  index.KeyFieldCount = static_cast<uint8_t>(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    index.KeyFields[i] = SameText(key, "RecordID") ? kRecordIDFieldNum
                         : SameText(key, "RecordHash")
                             ? kRecordHashFieldNum
                             : static_cast<uint16_t>(fields.Find(key).FieldNo());
    index.KeyDescendingFields[i] =
        std::any_of(descending.begin(), descending.end(),
                    [&](const std::string& name) { return SameText(name, key); });
  }
  index.KeyCompressionType = Compression;
  index.NoKeyStatistics = NoKeyStatistics;
  return index;
}

// --- Index definition collection.

TCairnIndexDef& TCairnIndexDefs::Add(const std::string& name, const std::string& fields,
                                     TIndexOptions options, const std::string& descFields,
                                     TIndexCompression compression, bool noKeyStatistics) {
  for (const auto& item : FItems)
    if (SameText(item->Name(), name)) DatabaseError("Duplicate index name '%s'", {name});
  auto def = std::make_unique<TCairnIndexDef>(name);
  def->SetFields(fields);
  def->SetDescFields(descFields);
  if (!descFields.empty()) options.Include(ixDescending);
  def->SetOptions(options);
  def->Compression = compression;
  def->NoKeyStatistics = noKeyStatistics;
  FStale = false;
  FItems.push_back(std::move(def));
  return *FItems.back();
}

void TCairnIndexDefs::Delete(int index) {
  FItems.erase(FItems.begin() + index);
}

TCairnIndexDef& TCairnIndexDefs::Find(std::string_view name) const {
  for (const auto& item : FItems)
    if (SameText(item->Name(), name)) return *item;
  DatabaseError("Index '%s' not found", {std::string(name)});
}

TCairnIndexDef& TCairnIndexDefs::FindIndexForFields(const std::string& fields) {
  TCairnIndexDef* def = GetIndexForFields(fields);
  if (def == nullptr) DatabaseError("No index for fields '%s'", {fields});
  return *def;
}

TCairnIndexDef* TCairnIndexDefs::GetIndexForFields(const std::string& fields,
                                                   bool caseInsensitive) {
  Update();
  const auto qualifies = [&](const TCairnIndexDef& def) {
    const TIndexOptions options = def.Options();
    if (options.Contains(ixDescending) || options.Contains(ixExpression)) return false;
    return !caseInsensitive || options.Contains(ixCaseInsensitive);
  };
  for (const auto& item : FItems)
    if (qualifies(*item) && SameText(item->Fields(), fields)) return item.get();
  for (const auto& item : FItems) {
    const std::string list = item->Fields();
    if (!qualifies(*item) || list.size() <= fields.size()) continue;
    if (SameText(std::string_view(list).substr(0, fields.size()), fields) &&
        list[fields.size()] == ';')
      return item.get();
  }
  return nullptr;
}

void TCairnIndexDefs::Update() {
  if (FStale) FTable.RefreshDefinitions(true);
}

}  // namespace cairn
