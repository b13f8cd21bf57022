// The cursor's write, record, table and semaphore locks and its flushing:
// each passes to the open table and refreshes the cursor when taking the
// lock found the table changed.
#include "engine/cursor/data_cursor.h"

namespace cairn {

void TDataCursor::WriteLockTable() {
  if (!Locked()) return;
  const bool detected = FDataTable->WriteLockTable();
  if (detected || PerformChangeDetection()) ForceRefresh();
}

void TDataCursor::WriteUnlockTable() {
  if (Locked()) FDataTable->WriteUnlockTable();
}

void TDataCursor::LockRecord(int32_t recordToLock) {
  if (!Locked()) return;
  // Outside strict detection the table takes the read lock to detect
  // changes first; the operation gives it back when it ends.
  Reading(
      [&] {
        const bool detected =
            FDataTable->LockRecord(recordToLock == 0 ? FCurRecordNumber : recordToLock);
        if (detected || PerformChangeDetection()) ForceRefresh();
      },
      false);
}

void TDataCursor::UnlockRecord(int32_t recordToUnlock) {
  if (!Locked()) return;
  FDataTable->UnlockRecord(recordToUnlock == 0 ? FCurRecordNumber : recordToUnlock);
}

bool TDataCursor::RecordIsLocked() const {
  return Locked() && FCurRecordNumber != 0 && FDataTable->RecordIsLocked(FCurRecordNumber);
}

void TDataCursor::LockTable() {
  if (!Locked()) return;
  Reading(
      [&] {
        const bool detected = FDataTable->LockTable();
        if (detected || PerformChangeDetection()) ForceRefresh();
      },
      false);
}

void TDataCursor::UnlockTable() {
  if (Locked()) FDataTable->UnlockTable();
}

bool TDataCursor::TableIsLocked() const {
  return Locked() && FDataTable->TableIsLocked();
}

bool TDataCursor::LockSemaphore(int32_t semaphore) {
  return FDataTable->LockSemaphore(semaphore);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphore) {
  return FDataTable->UnlockSemaphore(semaphore);
}

void TDataCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                               bool forceIndexHeader, bool forceBlobHeader) {
  if (forceFlush || !FExclusive) {
    FDataTable->FlushBuffers(adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader,
                             false);
  } else {
    FDataTable->UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
  }
  // The cursor's own change is no news to it.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  FDataTable->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

}  // namespace cairn
