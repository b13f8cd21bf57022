#include "engine/core/directory.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "engine/foundation/errors.h"
#include "platform/path.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace cairn {

namespace {

const char kInMemoryDirectoryName[] = "Memory";

TDataTableFactory& Factory() {
  static TDataTableFactory factory = nullptr;
  return factory;
}

std::string CutName(std::string_view name) {
  std::string result(Trim(name));
  TruncateUtf8(result, kMaxDataNameLength);
  return result;
}

// The name a table goes by in the directory: without the data extension,
// cut to the name length.
std::string TableKey(std::string_view name, std::string_view dataExtension) {
  std::string_view key = Trim(name);
  if (SameText(FileExtension(key), dataExtension)) key.remove_suffix(dataExtension.size());
  return CutName(key);
}

// The bare table name of a file or table name: no path, no data extension,
// cut to the name length.
std::string BareTableName(std::string_view name, std::string_view dataExtension) {
  return TableKey(FileNamePart(Trim(name)), dataExtension);
}

}  // namespace

void SetDataTableFactory(TDataTableFactory factory) { Factory() = factory; }
TDataTableFactory DataTableFactory() { return Factory(); }

std::string TableFileName(std::string_view name, std::string_view dataExtension,
                          std::string_view ext) {
  std::string result(name);
  if (SameText(FileExtension(name), dataExtension))
    result.resize(name.size() - dataExtension.size());
  result += ext;
  return result;
}

// Life cycle ----------------------------------------------------------------

TDataDirectory::TDataDirectory(TDataSession& owner, std::string_view name,
                               std::string_view directory)
    : FDataSession(owner), FName(CutName(name)), FDirectory(directory) {
  FLocks = std::make_unique<TDataDirectoryLocks>(*this);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
}

TDataDirectory::~TDataDirectory() {
  try {
    RollbackTransaction();
  } catch (const std::exception&) {
    // Freeing goes on: the tables give back their locks when they close.
  }
  Reset();
  FFreeing = true;
  FQueryStatementList.clear();
  FDataCursorList.clear();
  FTransactionDataTableList.clear();
  while (!FDataTableList.empty()) FDataTableList.pop_back();
  FLocks.reset();
}

bool TDataDirectory::InMemory() const { return SameText(FName, kInMemoryDirectoryName); }

std::string TDataDirectory::ProperDataDirectoryName() const {
  return std::string(WithoutTrailingDelimiter(FDirectory));
}

void TDataDirectory::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

// Members -------------------------------------------------------------------

namespace {

void RemoveMember(std::vector<std::unique_ptr<TDirectoryMember>>& list,
                  const TDirectoryMember* member) {
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& m) { return m.get() == member; });
  if (it == list.end()) return;
  it->release();  // the member is freeing itself
  list.erase(it);
}

}  // namespace

void TDataDirectory::AddDataCursor(std::unique_ptr<TDirectoryMember> cursor) {
  FDataCursorList.push_back(std::move(cursor));
}

void TDataDirectory::RemoveDataCursor(const TDirectoryMember* cursor) {
  if (!FFreeing) RemoveMember(FDataCursorList, cursor);
}

void TDataDirectory::AddQueryStatement(std::unique_ptr<TDirectoryMember> statement) {
  FQueryStatementList.push_back(std::move(statement));
}

void TDataDirectory::RemoveQueryStatement(const TDirectoryMember* statement) {
  if (!FFreeing) RemoveMember(FQueryStatementList, statement);
}

void TDataDirectory::Reset() {
  for (const auto& statement : FQueryStatementList) statement->Reset();
  for (const auto& cursor : FDataCursorList) cursor->Reset();
}

void TDataDirectory::CheckCallbacks(void* newClientData) {
  if (FSteppedProgressCallback) FSteppedProgressCallback.ClientData = newClientData;
  if (FLogCallback) FLogCallback.ClientData = newClientData;
  for (const auto& cursor : FDataCursorList) cursor->CheckCallbacks(newClientData);
  for (const auto& statement : FQueryStatementList) statement->CheckCallbacks(newClientData);
}

void TDataDirectory::SetSteppedProgressCallback(void* clientData,
                                                pSteppedProgressCallback callback) {
  FSteppedProgressCallback = {clientData, callback};
}

void TDataDirectory::SetLogCallback(void* clientData, pLogCallback callback) {
  FLogCallback = {clientData, callback};
}

