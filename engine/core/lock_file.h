// The lock file of a database directory and the locks taken in it.
//
// Every session that opens a directory has one TDataDirectoryLocks on the
// directory's lock file, and in it one TDataTableLocks per table it has
// used. The lock file lists the directory's tables, which gives each a small
// number (its identifier, 1 ... 4,096), and carries the directory and table
// read, write and transaction locks at the positions of
// lock_file_positions.h.
//
// What each lock excludes: a table read slot blocks only that table's write
// lock and the directory transaction write lock. A table write lock blocks
// the table's readers and other writers. A table's transaction byte blocks
// other writers (a write lock takes it first) and other transactions on the
// table, not readers. The directory transaction lock blocks every writer and
// every transaction of the database; the directory transaction write lock
// blocks everyone else's reading and writing of every table. The directory
// read slot and write lock guard the table list itself.
//
// Only a refusal is retried, with the counts and waits of the engine; a lock
// call that fails otherwise (ENOLCK, EBADF ...) raises its mapped engine error
// at once (see TEngineFile::LockRegion), and the locks taken for the request
// are given back.
//
// A lock manager whose lock file cannot be created, opened or written is
// read-only: every lock then succeeds without locking and identifiers are
// assigned in memory only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_file.h"
#include "engine/core/lock_file_positions.h"

namespace cairn {

class TDataEngine;
class TDataDirectoryLocks;

// What a lock manager needs of its database directory (TDataDirectory
// implements it), so that the locks do not depend on the directory.
class TLockFileDirectory {
 public:
  virtual ~TLockFileDirectory() = default;
  virtual TDataEngine& DataEngine() const = 0;
  // The path with a trailing "/"; empty for the in-memory database without
  // one.
  virtual const std::string& Directory() const = 0;
  virtual bool InMemory() const = 0;
  // The database name that errors give.
  virtual std::string ProperDataDirectoryName() const = 0;
  // The directory's table names, listed in a new lock file.
  virtual std::vector<std::string> ListTableNames() const = 0;
};

enum TLockState : uint8_t { lsReadLocked = 1, lsWriteLocked = 2, lsTransLocked = 4 };

// One session's locks on one table of the lock file.
class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& owner, int32_t tableId, std::string tableName);

  int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  bool Holds(TLockState state) const { return (FLockStates & state) != 0; }
  bool HoldsAny() const { return FLockStates != 0; }
  uint16_t ReadLockSlot() const { return FReadLockSlot; }

  // Each returns true when it newly took the lock, false when a state held
  // already covers it; exhausted retries raise the lock's error.
  //
  // ReadLock takes a random read slot unless any state is held (a write or
  // transaction lock already excludes writers).
  bool ReadLock();
  void ReadUnlock();
  // WriteLock takes the table's write range, and first its transaction byte
  // when transLock is asked and not held; the result is true only when this
  // call took the transaction byte. A refused write range gives back a
  // transaction byte taken by this call.
  bool WriteLock(bool transLock);
  void WriteUnlock(bool transUnlock);
  bool TransLock();
  void TransUnlock();

 private:
  friend class TDataDirectoryLocks;
  TDataDirectoryLocks& FOwner;
  int32_t FTableID;
  std::string FTableName;
  uint8_t FLockStates = 0;
  uint16_t FReadLockSlot = 0;
};

class TDataDirectoryLocks {
 public:
  explicit TDataDirectoryLocks(TLockFileDirectory& owner);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it when there is none, and reads the table
  // list. Creation never replaces a file made meanwhile by someone else. A
  // list that breaks the layout rules raises 8961 naming the lock file.
  void Open();
  bool ReadOnly() const { return FReadOnly; }
  const std::string& FileName() const { return FFileName; }
  int32_t UpdateCount() const { return FUpdateCount; }

  // The tables known to this session, in identifier order.
  const std::vector<std::unique_ptr<TDataTableLocks>>& DataTables() const {
    return FDataTableLocksList;
  }
  // Position of a name in the list (case-insensitive), -1 when absent.
  int32_t FindDataTable(std::string_view tableName) const;
  // The entry of a table, appended to the lock file when the table is new
  // (9480 when 4,096 tables are listed). When the list cannot be written
  // (9218) the file keeps its old list and the table gets no entry.
  TDataTableLocks& AddDataTable(std::string_view tableName);
  void CheckTableLimit() const;

  // Directory-wide transaction lock (every table's transaction byte) and
  // transaction write lock (every table's write range); they set and clear
  // the matching state on every known table, and a table that becomes known
  // while one is held starts with its state.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

  // Lock file open attempts and the wait between them.
  static constexpr int kOpenAttempts = 11;
  static constexpr uint32_t kOpenRetryWait = 100;

 private:
  friend class TDataTableLocks;

  // A random read slot at base + s - 1; false when the retries for
  // refusals run out.
  bool TakeSlot(int64_t base, uint16_t retries, uint16_t wait, uint16_t& slot);
  // A range; false when the retries for refusals run out.
  bool TakeRange(const TLockRange& range, uint16_t retries, uint16_t wait);
  bool ReleaseRange(const TLockRange& range);
  [[noreturn]] void RaiseLockError(uint16_t code, std::string_view tableName) const;
  const TDataEngine& Engine() const { return FDataEngine; }
  const TLockLayout& Layout() const;

  void CreateLockFile();
  void ReadList();
  void WriteList();
  bool TryOpen();

  TLockFileDirectory& FDataDirectory;
  TDataEngine& FDataEngine;
  std::string FFileName;
  TEngineFile FLockFile;
  int32_t FUpdateCount = 0;
  // FUpdateCount holds the count of a list read; any value may be stored.
  bool FListRead = false;
  bool FReadOnly = false;
  // The states the directory-wide locks now held give every table.
  uint8_t FDirectoryStates = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
};

}  // namespace cairn
