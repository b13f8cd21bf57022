// The cursor's changes of one record: append, modify and delete with their
// checks, locks, triggers and the error callback's answers, the read of a
// record for an edit, and the end of an edit.
//
// The open table does the file work of each change in one operation, which
// it undoes when any step fails. The cursor adds what belongs to its user:
// the protocol of locks around that operation, the checks that need the
// user's view of the record (the copy an edit began from), the validity of
// the fields, the triggers, and the record's place in the cursor afterwards.
#include <cstring>
#include <vector>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"

namespace cairn {

namespace {

// Runs work, then cleanup, also when work fails; when both fail, work's
// error is the one that passes on.
template <class W, class C>
void WithCleanup(W&& work, C&& cleanup) {
  try {
    work();
  } catch (...) {
    try {
      cleanup();
    } catch (const std::exception&) {
    }
    throw;
  }
  cleanup();
}

}  // namespace

// ---- Pieces ----

void TDataCursor::CheckRecordValidity(const uint8_t* record) const {
  FFieldLimits.Check(record, ProperTableName(), ErrorDatabaseName());
}

void TDataCursor::DoTrigger(uint8_t triggerType, int32_t recordNumber, const uint8_t* record,
                            const uint8_t* oldRecord) {
  if (FSuppressTriggers) return;
  FDataDirectory.DataEngine().Trigger(triggerType, &DataSession(), &FDataDirectory, this,
                                      recordNumber, record, oldRecord);
}

template <class F>
bool TDataCursor::Changing(uint8_t errorType, int32_t recordNumber, const uint8_t* record,
                           F&& attempt) {
  for (;;) {
    try {
      attempt();
      return true;
    } catch (const std::exception& error) {
      if (FSuppressTriggers) throw;
      uint8_t response = aaContinue;
      FDataDirectory.DataEngine().Error(errorType, &DataSession(), &FDataDirectory, this,
                                        recordNumber, record, error, response);
      if (response == aaAbort) return false;
      if (response != aaRetry) throw;
    }
  }
}

void TDataCursor::BeginChangeLock() {
  // A transaction holds its tables: nobody else writes them meanwhile, and
  // only the cursors of this session can have changed them.
  if (FDataTable->InTransaction()) {
    CheckCursorChanges();
  } else {
    WriteLockTable();
  }
}

void TDataCursor::EndChangeLock() {
  if (!FDataTable->InTransaction()) WriteUnlockTable();
}

bool TDataCursor::IsCurrentCopy(const uint8_t* copy) const {
  if (FBOF || FEOF || FCurRecordNumber == 0) return false;
  const uint8_t* current = FCurrentRecord.data();
  // Deleted slots are reused, most recent first: equal contents in the
  // same slot can be another record, which only the identifier tells.
  return GetRecordStatus(current) != rsDeleted && GetRecordID(copy) == GetRecordID(current) &&
         GetRecordHash(copy) == GetRecordHash(current);
}

void TDataCursor::RaiseChanged() const {
  RaiseCursorError(CAIRN_KEYORRECDELETED);
}

void TDataCursor::CheckWrittenBlobsCurrent() const {
  for (const TBlobBuffer* blob : FWrittenBlobs) {
    // A blob loaded from another record's field cannot go into this one.
    if (blob->FRecordNumber != 0 && blob->FRecordNumber != FCurRecordNumber)
      RaiseCursorError(CAIRN_MEMOCORRUPT, blob->FFieldDefinition.FieldName);
    // The record hash leaves blobs out: a value rewritten since it was
    // loaded shows only in the signature.
    if (Locked() && blob->FSignature != GetBlobSignature(blob->FFieldDefinition, CurrentRecord()))
      RaiseChanged();
  }
}

void TDataCursor::PrepareRecord(const uint8_t* record, bool append, bool skipAutoInc) {
  uint8_t* r = FChangeRecord.data();
  std::memcpy(r, record, FRecordSize);
  std::vector<uint8_t> text;
  for (const TFieldDefinition& f : FDataTable->FieldDefinitions()) {
    if (f.DataType == dtString && f.CharCase != fcNoChange && r[f.Offset] != 0) {
      // Written through the field rules again: a value put into the buffer
      // by other means takes the field's letter case too.
      text.assign(r + f.Offset + 1, r + f.Offset + 1 + f.DataSize);
      PutFieldValue(f, r, text.data());
    } else if (f.DataType == dtBlob) {
      // What the change will store: the written value, or for a blob not
      // written a blank one (append) or the stored one (modify).
      bool written = false;
      for (const TBlobBuffer* blob : FWrittenBlobs)
        if (blob->FFieldDefinition.FieldNum == f.FieldNum) written = true;
      if (!written) r[f.Offset] = append ? 0 : FCurrentRecord[f.Offset];
    }
  }
  if (append && !skipAutoInc) FDataTable->PrepareAutoIncFields(r);
  CheckRecordValidity(r);
}

void TDataCursor::MakeCurrent(int32_t recordNumber) {
  if (!FDataTable->ReadRecord(recordNumber, FScratchRecord.data())) {
    std::fill(FCurrentRecord.begin(), FCurrentRecord.end(), 0);
    FCurRecordNumber = 0;
    return;
  }
  TDataBitmap* live = KnownPhysicalSet();
  if (FIndexPos == kPhysicalOrder && live != nullptr) {
    if (recordNumber > live->BitCount()) live->SetBitCount(recordNumber);
    live->SetBit(recordNumber);
  }
  bool landed;
  if (IndexOrder()) {
    KeyLayout().BuildKey(FScratchRecord.data(), FSearchKey.data());
    bool found = false;
    landed = MoveToKey(FSearchKey.data(), KeySize(), found) && found;
  } else if (FIndexPos == kPhysicalOrder && !FFiltersInEffect && live == nullptr) {
    // Every live record is visible, and this one was just read: landing on
    // it needs no set of the others.
    LandPhysical(recordNumber, kUncountedSequence);
    landed = true;
  } else {
    landed = !NoOrder() && MoveToRecord(recordNumber) && FCurRecordNumber == recordNumber;
  }
  // A record outside the range is still made current by its number; the
  // next step finds its place again by its key.
  if (!landed) {
    FDataTable->ReadRecord(recordNumber, FScratchRecord.data());
    LandPhysical(recordNumber, 0);
    if (IndexOrder()) {
      KeyLayout().BuildKey(FCurrentRecord.data(), FAt.Key.data());
      FAt.RecordNumber = recordNumber;
      FAt.FGeneration = 0;
    }
  }
  FBOF = FEOF = false;
}

void TDataCursor::ReleaseEditLock() {
  if (FEditLock == 0) return;
  const int32_t number = FEditLock;
  FEditLock = 0;
  UnlockRecord(number);
}

// ---- Reading for an edit ----

void TDataCursor::ReadForEdit(const uint8_t* record) {
  const int32_t number = FCurRecordNumber;
  const bool lock = Locked() && DataSession().FLockProtocol == lpPessimistic && FEditLock != number;
  if (lock) {
    // One edit at a time: an edit of another record left open ends.
    ReleaseEditLock();
    LockRecord(number);
    FEditLock = number;
  }
  try {
    if (Locked() && record != nullptr && !IsCurrentCopy(record)) RaiseChanged();
    if (FBOF || FEOF || FCurRecordNumber != number) RaiseChanged();
  } catch (...) {
    if (lock) ReleaseEditLock();
    throw;
  }
  std::memcpy(FLastRecord.data(), FCurrentRecord.data(), FRecordSize);
}

// ---- Append ----

bool TDataCursor::AppendRecord(uint8_t* record, bool refreshFilter, bool setRecordHash,
                               bool skipKeyChecks, bool skipAutoInc, bool copyRecordNo) {
  CheckNotReadOnly();
  TDataTable& t = *FDataTable;
  int32_t stored = 0;
  const bool done = Changing(etInsert, -1, record, [&] {
    ClearRecord(FLastRecord.data());
    DoTrigger(ttBeforeInsert, -1, record, FLastRecord.data());
    BeginChangeLock();
    WithCleanup(
        [&] {
          // The slot the record will take is locked before anything is
          // prepared.
          const int32_t slot = t.NextFreeRecordNumber();
          LockRecord(slot);
          WithCleanup(
              [&] {
                CollectWrittenBlobs(record, true);
                // Every value goes into the new record's own chain.
                for (TBlobBuffer* blob : FWrittenBlobs) blob->FIsDirty = true;
                PrepareRecord(record, true, skipAutoInc);
                TChangeOptions options;
                options.KeepRecordID = FSuppressRecordIDs;
                options.KeepAutoInc = true;
                options.KeepRecordNo = copyRecordNo;
                options.SetRecordHash = setRecordHash;
                options.SkipKeyChecks = skipKeyChecks;
                options.CachedUpdate = FCachedUpdates;
                stored = t.InsertRecord(FChangeRecord.data(), FWrittenBlobs, options).RecordNumber;
                SynchLastUpdateStamps();
                PutRecordNo(record, stored);
                PutWrittenSignatures(record);
              },
              [&] { UnlockRecord(slot); });
          if (refreshFilter) RefreshRangeAndFilterUpdate(stored, FChangeRecord.data(), nullptr);
          MakeCurrent(stored);
        },
        [&] { EndChangeLock(); });
  });
  if (!done) return false;
  DoTrigger(ttAfterInsert, stored, FCurrentRecord.data(), FLastRecord.data());
  ClearRecord(FLastRecord.data());
  return true;
}

void TDataCursor::ChangeTogether(const std::function<void()>& work) {
  CheckExclusive();
  try {
    FDataTable->ChangeTogether(work);
  } catch (...) {
    // The records of work are gone again: the cursor's place and bitmap
    // follow the table.
    try {
      ForceRefresh();
    } catch (const std::exception&) {
    }
    throw;
  }
}

// ---- Modify ----

bool TDataCursor::ModifyRecord(uint8_t* record, bool unlockIt, bool refreshFilter,
                               bool skipKeyChecks) {
  CheckNotReadOnly();
  TDataTable& t = *FDataTable;
  const bool pessimistic = DataSession().FLockProtocol == lpPessimistic;
  int32_t number = 0;
  const bool done = Changing(etUpdate, FCurRecordNumber, record, [&] {
    DoTrigger(ttBeforeUpdate, FCurRecordNumber, record, FLastRecord.data());
    BeginChangeLock();
    WithCleanup(
        [&] {
          if (FBOF || FEOF || FCurRecordNumber == 0) RaiseCursorError(CAIRN_NOCURRREC);
          number = FCurRecordNumber;
          // The copy the edit began from; without a read for the edit, the
          // caller's.
          const uint8_t* base = GetRecordNo(FLastRecord.data()) != 0 ? FLastRecord.data() : record;
          // Locked for this write unless the edit holds it already.
          const bool lock = Locked() && !(pessimistic && FEditLock == number);
          if (lock) {
            if (!IsCurrentCopy(base)) RaiseChanged();
            LockRecord(number);
          }
          WithCleanup(
              [&] {
                if (Locked() && (FCurRecordNumber != number || !IsCurrentCopy(base)))
                  RaiseChanged();
                CollectWrittenBlobs(record, false);
                CheckWrittenBlobsCurrent();
                PrepareRecord(record, false, true);
                TChangeOptions options;
                options.KeepRecordID = FSuppressRecordIDs;
                options.SkipKeyChecks = skipKeyChecks;
                options.CachedUpdate = FCachedUpdates;
                t.ModifyRecord(number, FChangeRecord.data(), FWrittenBlobs, options);
                SynchLastUpdateStamps();
                PutWrittenSignatures(record);
              },
              [&] {
                if (lock) UnlockRecord(number);
              });
          if (unlockIt && FEditLock == number) ReleaseEditLock();
          if (refreshFilter)
            RefreshRangeAndFilterUpdate(number, FChangeRecord.data(), FCurrentRecord.data());
          MakeCurrent(number);
        },
        [&] { EndChangeLock(); });
  });
  if (!done) return false;
  DoTrigger(ttAfterUpdate, number, FCurrentRecord.data(), FLastRecord.data());
  ClearRecord(FLastRecord.data());
  return true;
}

// ---- Delete ----

bool TDataCursor::DeleteRecord(uint8_t* record, bool refreshFilter) {
  CheckNotReadOnly();
  TDataTable& t = *FDataTable;
  int32_t number = 0;
  const auto requireRecord = [&] {
    if (!(FBOF || FEOF || FCurRecordNumber == 0)) return;
    if (record != nullptr) ClearRecord(record);
    RaiseCursorError(CAIRN_NOCURRREC);
  };
  const bool done = Changing(etDelete, FCurRecordNumber, record, [&] {
    requireRecord();
    std::memcpy(FLastRecord.data(), FCurrentRecord.data(), FRecordSize);
    DoTrigger(ttBeforeDelete, FCurRecordNumber, record, FLastRecord.data());
    BeginChangeLock();
    WithCleanup(
        [&] {
          requireRecord();
          number = FCurRecordNumber;
          const bool lock = Locked() && FEditLock != number;
          if (lock) LockRecord(number);
          WithCleanup(
              [&] {
                if (Locked() && (FCurRecordNumber != number || !IsCurrentCopy(record)))
                  RaiseChanged();
                TChangeOptions options;
                options.CachedUpdate = FCachedUpdates;
                t.DeleteRecord(number, FChangeRecord.data(), options);
                SynchLastUpdateStamps();
              },
              [&] {
                if (lock) UnlockRecord(number);
              });
          if (FEditLock == number) ReleaseEditLock();
          // The cursor goes on from the deleted record's place: its key in
          // index order, its slot in physical order.
          std::memcpy(FCurrentRecord.data(), FChangeRecord.data(), FRecordSize);
          if (FIndexPos == kPhysicalOrder && KnownPhysicalSet() != nullptr)
            KnownPhysicalSet()->ClearBit(number);
          if (refreshFilter) RefreshRangeAndFilterDelete(number, FChangeRecord.data());
          RepositionCurrentRecord();
        },
        [&] { EndChangeLock(); });
  });
  if (!done) return false;
  ClearRecord(FChangeRecord.data());
  PutRecordNo(FChangeRecord.data(), number);
  DoTrigger(ttAfterDelete, number, FChangeRecord.data(), FLastRecord.data());
  ClearRecord(FLastRecord.data());
  return true;
}

// ---- End of an edit ----

void TDataCursor::CancelRecord() {
  ReleaseEditLock();
  ClearRecord(FLastRecord.data());
}

}  // namespace cairn