void TDataDirectory::DoSteppedProgress(std::string_view step, uint16_t percentDone) const {
  if (FSteppedProgressCallback)
    FSteppedProgressCallback.Function(FSteppedProgressCallback.ClientData, step, percentDone);
}

void TDataDirectory::DoLog(std::string_view message) const {
  if (FLogCallback) FLogCallback.Function(FLogCallback.ClientData, message);
}

// Tables --------------------------------------------------------------------

std::vector<std::string> TDataDirectory::ListTableNames() const {
  TDataEngine& engine = DataEngine();
  std::vector<std::string> names;
  engine.GetFileNames(InMemory(), FDirectory + "*" + engine.FDataExtension, false, false, names);
  return names;
}

TDirectoryTable* TDataDirectory::FindDataTable(std::string_view tableName) const {
  const std::string name = TableKey(tableName, DataEngine().FDataExtension);
  const auto it = std::lower_bound(
      FDataTableList.begin(), FDataTableList.end(), name,
      [](const auto& t, const std::string& n) { return CompareText(t->TableName(), n) < 0; });
  return it != FDataTableList.end() && SameText((*it)->TableName(), name) ? it->get() : nullptr;
}

TDirectoryTable& TDataDirectory::InsertDataTable(std::unique_ptr<TDirectoryTable> table) {
  const auto it = std::lower_bound(FDataTableList.begin(), FDataTableList.end(), table,
                                   [](const auto& a, const auto& b) {
                                     return CompareText(a->TableName(), b->TableName()) < 0;
                                   });
  return **FDataTableList.insert(it, std::move(table));
}

std::unique_ptr<TDirectoryTable> TDataDirectory::TakeDataTable(const TDirectoryTable* table) {
  const auto it = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                               [&](const auto& t) { return t.get() == table; });
  if (it == FDataTableList.end()) return nullptr;
  std::unique_ptr<TDirectoryTable> taken = std::move(*it);
  FDataTableList.erase(it);
  std::erase(FTransactionDataTableList, taken.get());
  return taken;
}

std::unique_ptr<TDirectoryTable> TDataDirectory::NewDataTable(std::string_view tableName,
                                                              std::string_view errorTableName) {
  const TDataTableFactory factory = DataTableFactory();
  if (factory == nullptr) throw std::logic_error("no open-table maker is installed");
  return factory(*this, TableKey(tableName, DataEngine().FDataExtension), errorTableName);
}

void TDataDirectory::CountClientUse(TDirectoryTable& table, bool isResultSet, bool isSourceTable,
                                    bool up) {
  if (isResultSet != isSourceTable) return;
  if (up)
    table.IncClientUseCount();
  else
    table.DecClientUseCount();
}

TDirectoryTable& TDataDirectory::OpenDataTable(std::string_view tableName,
                                               std::string_view errorTableName,
                                               bool isExclusive, bool isTemporary,
                                               bool isResultSet, bool isSourceTable,
                                               bool isSystemOpen, bool doHeaderChecks,
                                               bool isReadOnly) {
  if (TDirectoryTable* table = FindDataTable(tableName)) {
    if (isSystemOpen) return *table;
    if (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen) {
      if ((table->Exclusive() || isExclusive) &&
          (table->UseCount() > 0 || !table->InTransaction()))
        RaiseTableError(CAIRN_OSEACCES, table->ProperTableName());
      table->OpenTable(false, doHeaderChecks);
    } else {
      table->SetExclusive(isExclusive);
      table->SetTemporary(isTemporary);
      table->SetOpenReadOnly(isReadOnly);
      table->OpenTable(false, doHeaderChecks);
      if (FInTransaction && !FRestrictedTransaction && !isResultSet) table->StartTransaction();
    }
    CountClientUse(*table, isResultSet, isSourceTable, true);
    return *table;
  }
  std::unique_ptr<TDirectoryTable> table = NewDataTable(tableName, errorTableName);
  table->SetExclusive(isExclusive);
  table->SetTemporary(isTemporary);
  table->SetOpenReadOnly(isReadOnly);
  table->OpenTable(isSystemOpen, doHeaderChecks);
  if (!isSystemOpen) CountClientUse(*table, isResultSet, isSourceTable, true);
  if (FInTransaction && !FRestrictedTransaction && !isResultSet) table->StartTransaction();
  return InsertDataTable(std::move(table));
}

