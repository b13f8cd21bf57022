// Opening and naming the source tables, and the field values the
// statement's expressions read from them.
#include "engine/sql/source_tables.h"

#include <algorithm>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/sub_select_values.h"
#include "engine/storage/field_value.h"
#include "platform/path.h"
#include "platform/text.h"

namespace cairn {

namespace {

std::string ContextOf(const TDataQuery& query) {
  return std::string(QueryTypeName(query.FQueryType)) + " SQL statement";
}

}  // namespace

TSourceCursor::TSourceCursor(const TSourceTable& parsed, TDataDirectory& directory,
                             TDataCursor& cursor)
    : FParsed(parsed), FDataDirectory(directory), FDataCursor(cursor) {}

TSourceCursor::~TSourceCursor() = default;

TRowSource::TRowSource(TDataQuery& query, TDataDirectory& database)
    : FQuery(query), FDatabase(database) {
  FEvaluator.FSource = this;
  FEvaluator.FErrorCode = CAIRN_SQLEXEC;
  FEvaluator.FErrorDBName = database.Name();
  FEvaluator.FErrorContext = ContextOf(query);
}

TRowSource::~TRowSource() {
  CloseTables();
}

void TRowSource::Prepare(const TSourceOptions& options) {
  FOptions = options;
  OpenTables();
  BuildJoins();
}

void TRowSource::OpenTables() {
  const std::string dataExtension = FDatabase.DataEngine().FDataExtension;
  for (const auto& parsed : FQuery.FSourceTables) {
    std::string tableName;
    TDataDirectory& directory = OpenTableDirectory(FDatabase, parsed->FTableName, tableName);
    if (SameText(FileExtension(tableName), dataExtension))
      tableName = std::string(WithoutExtension(tableName));
    const std::string aliasName = parsed->FAliasName.empty() ? tableName : parsed->FAliasName;
    if (FindTable(aliasName) != nullptr) {
      FDatabase.DataSession().CloseDataDirectory(&directory);
      TExpressionErrors errors = Verifier();
      errors.GeneralError(parsed->FLine, parsed->FColumn,
                          "Duplicate table or table correlation name " + aliasName);
    }
    TDataCursor* cursor = nullptr;
    try {
      cursor = &TDataCursor::Create(directory);
      cursor->SetTableName(tableName);
      cursor->FExclusive = parsed->FExclusive;
      cursor->FSourceTable = true;
      cursor->OpenCursor();
    } catch (...) {
      if (cursor != nullptr) cursor->Free();
      FDatabase.DataSession().CloseDataDirectory(&directory);
      throw;
    }
    auto table = std::make_unique<TSourceCursor>(*parsed, directory, *cursor);
    table->FTableName = tableName;
    table->FAliasName = aliasName;
    table->FCurRecordBuffer.assign(cursor->RecordSize(), 0);
    FTables.push_back(std::move(table));
  }
  FJoinOrder.clear();
  for (const auto& table : FTables) FJoinOrder.push_back(table.get());
  NumberJoinOrder();
}

void TRowSource::CloseTables() {
  FSubSelects.clear();
  for (const auto& table : FTables) {
    TDataDirectory& directory = table->DataDirectory();
    table->DataCursor().Free();
    FDatabase.DataSession().CloseDataDirectory(&directory);
  }
  FTables.clear();
  FJoinOrder.clear();
}

TSourceCursor* TRowSource::FindTable(std::string_view aliasName) const {
  for (const auto& table : FTables) {
    if (SameName(table->AliasName(), aliasName)) return table.get();
  }
  return nullptr;
}

TExpressionVerifier TRowSource::Verifier() const {
  TExpressionVerifier verifier;
  verifier.FErrorCode = CAIRN_SQLPARSE;
  verifier.FErrorDBName = FDatabase.Name();
  verifier.FErrorContext = ContextOf(FQuery);
  verifier.SetFieldCallback(const_cast<TRowSource*>(this), ResolveField);
  return verifier;
}

bool TRowSource::ResolveField(void* clientData, TExpToken& field) {
  auto& self = *static_cast<TRowSource*>(clientData);
  if (field.FSourceObject != nullptr) return self.ResolveSubSelect(field);
  // Verified before: the binding stays.
  if (field.FDataSource != nullptr && field.FSourceAlias.empty()) return true;
  TSourceCursor* owner = nullptr;
  const TFieldDefinition* definition = nullptr;
  if (!field.FSourceAlias.empty()) {
    owner = self.FindTable(field.FSourceAlias);
    if (owner == nullptr) {
      self.RefuseOuterColumn(field);
      return false;
    }
    definition = owner->DataCursor().DataTable().GetFieldDefinitionByName(field.FFieldName);
  } else {
    for (const auto& table : self.FTables) {
      const TFieldDefinition* found =
          table->DataCursor().DataTable().GetFieldDefinitionByName(field.FFieldName);
      if (found == nullptr) continue;
      if (owner != nullptr)
        self.Verifier().GeneralError(field, "Ambiguous column name " + field.FFieldName);
      owner = table.get();
      definition = found;
    }
  }
  if (definition == nullptr) return false;
  field.BindToField(*definition, owner);
  return true;
}

void TRowSource::RefuseOuterColumn(const TExpToken& field) const {
  for (const TDataQuery* outer = FQuery.FParentQuery; outer != nullptr;
       outer = outer->FParentQuery) {
    for (const auto& parsed : outer->FSourceTables) {
      std::string_view name = parsed->FAliasName;
      if (name.empty()) {
        name = parsed->FTableName;
        name = WithoutExtension(name.substr(name.find_last_of("\\/:") + 1));
      }
      if (SameName(name, field.FSourceAlias)) {
        Verifier().GeneralError(field, "A sub-query cannot use the column " + field.FTokenLiteral +
                                           " of the query it is part of");
      }
    }
  }
}

bool TRowSource::ResolveSubSelect(TExpToken& field) {
  auto* query = static_cast<TDataQuery*>(field.FSourceObject);
  TSubSelectValues* values = nullptr;
  for (const auto& known : FSubSelects) {
    if (&known->Query() == query) values = known.get();
  }
  if (values == nullptr) {
    FSubSelects.push_back(std::make_unique<TSubSelectValues>(*query, FDatabase));
    values = FSubSelects.back().get();
    values->Prepare();
  }
  const TExpToken& column = values->Column();
  field.FDataType = column.FDataType;
  field.FSubType = column.FSubType;
  field.FDataSize = column.FDataSize;
  field.FDataDecimals = column.FDataDecimals;
  field.FDataSource = values;
  return true;
}

bool TRowSource::GetFieldValue(TExpToken& field) {
  auto* table = static_cast<TSourceCursor*>(field.FDataSource);
  if (table == nullptr || table->FBlank) return false;
  TDataCursor& cursor = table->DataCursor();
  const TFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(field.FFieldNumber);
  if (definition.DataType == dtBlob)
    return cursor.ReadFieldValue(definition, table->CurrentRecord(), field.FValue);
  if (field.FValue.size() < definition.DataSize) field.FValue.resize(definition.DataSize);
  return cairn::GetFieldValue(definition, table->CurrentRecord(), field.FValue.data());
}

TExpTextIndex TRowSource::TextIndexOf(const TExpToken& field) {
  auto& table = *static_cast<TSourceCursor*>(field.FDataSource);
  return {table.TableName(), &table.DataCursor().GetTextIndexParams()};
}

bool TRowSource::SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) {
  auto* values = static_cast<TSubSelectValues*>(subSelect.FDataSource);
  if (values == nullptr) return false;
  // The sub-query node is the second operand of its IN.
  const TExpToken* condition = subSelect.FUpperExpToken;
  contains = values->Contains(condition != nullptr ? *condition : subSelect, value);
  return true;
}

