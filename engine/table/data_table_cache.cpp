// The open table's caches, change detection, locks and transactions.
#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"
#include "engine/table/data_table_step.h"

namespace cairn {

// ---- Caches ----

void TDataTable::FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                              bool forceBlobHeader, bool forceOSFlush) {
  if (FReadOnly || !FIsOpen) return;
  if (FInTransaction) {
    UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  const bool osFlush = forceOSFlush || ForceBufferFlush();
  // Units first, then the header that counts them, then definitions.
  const auto flush = [&](TBufferedFile& file, bool forceHeader, auto&& writeDefinitions) {
    const bool units = file.FlushBuffers();
    const bool header = file.WriteHeader(forceHeader || units);
    const bool definitions = writeDefinitions();
    if ((units || header || definitions) && osFlush) file.Flush();
    if (adjustBuffers) file.AdjustBuffers();
    return header;
  };
  const bool dataHeader =
      flush(FDataFile, forceDataHeader, [&] { return FDataFile.WriteFieldDefinitions(); });
  bool others =
      flush(FIndexFile, forceIndexHeader, [&] { return FIndexFile.WriteIndexDefinitions(false); });
  if (BlobFieldCount() > 0 && FBlobFile.IsOpen())
    others = flush(FBlobFile, forceBlobHeader, [] { return false; }) || others;
  // Other users learn of every change from the data header's stamp alone.
  if (!dataHeader && others) {
    FDataFile.WriteHeader(true);
    if (osFlush) FDataFile.Flush();
  }
}

void TDataTable::UpdateHeaderStamps(bool dataHeader, bool indexHeader, bool blobHeader) {
  if (dataHeader) FDataFile.UpdateHeaderStamp();
  if (indexHeader) FIndexFile.UpdateHeaderStamp();
  if (blobHeader && BlobFieldCount() > 0 && FBlobFile.IsOpen()) FBlobFile.UpdateHeaderStamp();
}

void TDataTable::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  const auto drop = [&](TBufferedFile& file) {
    file.FreeBuffers();
    if (adjustBuffers) file.AdjustBuffers();
    if (readHeaders) file.ReadHeader();
  };
  drop(FDataFile);
  drop(FIndexFile);
  if (readIndexes) {
    FIndexFile.ReadIndexDefinitions();
    FTextIndexParams.reset();
    BuildTrees();
  }
  if (BlobFieldCount() > 0 && FBlobFile.IsOpen()) drop(FBlobFile);
  ++FIndexGeneration;
}

void TDataTable::FlushOSBuffers() {
  if (FReadOnly || !FIsOpen || ForceBufferFlush()) return;
  FDataFile.Flush();
  FIndexFile.Flush();
  if (FBlobFile.IsOpen()) FBlobFile.Flush();
}

bool TDataTable::PerformChangeDetection() {
  const int32_t seen = FDataFile.LastUpdateStamp();
  if (!FDataFile.CheckForChanges()) return false;
  FDataFile.FreeBuffers();
  FIndexFile.FreeBuffers();
  FBlobFile.FreeBuffers();
  ++FIndexGeneration;
  try {
    FIndexFile.ReadHeader();
    if (BlobFieldCount() > 0 && FBlobFile.IsOpen()) FBlobFile.ReadHeader();
  } catch (...) {
    // The stamp seen before, so that the next lock detects the change again
    // and reads the headers that failed now.
    FDataFile.Header().SetUpdateStamp(seen);
    throw;
  }
  return true;
}

bool TDataTable::CacheMissReadLock(TCursorContext* /*cursor*/) {
  if (!HasLockEntry() || DataSession().FStrictChangeDetection) return false;
  return FLocks->ReadLockTable();
}

// ---- Locks ----

bool TDataTable::ReadLockTable() {
  return FLocks && FLocks->ReadLockTable();
}
void TDataTable::ReadUnlockTable() {
  if (FLocks) FLocks->ReadUnlockTable();
}
bool TDataTable::WriteLockTable() {
  return FLocks && FLocks->WriteLockTable();
}
void TDataTable::WriteUnlockTable() {
  if (FLocks) FLocks->WriteUnlockTable();
}
bool TDataTable::LockRecord(int32_t recordNumber) {
  return FLocks && FLocks->LockRecord(recordNumber);
}
void TDataTable::UnlockRecord(int32_t recordNumber) {
  if (FLocks) FLocks->UnlockRecord(recordNumber);
}
void TDataTable::UnlockAll(bool transactionLocks) {
  if (FLocks) FLocks->UnlockAll(transactionLocks);
}
bool TDataTable::RecordIsLocked(int32_t recordNumber) const {
  return FLocks && FLocks->RecordIsLocked(recordNumber);
}
bool TDataTable::LockTable() {
  return FLocks && FLocks->LockTable();
}
void TDataTable::UnlockTable() {
  if (FLocks) FLocks->UnlockTable();
}
bool TDataTable::TableIsLocked() const {
  return FLocks && FLocks->TableIsLocked();
}
bool TDataTable::LockSemaphore(int32_t semaphore) {
  return FLocks && FLocks->LockSemaphore(semaphore);
}
bool TDataTable::UnlockSemaphore(int32_t semaphore) {
  return FLocks && FLocks->UnlockSemaphore(semaphore);
}
void TDataTable::UnlockAllSemaphores() {
  if (FLocks) FLocks->UnlockAllSemaphores();
}

// ---- Transactions ----

void TDataTable::StartTransaction() {
  if (FReadOnly || FInTransaction || !FIsOpen) return;
  // The transaction's changes are then the only ones the caches hold back.
  if (FExclusive) FlushBuffers(false, false, false, false, false);
  if (HasLockEntry()) {
    TDataTableLocks& entry = *FLocks->DataTableLocks();
    if (FDataDirectory.RestrictedTransaction()) {
      if (entry.TransLock()) {
        try {
          PerformChangeDetection();
        } catch (...) {
          entry.TransUnlock();
          throw;
        }
      }
    } else {
      // The directory holds every table's transaction byte, and this
      // table's entry holds the state that says so.
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  // The files still hold the state from before the transaction.
  FreeBuffers(false, true, false);
  UnlockAll(true);
  if (HasLockEntry() && FDataDirectory.RestrictedTransaction())
    FLocks->DataTableLocks()->TransUnlock();
}

void TDataTable::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  // In a restricted transaction the table writes under its own write lock,
  // taken without the transaction byte it holds already and without change
  // detection: nobody else wrote while that byte was held. In an
  // unrestricted one the directory has write-locked every table.
  TDataTableLocks* entry =
      HasLockEntry() && FDataDirectory.RestrictedTransaction() ? FLocks->DataTableLocks() : nullptr;
  if (entry != nullptr) {
    try {
      entry->WriteLock(false);
    } catch (...) {
      FInTransaction = true;
      throw;
    }
  }
  try {
    FlushBuffers(releaseLocks, false, false, false, forceFlush);
  } catch (...) {
    if (entry != nullptr) {
      entry->WriteUnlock(false);
      if (releaseLocks) entry->TransUnlock();
    }
    FInTransaction = !releaseLocks;
    throw;
  }
  if (entry != nullptr) {
    entry->WriteUnlock(false);
    if (releaseLocks) entry->TransUnlock();
  }
  if (!releaseLocks) {
    FInTransaction = true;
    return;
  }
  UnlockAll(true);
}

}  // namespace cairn