void TDataDirectory::CloseDataTable(TDirectoryTable& table, bool freeIfTemporary,
                                    bool isResultSet, bool isSourceTable, bool isSystemOpen) {
  const auto listed = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                                   [&](const auto& t) { return t.get() == &table; });
  if (listed == FDataTableList.end()) RaiseTableError(CAIRN_OSENOENT, table.ProperTableName());
  if (isSystemOpen) {
    table.CloseTable(freeIfTemporary, true);
    if (table.UseCount() == 0 && !table.InTransaction()) TakeDataTable(&table);
    return;
  }
  if (table.UseCount() > 0) table.CloseTable(freeIfTemporary, false);
  if (table.UseCount() == 0 && !table.InTransaction() && (!FKeepTablesOpen || table.Exclusive()))
    TakeDataTable(&table);
  else
    CountClientUse(table, isResultSet, isSourceTable, false);
}

TDirectoryTable& TDataDirectory::CreateDataTable(
    std::string_view tableName, bool isTemporary,
    const std::function<void(TDirectoryTable&)>& createFiles) {
  CheckNotReadOnly(tableName);
  TDirectoryTable* existing = FindDataTable(tableName);
  if (existing != nullptr) {
    if (existing->UseCount() > 0 || existing->InTransaction())
      RaiseTableError(CAIRN_OSEACCES, existing->ProperTableName());
    existing->SetExclusive(true);
    existing->SetTemporary(isTemporary);
    createFiles(*existing);
    return *existing;
  }
  std::unique_ptr<TDirectoryTable> table = NewDataTable(tableName, {});
  table->SetExclusive(true);
  table->SetTemporary(isTemporary);
  createFiles(*table);
  return InsertDataTable(std::move(table));
}

namespace {

// Runs work on a table whose files a keep-open directory may still hold open:
// the table is closed for good first, with keep-open off for that close.
template <class F>
void WithTableClosed(TDirectoryTable& table, bool& keepTablesOpen, F&& work) {
  if (keepTablesOpen) {
    keepTablesOpen = false;
    try {
      table.CloseTable(false, true);
    } catch (...) {
      keepTablesOpen = true;
      throw;
    }
    keepTablesOpen = true;
  }
  work();
}

}  // namespace

void TDataDirectory::RenameDataTable(std::string_view tableName, TDataDirectory& newDirectory,
                                     std::string_view newTableName, bool backupExtensions) {
  CheckNotReadOnly(tableName);
  if (TDirectoryTable* table = FindDataTable(tableName)) {
    if (table->UseCount() > 0) RaiseTableError(CAIRN_OSEACCES, table->ProperTableName());
    WithTableClosed(*table, FKeepTablesOpen,
                    [&] { table->RenameTable(newDirectory, newTableName, backupExtensions); });
    std::unique_ptr<TDirectoryTable> moved = TakeDataTable(table);
    // A table moved to another directory is no longer one of this one's.
    if (&newDirectory == this) {
      moved->SetTableName(BareTableName(newTableName, DataEngine().FDataExtension));
      InsertDataTable(std::move(moved));
    }
    return;
  }
  NewDataTable(tableName, {})->RenameTable(newDirectory, newTableName, backupExtensions);
}

void TDataDirectory::DeleteDataTable(std::string_view tableName) {
  CheckNotReadOnly(tableName);
  if (TDirectoryTable* table = FindDataTable(tableName)) {
    if (table->UseCount() > 0) RaiseTableError(CAIRN_OSEACCES, table->ProperTableName());
    WithTableClosed(*table, FKeepTablesOpen, [&] { table->DeleteTable(); });
    TakeDataTable(table);
    return;
  }
  NewDataTable(tableName, {})->DeleteTable();
}

bool TDataDirectory::DataTableExists(std::string_view tableName, bool openOnly,
                                     bool isTemporary) const {
  const TDataEngine& engine = DataEngine();
  const std::string extension = isTemporary ? engine.FDataTempExtension : engine.FDataExtension;
  if (FindDataTable(BareTableName(tableName, extension)) != nullptr) return true;
  if (openOnly) return false;
  return DataEngine().FileExists(FDirectory + TableFileName(Trim(tableName), extension, extension),
                                 InMemory(), false);
}

std::string TDataDirectory::GetTempDataTableName() const {
  const std::string prefix =
      std::to_string(std::llabs(static_cast<int32_t>(CurrentThreadId()))).substr(0, 5);
  const std::string& extension = DataEngine().FDataTempExtension;
  for (uint32_t i = 0;; ++i) {
    std::string name = prefix + std::to_string(i) + extension;
    if (!DataTableExists(name, false, true)) return name;
  }
}

