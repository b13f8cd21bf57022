// The locks of one open table: the table read and write locks in the
// directory's lock file, and the record locks, the table lock and the
// semaphores in the table's data file.
//
// The open table owns one TDataFileLocks and hands its lock operations to
// it. Record and table locks are byte locks on the shared data file handle,
// so they exclude every other user, in this process or another; the bit
// sets here remember what this table holds, so that it never locks a record
// twice. Inside a transaction a released record (or the table lock) stays
// locked until the transaction ends.
//
// A table without a lock-file entry (opened exclusively, or marked
// read-only) has nobody to exclude: its read, write, record and table lock
// operations do nothing. Semaphores work on every table.
//
// Refused locks are retried with the session's counts and waits; a lock call
// that fails otherwise raises its mapped engine error at once, semaphores
// included (see TEngineFile::LockRegion). A request that fails, refused or
// otherwise, gives back what it took on the way: a record lock that took the
// table read slot releases it again.
//
// Record, table and semaphore locks must exclude every other user, which
// only a lock of a writable descriptor does: on a data file this process
// could open for reading only, the file layer refuses them and they raise
// 11013 naming the table, never granted as shared locks that two readers
// could both hold.
//
// Inside a transaction the record locks of a table escalate to its table
// lock once kRecordLocksBeforeEscalation of them are kept and nobody else
// holds a lock of any record of the table: the kernel keeps a file's byte
// locks in a list that every lock call walks, so thousands of record locks
// would make each further one slow. The records stay locked, as part of
// the table lock, until the transaction ends; meanwhile nobody else can
// lock any record of the table. While somebody else holds one, the
// escalation is tried again each time the count has doubled.
//
// A session that holds the table lock still takes the table's write lock for
// each change: readers of other sessions hold only read slots in the lock
// file, which do not meet the table lock in the data file, and would
// otherwise read a change half written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine_file.h"
#include "engine/core/lock_file.h"
#include "engine/foundation/bitmap.h"

namespace cairn {

class TDataSession;

constexpr int32_t kRecordLocksBeforeEscalation = 256;

// What the open table supplies to its locks.
class TTableLockClient {
 public:
  virtual ~TTableLockClient() = default;
  // Re-reads the table's header; true when other users changed the table
  // (the caches are then refreshed).
  virtual bool PerformChangeDetection() = 0;
  virtual bool InTransaction() const = 0;
};

class TDataFileLocks {
 public:
  // dataFile is the table's open data file; errors name tableName.
  TDataFileLocks(TTableLockClient& client, TEngineFile& dataFile, const TDataSession& session,
                 std::string tableName);

  // The table's lock-file entry, or none.
  void SetDataTableLocks(TDataTableLocks* entry) { FDataTableLocks = entry; }
  TDataTableLocks* DataTableLocks() const { return FDataTableLocks; }

  // The Boolean results mean that changes by others were detected (and the
  // caches refreshed). A lock whose change detection fails is given back
  // before the error passes on (also for LockTable).
  bool ReadLockTable();
  void ReadUnlockTable();
  bool WriteLockTable();
  void WriteUnlockTable();

  // Record numbers run from 1 to the engine's FRecordLockRange. 10258 for
  // 0, a number out of range, a record this table holds already, or when the
  // retries run out; 10242 when unlocking a record not held. Outside strict
  // change detection the read slot is taken first and stays held when the
  // record is locked (the caller's operation gives it back at its end); a
  // refusal gives it back unless the caller held it before.
  bool LockRecord(int32_t recordNumber);
  void UnlockRecord(int32_t recordNumber);
  // Every record of the transaction record locks (true) or of the record
  // locks (false), in ascending order, then the matching table lock.
  void UnlockAll(bool transactionLocks);
  bool RecordIsLocked(int32_t recordNumber) const;

  // 10241 when the table lock is held already, a record is locked by this
  // table, or the retries run out; 10242 when unlocking without the lock.
  bool LockTable();
  void UnlockTable();
  bool TableIsLocked() const { return FTableLock; }

  // Semaphores 1 ... 1,024: false for any other number, for one this table
  // holds already (lock) or does not hold (unlock), and when the retries run
  // out.
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  void UnlockAllSemaphores();

  // Gives back every lock: records, table lock, semaphores, read and write
  // lock (the table is closing).
  void ReleaseAll();

 private:
  bool HasEntry() const { return FDataTableLocks != nullptr; }
  bool AnyTableLock() const { return FTableLock || FTransactionTableLock; }
  bool TryLockWithRetries(const TLockRange& range, bool releaseReadLock, bool& detected);
  void ReleaseRecordByte(int32_t recordNumber);
  // The record locks kept for the transaction become the table lock, when
  // they are all the record locks held and nobody else holds one.
  bool Escalate();
  const TLockLayout& Layout() const;

  TTableLockClient& FClient;
  TEngineFile& FDataFile;
  const TDataSession& FSession;
  std::string FTableName;
  TDataTableLocks* FDataTableLocks = nullptr;
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  TDataBitmap FSemaphoreLocks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  // Record bytes held in the data file, and the count at which the next
  // escalation is tried.
  int32_t FRecordBytes = 0;
  int32_t FEscalateAt = kRecordLocksBeforeEscalation;
};

}  // namespace cairn
