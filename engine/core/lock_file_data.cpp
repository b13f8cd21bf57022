#include "engine/core/lock_file_data.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "platform/sync.h"

namespace cairn {

namespace {

// Record lock sets start with room for this many records and grow.
constexpr int32_t kInitialRecordLockBits = 8192;

TDataBitmap MakeBitmap(int32_t bits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(bits);
  return bitmap;
}

void Mark(TDataBitmap& set, int32_t bit) {
  if (bit > set.BitCount()) {
    // Grow by doubling, in whole steps of the initial size.
    const int64_t doubled = 2LL * set.BitCount();
    const int64_t needed = (bit + kInitialRecordLockBits - 1LL) / kInitialRecordLockBits *
                           kInitialRecordLockBits;
    set.SetBitCount(static_cast<int32_t>(std::min<int64_t>(std::max(doubled, needed), INT32_MAX)));
  }
  set.SetBit(bit);
}

void Unmark(TDataBitmap& set, int32_t bit) {
  if (set.BitSet(bit)) set.ClearBit(bit);
}

// The first set bit, 0 when none.
int32_t FirstSet(const TDataBitmap& set) {
  int32_t bit = 0;
  return set.NextBitSet(bit) ? bit : 0;
}

}  // namespace

TDataFileLocks::TDataFileLocks(TTableLockClient& client, TEngineFile& dataFile,
                               const TDataSession& session, std::string tableName)
    : FClient(client),
      FDataFile(dataFile),
      FSession(session),
      FTableName(std::move(tableName)),
      FRecordLocks(MakeBitmap(kInitialRecordLockBits)),
      FTransactionRecordLocks(MakeBitmap(kInitialRecordLockBits)),
      FSemaphoreLocks(MakeBitmap(kMaxSemaphore)) {}

const TLockLayout& TDataFileLocks::Layout() const {
  return FSession.DataEngine().LockLayout();
}

// Table read and write locks --------------------------------------------------

namespace {

// Runs change detection for a lock just taken; when it fails, the lock is
// given back by unlock before the error passes on, since a caller whose lock
// request failed never releases it.
template <class F>
bool DetectOrGiveBack(TTableLockClient& client, F&& unlock) {
  try {
    return client.PerformChangeDetection();
  } catch (...) {
    unlock();
    throw;
  }
}

}  // namespace

bool TDataFileLocks::ReadLockTable() {
  if (!HasEntry() || AnyTableLock()) return false;
  return FDataTableLocks->ReadLock() &&
         DetectOrGiveBack(FClient, [&] { FDataTableLocks->ReadUnlock(); });
}

void TDataFileLocks::ReadUnlockTable() {
  if (HasEntry() && !AnyTableLock()) FDataTableLocks->ReadUnlock();
}

bool TDataFileLocks::WriteLockTable() {
  // Taken under the table lock too: see the header.
  if (!HasEntry()) return false;
  const bool transLock = !FClient.InTransaction();
  return FDataTableLocks->WriteLock(transLock) &&
         DetectOrGiveBack(FClient, [&] { FDataTableLocks->WriteUnlock(transLock); });
}

void TDataFileLocks::WriteUnlockTable() {
  if (HasEntry()) FDataTableLocks->WriteUnlock(!FClient.InTransaction());
}

// Retries -------------------------------------------------------------------

bool TDataFileLocks::TryLockWithRetries(const TLockRange& range, bool releaseReadLock,
                                        bool& detected) {
  for (uint32_t refusals = 0;; ++refusals) {
    if (FDataFile.LockRegion(range.Offset, range.Length, true)) return true;
    if (refusals >= FSession.FLockRetries) return false;
    // Waiting with the read lock would keep out the writer that holds the
    // byte and is about to give it back.
    if (releaseReadLock) ReadUnlockTable();
    SleepMilliseconds(FSession.FLockWait);
    if (releaseReadLock && ReadLockTable()) detected = true;
  }
}

// Records -------------------------------------------------------------------

bool TDataFileLocks::LockRecord(int32_t recordNumber) {
  if (!HasEntry() || AnyTableLock()) return false;
  if (recordNumber <= 0 || recordNumber > Layout().FRecordLockRange ||
      FRecordLocks.BitSet(recordNumber))
    RaiseTableError(CAIRN_RECLOCKFAILED, FTableName);
  bool detected = false;
  if (!FTransactionRecordLocks.BitSet(recordNumber)) {
    if (FClient.InTransaction() && FRecordBytes >= FEscalateAt && Escalate()) return false;
    // A refusal (or any failure) gives back the read slot this call took;
    // a slot the caller held before is held again after the last wait.
    const bool readLocked = FDataTableLocks->Holds(lsReadLocked);
    bool locked = false;
    try {
      if (!FSession.FStrictChangeDetection) detected = ReadLockTable();
      locked = TryLockWithRetries(RecordLock(Layout(), recordNumber), true, detected);
    } catch (...) {
      if (!readLocked) ReadUnlockTable();
      throw;
    }
    if (!locked) {
      if (!readLocked) ReadUnlockTable();
      RaiseTableError(CAIRN_RECLOCKFAILED, FTableName);
    }
    ++FRecordBytes;
  }
  Mark(FRecordLocks, recordNumber);
  Unmark(FTransactionRecordLocks, recordNumber);
  return detected;
}

void TDataFileLocks::ReleaseRecordByte(int32_t recordNumber) {
  const TLockRange range = RecordLock(Layout(), recordNumber);
  if (!FDataFile.LockRegion(range.Offset, range.Length, false))
    RaiseTableError(CAIRN_UNLOCKFAILED, FTableName);
  --FRecordBytes;
}

bool TDataFileLocks::Escalate() {
  // A record locked now (an edit in progress) is given back by its own
  // unlock, so it cannot go into the table lock.
  const int64_t recordByte = Layout().FRecordLockByte;
  const TLockRange range = TableLock(Layout());
  const bool taken =
      FirstSet(FRecordLocks) == 0 &&
      FDataFile.LockRegionOver(range.Offset, range.Length, [&](int64_t first, int64_t last) {
        const int64_t number = recordByte - first;
        return first == last && number >= 1 && number <= Layout().FRecordLockRange &&
               FTransactionRecordLocks.BitSet(static_cast<int32_t>(number));
      });
  if (!taken) {
    FEscalateAt = FRecordBytes * 2;
    return false;
  }
  FTransactionRecordLocks.ClearBits();
  FRecordBytes = 0;
  FEscalateAt = kRecordLocksBeforeEscalation;
  FTransactionTableLock = true;
  return true;
}

void TDataFileLocks::UnlockRecord(int32_t recordNumber) {
  if (!HasEntry() || AnyTableLock()) return;
  if (recordNumber <= 0 ||
      (!FRecordLocks.BitSet(recordNumber) && !FTransactionRecordLocks.BitSet(recordNumber)))
    RaiseTableError(CAIRN_UNLOCKFAILED, FTableName);
  if (FClient.InTransaction()) {
    Mark(FTransactionRecordLocks, recordNumber);
  } else {
    ReleaseRecordByte(recordNumber);
    Unmark(FTransactionRecordLocks, recordNumber);
  }
  Unmark(FRecordLocks, recordNumber);
}

void TDataFileLocks::UnlockAll(bool transactionLocks) {
  TDataBitmap& locks = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
  for (int32_t n = 0; locks.NextBitSet(n);) UnlockRecord(n);
  if (transactionLocks) {
    if (FClient.InTransaction()) return;
    FEscalateAt = kRecordLocksBeforeEscalation;
    if (FTransactionTableLock) {
      if (!FTableLock) {
        const TLockRange range = TableLock(Layout());
        if (!FDataFile.LockRegion(range.Offset, range.Length, false))
          RaiseTableError(CAIRN_UNLOCKFAILED, FTableName);
      }
      FTransactionTableLock = false;
    }
  } else if (FTableLock) {
    UnlockTable();
  }
}

bool TDataFileLocks::RecordIsLocked(int32_t recordNumber) const {
  return recordNumber > 0 &&
         (FRecordLocks.BitSet(recordNumber) || FTransactionRecordLocks.BitSet(recordNumber));
}

// Table lock ----------------------------------------------------------------

bool TDataFileLocks::LockTable() {
  if (!HasEntry()) return false;
  if (FTableLock || FirstSet(FRecordLocks) > 0 || FirstSet(FTransactionRecordLocks) > 0)
    RaiseTableError(CAIRN_LOCKED, FTableName);
  bool detected = false;
  if (!FTransactionTableLock) {
    const TLockRange range = TableLock(Layout());
    if (!TryLockWithRetries(range, false, detected)) RaiseTableError(CAIRN_LOCKED, FTableName);
    if (!FDataTableLocks->HoldsAny())
      detected = DetectOrGiveBack(
          FClient, [&] { FDataFile.LockRegion(range.Offset, range.Length, false); });
  }
  FTableLock = true;
  return detected;
}

void TDataFileLocks::UnlockTable() {
  if (!HasEntry()) return;
  if (!AnyTableLock()) RaiseTableError(CAIRN_UNLOCKFAILED, FTableName);
  if (FClient.InTransaction()) {
    FTransactionTableLock = true;
  } else {
    const TLockRange range = TableLock(Layout());
    if (!FDataFile.LockRegion(range.Offset, range.Length, false))
      RaiseTableError(CAIRN_UNLOCKFAILED, FTableName);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// Semaphores ----------------------------------------------------------------

bool TDataFileLocks::LockSemaphore(int32_t semaphore) {
  if (semaphore < 1 || semaphore > kMaxSemaphore || FSemaphoreLocks.BitSet(semaphore)) return false;
  bool detected = false;
  if (!TryLockWithRetries(SemaphoreLock(Layout(), semaphore), false, detected)) return false;
  Mark(FSemaphoreLocks, semaphore);
  return true;
}

bool TDataFileLocks::UnlockSemaphore(int32_t semaphore) {
  if (semaphore < 1 || semaphore > kMaxSemaphore || !FSemaphoreLocks.BitSet(semaphore)) return false;
  const TLockRange range = SemaphoreLock(Layout(), semaphore);
  if (!FDataFile.LockRegion(range.Offset, range.Length, false)) return false;
  Unmark(FSemaphoreLocks, semaphore);
  return true;
}

void TDataFileLocks::UnlockAllSemaphores() {
  for (int32_t k = 0; FSemaphoreLocks.NextBitSet(k);) UnlockSemaphore(k);
}

void TDataFileLocks::ReleaseAll() {
  UnlockAll(false);
  UnlockAll(true);
  UnlockAllSemaphores();
  if (HasEntry()) {
    FDataTableLocks->ReadUnlock();
    FDataTableLocks->WriteUnlock(true);
  }
}

}  // namespace cairn