void TDataDirectory::CheckNotReadOnly(std::string_view tableName) const {
  if (FReadOnly) RaiseTableError(CAIRN_OSEACCES, Trim(tableName));
}

// Transactions --------------------------------------------------------------

std::vector<TDirectoryTable*> TDataDirectory::OpenTables() const {
  std::vector<TDirectoryTable*> tables;
  for (const auto& table : FDataTableList) tables.push_back(table.get());
  return tables;
}

std::exception_ptr TDataDirectory::RollbackTables(const std::vector<TDirectoryTable*>& tables) {
  // Every table rolls back even when one fails; the first failure is kept.
  std::exception_ptr first;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      (*it)->RollbackTransaction();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  return first;
}

void TDataDirectory::StartTables(const std::vector<TDirectoryTable*>& tables) {
  std::vector<TDirectoryTable*> started;
  try {
    for (TDirectoryTable* table : tables) {
      started.push_back(table);
      table->StartTransaction();
    }
  } catch (...) {
    RollbackTables(started);
    throw;
  }
}

void TDataDirectory::StartTransaction(const std::vector<std::string>& tableNames) {
  if (FReadOnly || FInTransaction) return;
  const std::string& extension = DataEngine().FDataExtension;
  if (!tableNames.empty()) {
    FRestrictedTransaction = true;
    // A table that cannot be opened fails the start like one that cannot be
    // locked: the tables opened for it so far are closed again.
    try {
      std::vector<std::string> names;
      for (const auto& name : tableNames) {
        names.push_back(TableKey(name, extension));
        if (FindDataTable(names.back()) == nullptr)
          OpenDataTable(names.back(), {}, false, false, false, false, true, true);
      }
      FTransactionDataTableList.clear();
      for (const auto& table : FDataTableList)
        if (std::any_of(names.begin(), names.end(),
                        [&](const auto& n) { return SameText(n, table->TableName()); }))
          FTransactionDataTableList.push_back(table.get());
      // One global order for every restricted transaction: no lock entry
      // first, then by ascending identifier.
      std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                       [](const TDirectoryTable* a, const TDirectoryTable* b) {
                         const TDataTableLocks* la = a->DataTableLocks();
                         const TDataTableLocks* lb = b->DataTableLocks();
                         if (la == nullptr || lb == nullptr)
                           return la == nullptr && lb != nullptr;
                         return la->TableID() < lb->TableID();
                       });
      StartTables(FTransactionDataTableList);
    } catch (...) {
      FTransactionDataTableList.clear();
      CloseIdleTables();
      throw;
    }
  } else {
    FRestrictedTransaction = false;
    FLocks->TransLockDataDirectory();
    try {
      StartTables(OpenTables());
    } catch (...) {
      FLocks->TransUnlockDataDirectory();
      CloseIdleTables();
      throw;
    }
  }
  FInTransaction = true;
}

void TDataDirectory::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  if (FRestrictedTransaction) {
    for (auto it = FTransactionDataTableList.rbegin(); it != FTransactionDataTableList.rend(); ++it)
      (*it)->CommitTransaction(forceFlush, releaseLocks);
  } else {
    FLocks->TransWriteLockDataDirectory();
    try {
      const std::vector<TDirectoryTable*> tables = OpenTables();
      for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        (*it)->CommitTransaction(forceFlush, releaseLocks);
    } catch (...) {
      FLocks->TransWriteUnlockDataDirectory();
      throw;
    }
    FLocks->TransWriteUnlockDataDirectory();
    if (releaseLocks) FLocks->TransUnlockDataDirectory();
  }
  if (releaseLocks) {
    FInTransaction = false;
    FTransactionDataTableList.clear();
    CloseIdleTables();
  }
}

void TDataDirectory::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  std::exception_ptr failure =
      RollbackTables(FRestrictedTransaction ? FTransactionDataTableList : OpenTables());
  FInTransaction = false;
  FTransactionDataTableList.clear();
  if (!FRestrictedTransaction) FLocks->TransUnlockDataDirectory();
  CloseIdleTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true);
}

void TDataDirectory::CloseIdleTables() {
  for (TDirectoryTable* table : OpenTables())
    if (table->UseCount() == 0) CloseDataTable(*table, false, false, false, true);
}

}  // namespace cairn
