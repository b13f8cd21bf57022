#include "engine/sql/ddl_description.h"

#include <tuple>

#include "engine/sql/query_statement.h"
#include "platform/text.h"

namespace cairn {
namespace {

std::string Cut(std::string text, size_t maxBytes) {
  TruncateUtf8(text, maxBytes);
  return text;
}

// Length for the types that have one, scale for decimals, nothing else.
void SetType(TFieldDefinition& field, const TCreateField& column) {
  field.DataType = column.FDataType;
  field.SubType = column.FSubType;
  const bool sized =
      column.FDataType == dtString || column.FDataType == dtBytes || column.FDataType == dtVarBytes;
  field.Length = sized ? column.FLength : 0;
  field.Decimals = column.FDataType == dtBCD ? column.FDecimals : 0;
}

uint16_t KeyFieldNumber(TQueryStatement& statement, const TCreateIndexField& column,
                        const TFieldDefinitions& fields) {
  if (SameText(column.FFieldName, "RecordID")) return kRecordIDFieldNum;
  if (SameText(column.FFieldName, "RecordHash")) return kRecordHashFieldNum;
  const TFieldDefinition* field = FindColumn(fields, column.FFieldName);
  if (field == nullptr) UnknownColumnError(statement, *column.FExpressionTokens);
  return field->FieldNum;
}

void SetKeyFields(TQueryStatement& statement, TIndexDefinition& index, const TCreateIndex& clause,
                  const TFieldDefinitions& fields) {
  if (clause.FFieldsList.size() > static_cast<size_t>(kMaxKeyFields)) {
    statement.Verifier().GeneralError(
        clause.FLine, clause.FColumn,
        "More than " + std::to_string(kMaxKeyFields) + " index columns are not allowed");
  }
  for (size_t i = 0; i < clause.FFieldsList.size(); ++i) {
    const TCreateIndexField& column = clause.FFieldsList[i];
    index.KeyFields[i] = KeyFieldNumber(statement, column, fields);
    index.KeyDescendingFields[i] = column.FDescending;
    if (column.FDescending) index.KeyDescending = true;
  }
  index.KeyFieldCount = static_cast<uint8_t>(clause.FFieldsList.size());
}

TCharSet CharSetOf(std::string_view chars) {
  TCharSet set{};
  for (char c : chars) set[static_cast<unsigned char>(c)] = true;
  return set;
}

}  // namespace

TFieldDefinition ColumnDefinition(const TCreateField& column, uint16_t fieldNum) {
  TFieldDefinition field;
  field.FieldNum = fieldNum;
  SetType(field, column);
  field.FieldName = Cut(column.FFieldName, kMaxFieldNameLength);
  field.Description = Cut(column.FDescription, kFieldTextLength);
  field.CharCase = column.FCharCase;
  field.Required = column.FRequired;
  field.Default = Cut(column.FDefaultValue, kFieldTextLength);
  field.Minimum = Cut(column.FMinimumValue, kFieldTextLength);
  field.Maximum = Cut(column.FMaximumValue, kFieldTextLength);
  field.Compression = column.FCompression;
  field.ExpressionField = false;
  return field;
}

bool RedefineColumn(TFieldDefinition& field, const TCreateField& column) {
  const TFieldDefinition before = field;
  if (column.FDataType != dtNone) SetType(field, column);
  if (!column.FNewFieldName.empty())
    field.FieldName = Cut(column.FNewFieldName, kMaxFieldNameLength);
  if (column.FDescriptionSet) field.Description = Cut(column.FDescription, kFieldTextLength);
  if (column.FCharCaseSet) field.CharCase = column.FCharCase;
  if (column.FRequiredSet) field.Required = column.FRequired;
  if (column.FDefaultValueSet) field.Default = Cut(column.FDefaultValue, kFieldTextLength);
  if (column.FMinimumValueSet) field.Minimum = Cut(column.FMinimumValue, kFieldTextLength);
  if (column.FMaximumValueSet) field.Maximum = Cut(column.FMaximumValue, kFieldTextLength);
  if (column.FCompressionSet) field.Compression = column.FCompression;
  const auto stated = [](const TFieldDefinition& f) {
    return std::tie(f.FieldName, f.Description, f.DataType, f.SubType, f.Length, f.Decimals,
                    f.Required, f.CharCase, f.Default, f.Minimum, f.Maximum, f.Compression);
  };
  return stated(before) != stated(field);
}

const TFieldDefinition* FindColumn(const TFieldDefinitions& fields, std::string_view name) {
  for (const TFieldDefinition& field : fields) {
    if (SameText(field.FieldName, name)) return &field;
  }
  return nullptr;
}

void UnknownColumnError(TQueryStatement& statement, const TExpToken& name) {
  statement.Verifier().ExpectedTokenTypesError(name, tnField);
}

TIndexDefinition KeyDefinition(TQueryStatement& statement, const TCreateIndex& clause,
                               const TFieldDefinitions& fields) {
  TIndexDefinition index;
  index.IndexName = clause.FIndexName;
  index.KeyUnique = clause.FUnique;
  index.KeyCaseInsensitive = clause.FCaseInsensitive;
  index.KeyCompressionType = clause.FCompressionLevel;
  index.NoKeyStatistics = clause.FNoKeyStats;
  SetKeyFields(statement, index, clause, fields);
  return index;
}

TIndexDefinition TextIndexDefinition(TQueryStatement& statement, const TCreateIndex& clause,
                                     const TFieldDefinitions& fields) {
  TIndexDefinition index = TIndexDefinition::FullText();
  SetKeyFields(statement, index, clause, fields);
  return index;
}

bool TextParamsGiven(const TDataQuery& query) {
  return query.FStopWordsSet || query.FSpaceCharsSet || query.FIncludeCharsSet;
}

TTextIndexParams TextParamsOf(const TDataQuery& query) {
  TTextIndexParams params;
  params.StopWords = query.FStopWords;
  params.SpaceChars = CharSetOf(query.FSpaceChars);
  params.IncludeChars = CharSetOf(query.FIncludeChars);
  return params;
}

}  // namespace cairn
