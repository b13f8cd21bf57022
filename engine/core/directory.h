// A database directory as one session sees it.
//
// A database is a directory of tables. TDataDirectory owns the lock manager
// of the directory's lock file, the session's open tables of the directory
// (sorted by name), the cursors and statements opened in it, and runs
// transactions over its tables. The directory named "Memory" is the
// in-memory database. A directory is used by its session's thread only;
// other sessions and processes are kept out through the lock file.
//
// Transactions: an unrestricted transaction holds the directory-wide
// transaction lock from start to end (one per database at a time, and no
// writer meanwhile); its commit write-locks every table at once. A restricted
// transaction locks only its named tables, always in ascending table
// identifier order, so that two of them never wait on each other in a cycle.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory_table.h"
#include "engine/core/lock_file.h"
#include "engine/core/session.h"

namespace cairn {

// Database and table names are cut to this many bytes.
constexpr size_t kMaxDataNameLength = 60;

// The file name of a table: name with the data extension replaced by ext,
// or ext appended when name has no extension or another one.
std::string TableFileName(std::string_view name, std::string_view dataExtension,
                          std::string_view ext);

class TDataDirectory final : public TLockFileDirectory {
 public:
  // Opens the directory's lock file; a directory whose lock file cannot be
  // created or opened for writing becomes read-only. A corrupt lock file is
  // raised as an error.
  TDataDirectory(TDataSession& owner, std::string_view name, std::string_view directory);
  // Rolls back an open transaction and frees statements, cursors and tables.
  ~TDataDirectory() override;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& DataSession() const { return FDataSession; }
  TDataEngine& DataEngine() const override { return FDataSession.DataEngine(); }
  const std::string& Name() const { return FName; }
  // The path with a trailing "/"; empty for the in-memory database without one.
  const std::string& Directory() const override { return FDirectory; }
  bool InMemory() const override;
  bool ReadOnly() const { return FReadOnly; }
  // The name shown in error messages: the path without its trailing "/".
  std::string ProperDataDirectoryName() const override;
  uint16_t ProgressPercent() const { return FDataSession.ProgressPercent(); }
  TDataDirectoryLocks& Locks() { return *FLocks; }

  // Tables stay physically open (shared) after their last cursor closes.
  bool FKeepTablesOpen = false;

  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount();

  // Cursors and statements opened in this directory. Removal is ignored
  // while the directory frees them.
  void AddDataCursor(std::unique_ptr<TDirectoryMember> cursor);
  void RemoveDataCursor(const TDirectoryMember* cursor);
  void AddQueryStatement(std::unique_ptr<TDirectoryMember> statement);
  void RemoveQueryStatement(const TDirectoryMember* statement);
  // Resets every statement, then every cursor.
  void Reset();
  // Passes new client data to the directory's callbacks, cursors and
  // statements.
  void CheckCallbacks(void* newClientData);
  void SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback);
  void SetLogCallback(void* clientData, pLogCallback callback);
  // Call the callbacks when set (nothing otherwise); their results are
  // ignored.
  void DoSteppedProgress(std::string_view step, uint16_t percentDone) const;
  void DoLog(std::string_view message) const;

  // Table names of the directory, without path and extension.
  std::vector<std::string> ListTableNames() const override;

  // The open tables, sorted by name.
  const std::vector<std::unique_ptr<TDirectoryTable>>& DataTables() const {
    return FDataTableList;
  }
  bool HasOpenTables() const { return !FDataTableList.empty(); }
  TDirectoryTable* FindDataTable(std::string_view tableName) const;

  // Gives the table object for a name, opening the table (11013 when the
  // request conflicts with how it is open already). Result sets and source
  // tables are counted as client uses when both flags agree. With
  // isReadOnly a table that is not open yet opens its files for reading
  // only; one that is open already (also one kept open while idle) is
  // shared as it is.
  TDirectoryTable& OpenDataTable(std::string_view tableName, std::string_view errorTableName,
                                 bool isExclusive, bool isTemporary, bool isResultSet,
                                 bool isSourceTable, bool isSystemOpen, bool doHeaderChecks,
                                 bool isReadOnly = false);
  // 11010 when the table is not open in this directory.
  void CloseDataTable(TDirectoryTable& table, bool freeIfTemporary, bool isResultSet,
                      bool isSourceTable, bool isSystemOpen);
  // Makes the exclusive table object for a new table and lets createFiles
  // create its files; the object is kept only when that succeeds. The table
  // is then open, exclusive, with one user.
  TDirectoryTable& CreateDataTable(std::string_view tableName, bool isTemporary,
                                   const std::function<void(TDirectoryTable&)>& createFiles);
  // 11013 in a read-only directory or when the table is in use.
  void RenameDataTable(std::string_view tableName, TDataDirectory& newDirectory,
                       std::string_view newTableName, bool backupExtensions);
  void DeleteDataTable(std::string_view tableName);

  // True when an open table has the name, or, unless openOnly, its data file
  // exists.
  bool DataTableExists(std::string_view tableName, bool openOnly, bool isTemporary) const;
  // The first free temporary name: five digits of the thread id, a number
  // from 0 up, the data extension.
  std::string GetTempDataTableName() const;
  // 11013 naming the table when the directory is read-only.
  void CheckNotReadOnly(std::string_view tableName) const;

  // Transactions. A non-empty table list starts a restricted transaction on
  // those tables (opened for it when needed). Nothing happens in a read-only
  // directory, or when a transaction is already active (start) or none is
  // (commit, rollback). Commit with releaseLocks ends the transaction;
  // without, the changes are written and the transaction stays.
  void StartTransaction(const std::vector<std::string>& tableNames);
  void CommitTransaction(bool forceFlush, bool releaseLocks);
  void RollbackTransaction();
  // Commits an active transaction, before an operation that cannot run in one.
  void CheckTransaction();
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  // The tables of a restricted transaction, in lock order.
  const std::vector<TDirectoryTable*>& TransactionDataTables() const {
    return FTransactionDataTableList;
  }

 private:
  TDirectoryTable& InsertDataTable(std::unique_ptr<TDirectoryTable> table);
  std::unique_ptr<TDirectoryTable> TakeDataTable(const TDirectoryTable* table);
  std::unique_ptr<TDirectoryTable> NewDataTable(std::string_view tableName,
                                                std::string_view errorTableName);
  void CountClientUse(TDirectoryTable& table, bool isResultSet, bool isSourceTable, bool up);
  void CloseIdleTables();
  // Starts the transaction on each table in order; when one fails, those
  // started are rolled back and the error passes on.
  void StartTables(const std::vector<TDirectoryTable*>& tables);
  std::exception_ptr RollbackTables(const std::vector<TDirectoryTable*>& tables);
  std::vector<TDirectoryTable*> OpenTables() const;

  TDataSession& FDataSession;
  std::string FName;
  std::string FDirectory;
  bool FReadOnly = false;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  bool FFreeing = false;
  std::vector<std::unique_ptr<TDirectoryTable>> FDataTableList;
  std::vector<TDirectoryTable*> FTransactionDataTableList;
  std::vector<std::unique_ptr<TDirectoryMember>> FDataCursorList;
  std::vector<std::unique_ptr<TDirectoryMember>> FQueryStatementList;
  uint16_t FUseCount = 0;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  TCallback<pSteppedProgressCallback> FSteppedProgressCallback;
  TCallback<pLogCallback> FLogCallback;
};

}  // namespace cairn