std::vector<std::string> TRowSource::ExecutionPlan() const {
  std::vector<std::string> plan = FExecutionPlan;
  for (std::string& line : SubSelectPlan()) plan.push_back(std::move(line));
  return plan;
}

std::vector<std::string> TRowSource::SubSelectPlan() const {
  std::vector<std::string> plan;
  for (const auto& subSelect : FSubSelects) {
    for (std::string& line : subSelect->PlanLines()) plan.push_back(std::move(line));
  }
  return plan;
}

bool TRowSource::LastAutoIncValue(std::string_view tableName, int32_t& value) {
  for (const auto& table : FTables) {
    if (SameName(table->TableName(), tableName)) {
      value = table->DataCursor().LastAutoIncID();
      return true;
    }
  }
  // Another table of the statement's databases: opened for the answer.
  std::string bareName;
  TDataDirectory& directory = OpenTableDirectory(FDatabase, tableName, bareName);
  TDataCursor* cursor = nullptr;
  try {
    cursor = &TDataCursor::Create(directory);
    cursor->SetTableName(bareName);
    cursor->OpenCursor();
    value = cursor->LastAutoIncID();
  } catch (...) {
    if (cursor != nullptr) cursor->Free();
    FDatabase.DataSession().CloseDataDirectory(&directory);
    throw;
  }
  cursor->Free();
  FDatabase.DataSession().CloseDataDirectory(&directory);
  return true;
}

}  // namespace cairn
