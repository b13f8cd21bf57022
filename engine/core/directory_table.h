// What a database directory needs of the objects it keeps in its lists: the
// shared open tables, and the cursors and query statements opened in it.
//
// The directory decides which table object serves a request, counts uses and
// runs transactions over its tables; the table object does the file work
// (open, close, create, rename, delete) and its own part of a transaction.
// The open-table class implements TDirectoryTable and installs its maker
// with SetDataTableFactory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cairn {

class TDataDirectory;
class TDataTableLocks;

class TDirectoryTable {
 public:
  virtual ~TDirectoryTable() = default;

  // The table name (file name without extension) and the name shown in
  // error messages.
  virtual const std::string& TableName() const = 0;
  virtual std::string ProperTableName() const = 0;
  virtual void SetTableName(std::string_view newName) = 0;

  // Users that have the table open (system opens excluded).
  virtual uint16_t UseCount() const = 0;
  virtual void IncClientUseCount() = 0;
  virtual void DecClientUseCount() = 0;

  virtual bool Exclusive() const = 0;
  virtual void SetExclusive(bool value) = 0;
  virtual void SetTemporary(bool value) = 0;
  // Whether the next open opens the files for reading only, whatever the
  // directory allows: the table then changes nothing on disk.
  virtual void SetOpenReadOnly(bool value) = 0;
  virtual bool InTransaction() const = 0;

  // The table's entry in the lock file; none for an exclusive or marked
  // read-only table.
  virtual const TDataTableLocks* DataTableLocks() const = 0;

  virtual void OpenTable(bool systemOpen, bool doHeaderChecks) = 0;
  virtual void CloseTable(bool freeIfTemporary, bool systemOpen) = 0;
  virtual void RenameTable(TDataDirectory& newDirectory, std::string_view newTableName,
                           bool backupExtensions) = 0;
  virtual void DeleteTable() = 0;

  virtual void StartTransaction() = 0;
  virtual void CommitTransaction(bool forceFlush, bool releaseLocks) = 0;
  virtual void RollbackTransaction() = 0;
};

// Makes the table object for a name (the name shown in errors may be empty:
// then the table name is shown). The object starts closed, shared and not
// temporary.
using TDataTableFactory = std::unique_ptr<TDirectoryTable> (*)(TDataDirectory& owner,
                                                               std::string_view tableName,
                                                               std::string_view errorTableName);
void SetDataTableFactory(TDataTableFactory factory);
TDataTableFactory DataTableFactory();

// A cursor or query statement opened in a directory. The directory resets
// them before its tables and frees those still open when it is freed; a
// member removes itself from the directory when it is freed first.
class TDirectoryMember {
 public:
  virtual ~TDirectoryMember() = default;
  virtual void Reset() = 0;
  virtual void CheckCallbacks(void* newClientData) = 0;
};

}  // namespace cairn
