// The open table's changing operations: one operation per change of a
// record, carrying out every step across the three files in one call, and
// the index builds, which fill trees from the records as one change.
#include <algorithm>
#include <cstring>

#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"

namespace cairn {

namespace {

TBlobBuffer* WrittenBlob(std::span<TBlobBuffer* const> blobs, const TFieldDefinition& field) {
  for (TBlobBuffer* blob : blobs)
    if (blob->FFieldDefinition.FieldNum == field.FieldNum) return blob;
  return nullptr;
}

void PutBlobReference(const TFieldDefinition& field, uint8_t* record, int32_t block,
                      int32_t signature) {
  StoreLE<int32_t>(record + field.Offset + 1, block);
  PutBlobSignature(field, record, signature);
}

// The indicator and the reference of a blob field, from another record.
void CopyBlobField(const TFieldDefinition& field, uint8_t* to, const uint8_t* from) {
  std::memcpy(to + field.Offset, from + field.Offset, 9);
}

bool HasValue(const TFieldDefinition& field, const uint8_t* record) {
  return record[field.Offset] != 0;
}

bool SameField(const TFieldDefinition& field, const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a + field.Offset, b + field.Offset, 1u + field.DataSize) == 0;
}

}  // namespace

void TDataTable::CheckUniqueKeys(const uint8_t* record, const uint8_t* oldRecord,
                                 bool newRecordID) {
  for (int pos = newRecordID && AutoPrimaryIndex() ? 1 : 0; pos <= IndexCount(); ++pos) {
    if (!GetIndexDefinition(pos).KeyUnique) continue;
    TIndexTree& tree = WalkTree(pos);
    const TKeyLayout& layout = tree.Layout();
    layout.BuildKey(record, FScratchKey.data());
    if (oldRecord != nullptr) {
      FOldKey.resize(layout.KeySize());
      layout.BuildKey(oldRecord, FOldKey.data());
      if (layout.Compare(FOldKey.data(), FScratchKey.data(), layout.KeySize()) == 0) continue;
    }
    if (tree.Find(FScratchKey.data(), layout.KeySize()).Found) tree.RaiseKeyViolation();
  }
}

std::vector<const TFieldDefinition*> TDataTable::TextFields() {
  std::vector<const TFieldDefinition*> fields;
  const TIndexDefinition& text = GetIndexDefinition(kFullTextIndexPos);
  for (int k = 0; k < text.KeyFieldCount && k < kMaxKeyFields; ++k)
    if (const TFieldDefinition* f = GetFieldDefinitionByNumber(text.KeyFields[k]))
      fields.push_back(f);
  return fields;
}

void TDataTable::AddTextKeys(const TFieldDefinition& field, const uint8_t* record,
                             const TBlobBuffer* written, TKeys& keys) {
  std::string text;
  if (field.DataType != dtBlob) {
    if (HasValue(field, record)) {
      const auto* value = reinterpret_cast<const char*>(record + field.Offset + 1);
      text.assign(value, strnlen(value, field.DataSize));
    }
  } else if (written != nullptr) {
    text.assign(written->FBuffer.begin(), written->FBuffer.end());
  } else if (GetBlobBlockNumber(field, record) != 0) {
    TBlobBuffer stored;
    stored.FFieldDefinition = field;
    stored.FBlockNumber = GetBlobBlockNumber(field, record);
    // The record and its chain are read under the same lock: a chain that
    // does not carry the record's signature is damaged.
    if (!FBlobFile.LoadBlob(nullptr, stored, GetBlobSignature(field, record)))
      RaiseTableError(CAIRN_MEMOCORRUPT, ProperTableName());
    text.assign(stored.FBuffer.begin(), stored.FBuffer.end());
  }
  if (text.empty()) return;
  TKeys fieldKeys = TextKeysOfField(DataEngine(), ProperTableName(), field, text, TextIndexParams(),
                                    KeyLayout(kFullTextIndexPos), GetRecordID(record));
  for (auto& key : fieldKeys) keys.push_back(std::move(key));
}

bool TDataTable::WriteBlobValue(TBlobBuffer& blob, int32_t firstBlock, int32_t recordNumber,
                                uint8_t* record) {
  const TFieldDefinition& field = blob.FFieldDefinition;
  blob.FBlockNumber = firstBlock;
  blob.FRecordNumber = recordNumber;
  const bool write = firstBlock != 0 || blob.Size() > 0;
  if (write) {
    FBlobFile.WriteBlob(nullptr, blob);
  } else {
    blob.FSignature = 0;
    blob.FIsDirty = false;
  }
  record[field.Offset] = blob.Size() > 0 ? 1 : 0;
  PutBlobReference(field, record, blob.FBlockNumber, blob.FSignature);
  return write;
}

void TDataTable::InsertKeys(int32_t recordNumber, const uint8_t* record, const TKeys& textKeys) {
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    TIndexTree& tree = WalkTree(pos);
    tree.Layout().BuildKey(record, FScratchKey.data());
    tree.Insert(FScratchKey.data(), recordNumber);
  }
  for (const auto& key : textKeys) Tree(kFullTextIndexPos).Insert(key.data(), recordNumber);
}

void TDataTable::FlushChange(bool indexHeader, bool blobHeader) {
  // An exclusive table keeps its changes in the caches: only the stamps
  // move, so that the other cursors of the session notice.
  if (FExclusive) {
    UpdateHeaderStamps(true, indexHeader, blobHeader);
  } else {
    FlushBuffers(false, true, indexHeader, blobHeader, false);
  }
}

template <class F>
TChangeResult TDataTable::Change(std::span<TBlobBuffer* const> blobs, F&& change) {
  // Part of a change together: the outer change undoes and flushes.
  if (FChangingTogether) {
    ++FIndexGeneration;
    return change();
  }
  // A shared table is changed under its write lock or a transaction lock:
  // then no cache miss takes a read lock, so nothing can be dropped half-way.
  if (const TDataTableLocks* entry = DataTableLocks())
    if (!entry->Holds(lsWriteLocked) && !entry->Holds(lsTransLocked))
      RaiseTableError(CAIRN_WRITELOCK, ProperTableName());
  struct TBlobState {
    int32_t BlockNumber, Signature, RecordNumber;
    bool IsDirty;
  };
  std::vector<TBlobState> states;
  for (const TBlobBuffer* blob : blobs)
    states.push_back({blob->FBlockNumber, blob->FSignature, blob->FRecordNumber, blob->FIsDirty});
  TBufferedFile* files[] = {&FDataFile, &FIndexFile, &FBlobFile};
  for (TBufferedFile* file : files) file->BeginChange();
  ++FIndexGeneration;
  TChangeResult result;
  try {
    result = change();
    // The flush is the change's last step, so that a flush failing
    // part-way is undone like any other step.
    FlushChange(result.KeysChanged, result.BlobsWritten);
  } catch (...) {
    // Every step is undone: the caches, and so the files, are as before,
    // and the blobs can be written again.
    bool written = false;
    for (TBufferedFile* file : files) written = file->RollbackChange() || written;
    for (size_t i = 0; i < blobs.size(); ++i) {
      blobs[i]->FBlockNumber = states[i].BlockNumber;
      blobs[i]->FSignature = states[i].Signature;
      blobs[i]->FRecordNumber = states[i].RecordNumber;
      blobs[i]->FIsDirty = states[i].IsDirty;
    }
    ++FIndexGeneration;
    // What the failed flush wrote is put back at once, under the same
    // write lock, so that no other user ever reads half a change: the old
    // units and headers, then the files cut back to what the headers
    // count. Should this fail too, the old units stay queued for the next
    // flush, and the first failure is the one reported.
    if (written) {
      try {
        FlushBuffers(false, false, false, false, false);
        for (TBufferedFile* file : files)
          if (file->IsOpen()) file->CutToUnits();
      } catch (const ECairnEngineError&) {
      }
    }
    throw;
  }
  for (TBufferedFile* file : files) file->EndChange();
  return result;
}

void TDataTable::ChangeTogether(const std::function<void()>& work) {
  if (FChangingTogether) {
    work();
    return;
  }
  Change({}, [&] {
    FChangingTogether = true;
    struct TEnd {
      bool& Flag;
      ~TEnd() { Flag = false; }
    } end{FChangingTogether};
    work();
    TChangeResult result;
    result.KeysChanged = true;
    result.BlobsWritten = true;
    return result;
  });
}

TChangeResult TDataTable::InsertRecord(uint8_t* record, std::span<TBlobBuffer* const> blobs,
                                       const TChangeOptions& options) {
  return Change(blobs, [&] { return Insert(record, blobs, options); });
}

TChangeResult TDataTable::Insert(uint8_t* record, std::span<TBlobBuffer* const> blobs,
                                 const TChangeOptions& options) {
  const size_t length = RecordLength();
  FNewRecord.assign(record, record + length);
  uint8_t* r = FNewRecord.data();
  PutRecordStatus(r, options.CachedUpdate ? rsCachedUpdate : rsLive);
  if (!options.KeepRecordNo) PutRecordNo(r, 0);
  if (!options.KeepAutoInc) FDataFile.PrepareAutoIncFields(r);
  if (!options.KeepRecordID) FDataFile.PrepareRecordID(r);
  // Blob fields get their references from the slot below; their
  // indicators say whether a value is written.
  for (const TFieldDefinition& f : FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    const TBlobBuffer* blob = WrittenBlob(blobs, f);
    r[f.Offset] = blob != nullptr && blob->Size() > 0 ? 1 : 0;
    PutBlobReference(f, r, 0, 0);
  }
  if (options.SetRecordHash) PutRecordHash(r, FDataFile.CalcRecordHash(r));
  if (!options.SkipKeyChecks) CheckUniqueKeys(r, nullptr, !options.KeepRecordID);
  TKeys textKeys;
  for (const TFieldDefinition* f : TextFields())
    AddTextKeys(*f, r, WrittenBlob(blobs, *f), textKeys);

  TChangeResult result;
  result.KeysChanged = true;
  // The slot, with what a deleted record left in it: its blob chains go
  // to the new record's blobs.
  TRecord* slot = FDataFile.AllocateRecord(nullptr);
  result.RecordNumber = slot->Number();
  FOldRecord.assign(slot->Data(), slot->Data() + length);
  slot->SetDirty();
  FDataFile.PutRecord(slot);
  for (const TFieldDefinition& f : FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    const int32_t chain = GetBlobBlockNumber(f, FOldRecord.data());
    if (TBlobBuffer* blob = WrittenBlob(blobs, f)) {
      result.BlobsWritten =
          WriteBlobValue(*blob, chain, result.RecordNumber, r) || result.BlobsWritten;
    } else {
      PutBlobReference(f, r, chain, GetBlobSignature(f, FOldRecord.data()));
    }
  }
  slot = FDataFile.GetRecord(nullptr, result.RecordNumber);
  slot->CopyBuffer(r);
  FDataFile.PutRecord(slot);
  FDataFile.IncRecordCount();
  FDataFile.ConfirmRecordID(r);
  const int32_t lastAutoInc = FDataFile.ConfirmAutoIncFields(r);
  const TFieldDefinitions& fields = FieldDefinitions();
  if (std::any_of(fields.begin(), fields.end(),
                  [](const TFieldDefinition& f) { return f.IsAutoInc(); }))
    DataSession().FSessionLastAutoInc = lastAutoInc;
  InsertKeys(result.RecordNumber, r, textKeys);

  std::memcpy(record, r, length);
  PutRecordNo(record, result.RecordNumber);
  return result;
}

TChangeResult TDataTable::ModifyRecord(int32_t recordNumber, uint8_t* record,
                                       std::span<TBlobBuffer* const> blobs,
                                       const TChangeOptions& options) {
  return Change(blobs, [&] { return Modify(recordNumber, record, blobs, options); });
}

TChangeResult TDataTable::Modify(int32_t recordNumber, uint8_t* record,
                                 std::span<TBlobBuffer* const> blobs,
                                 const TChangeOptions& options) {
  const size_t length = RecordLength();
  FOldRecord.resize(length);
  if (!ReadSlot(recordNumber, FOldRecord.data(), rdNone, 1, options.CachedUpdate))
    RaiseTableError(CAIRN_KEYORRECDELETED, ProperTableName());
  const uint8_t* old = FOldRecord.data();
  FNewRecord.assign(record, record + length);
  uint8_t* r = FNewRecord.data();
  PutRecordStatus(r, options.CachedUpdate ? rsCachedUpdate : rsLive);
  PutRecordNo(r, options.CachedUpdate ? GetRecordNo(old) : recordNumber);
  if (!options.KeepRecordID) PutRecordID(r, GetRecordID(old));
  // Blobs not written here keep what the slot holds now, not what a copy
  // of the record held when it was read.
  for (const TFieldDefinition& f : FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    const TBlobBuffer* blob = WrittenBlob(blobs, f);
    if (blob == nullptr || !blob->FIsDirty) {
      CopyBlobField(f, r, old);
    } else {
      r[f.Offset] = blob->Size() > 0 ? 1 : 0;
    }
  }
  if (!options.CachedUpdate) PutRecordHash(r, FDataFile.CalcRecordHash(r));
  if (!options.SkipKeyChecks) CheckUniqueKeys(r, old);

  // The words of each changed indexed field, from before the blobs are
  // written over.
  const bool idChanged = GetRecordID(r) != GetRecordID(old);
  TKeys oldTextKeys;
  TKeys newTextKeys;
  for (const TFieldDefinition* f : TextFields()) {
    const TBlobBuffer* blob = WrittenBlob(blobs, *f);
    const bool written = blob != nullptr && blob->FIsDirty;
    const bool changed = f->DataType == dtBlob ? written : !SameField(*f, r, old);
    if (!changed && !idChanged) continue;
    AddTextKeys(*f, old, nullptr, oldTextKeys);
    AddTextKeys(*f, r, written ? blob : nullptr, newTextKeys);
  }

  TChangeResult result;
  result.RecordNumber = recordNumber;
  for (const TFieldDefinition& f : FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    TBlobBuffer* blob = WrittenBlob(blobs, f);
    if (blob == nullptr || !blob->FIsDirty) continue;
    result.BlobsWritten =
        WriteBlobValue(*blob, GetBlobBlockNumber(f, old), recordNumber, r) || result.BlobsWritten;
  }
  TRecord* slot = FDataFile.GetRecord(nullptr, recordNumber);
  slot->CopyBuffer(r);
  FDataFile.PutRecord(slot);
  FDataFile.ConfirmRecordID(r);
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    TIndexTree& tree = WalkTree(pos);
    const TKeyLayout& layout = tree.Layout();
    FOldKey.resize(layout.KeySize());
    layout.BuildKey(old, FOldKey.data());
    layout.BuildKey(r, FScratchKey.data());
    if (std::memcmp(FOldKey.data(), FScratchKey.data(), layout.KeySize()) == 0) continue;
    tree.Delete(FOldKey.data());
    tree.Insert(FScratchKey.data(), recordNumber);
    result.KeysChanged = true;
  }
  TIndexTree& text = Tree(kFullTextIndexPos);
  for (const auto& key : oldTextKeys) text.Delete(key.data());
  for (const auto& key : newTextKeys) text.Insert(key.data(), recordNumber);
  result.KeysChanged = result.KeysChanged || !oldTextKeys.empty() || !newTextKeys.empty();

  std::memcpy(record, r, length);
  return result;
}

TChangeResult TDataTable::DeleteRecord(int32_t recordNumber, uint8_t* record,
                                       const TChangeOptions& options) {
  return Change({}, [&] { return Delete(recordNumber, record, options, {}); });
}

TChangeResult TDataTable::Delete(int32_t recordNumber, uint8_t* record,
                                 const TChangeOptions& options, const TIndexPositions& keyless) {
  const size_t length = RecordLength();
  FOldRecord.resize(length);
  if (!ReadSlot(recordNumber, FOldRecord.data(), rdNone, 1, options.CachedUpdate))
    RaiseTableError(CAIRN_KEYORRECDELETED, ProperTableName());
  uint8_t* old = FOldRecord.data();
  TKeys textKeys;
  if (!keyless[kFullTextIndexPos])
    for (const TFieldDefinition* f : TextFields()) AddTextKeys(*f, old, nullptr, textKeys);

  TChangeResult result;
  result.RecordNumber = recordNumber;
  result.KeysChanged = true;
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    if (keyless[pos]) continue;
    TIndexTree& tree = WalkTree(pos);
    tree.Layout().BuildKey(old, FScratchKey.data());
    tree.Delete(FScratchKey.data());
  }
  for (const auto& key : textKeys) Tree(kFullTextIndexPos).Delete(key.data());
  // The blobs are emptied; their chains stay with the slot for the record
  // that takes it next.
  for (const TFieldDefinition& f : FieldDefinitions()) {
    if (f.DataType != dtBlob || GetBlobBlockNumber(f, old) == 0) continue;
    TBlobBuffer empty;
    empty.FFieldDefinition = f;
    result.BlobsWritten =
        WriteBlobValue(empty, GetBlobBlockNumber(f, old), recordNumber, old) || result.BlobsWritten;
  }
  TRecord* slot = FDataFile.GetRecord(nullptr, recordNumber);
  slot->CopyBuffer(old);
  FDataFile.FreeRecordSlot(*slot, options.CachedUpdate);
  std::memcpy(record, slot->Data(), length);
  FDataFile.PutRecord(slot);
  FDataFile.DecRecordCount();
  return result;
}

namespace {

// The events stopped a build.
struct TBuildStopped {};

}  // namespace

int TDataTable::FirstKeyViolation(const TIndexPositions& positions, const uint8_t* record) {
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    if (!positions[pos] || !GetIndexDefinition(pos).KeyUnique) continue;
    TIndexTree& tree = WalkTree(pos);
    tree.Layout().BuildKey(record, FScratchKey.data());
    if (tree.Find(FScratchKey.data(), tree.Layout().KeySize()).Found) return pos;
  }
  return -1;
}

bool TDataTable::BuildIndexes(const TIndexPositions& positions, TIndexBuildEvents* events) {
  try {
    Change({}, [&] {
      FOldRecord.resize(RecordLength());
      uint8_t* record = FOldRecord.data();
      // Records are removed only when the trees are whole, and as part of
      // the same change: a build that stops or fails removes nothing.
      std::vector<int32_t> leftOut;
      const int32_t used = FDataFile.IOBlocksUsed();
      for (int32_t number = 1; number <= used; ++number) {
        if (ReadSlot(number, record, rdForward, FDataFile.ReadAheadBuffers())) {
          const int violated = FirstKeyViolation(positions, record);
          if (violated < 0) {
            for (int pos = 0; pos <= IndexCount(); ++pos) {
              if (!positions[pos]) continue;
              TIndexTree& tree = WalkTree(pos);
              tree.Layout().BuildKey(record, FScratchKey.data());
              tree.Insert(FScratchKey.data(), number);
            }
            if (positions[kFullTextIndexPos]) {
              TKeys textKeys;
              for (const TFieldDefinition* f : TextFields())
                AddTextKeys(*f, record, nullptr, textKeys);
              for (const auto& key : textKeys) Tree(kFullTextIndexPos).Insert(key.data(), number);
            }
          } else if (events == nullptr) {
            Tree(violated).RaiseKeyViolation();
          } else if (events->KeyViolation(violated)) {
            leftOut.push_back(number);
          } else {
            throw TBuildStopped{};
          }
        }
        if (events != nullptr) events->Progress(number, used);
      }
      std::vector<uint8_t> removed(RecordLength());
      for (const int32_t number : leftOut) Delete(number, removed.data(), {}, positions);
      TChangeResult result;
      result.KeysChanged = true;
      return result;
    });
  } catch (const TBuildStopped&) {
    return false;
  }
  return true;
}

void TDataTable::RebuildIndexes() {
  // Written like a change: under the write lock, where no miss detects
  // anything, and undone when a step fails (a duplicate key in the data).
  const bool lock = HasLockEntry() && !FInTransaction;
  if (lock) WriteLockTable();
  try {
    TIndexPositions all;
    for (int pos = 0; pos <= IndexCount(); ++pos) all.set(pos);
    all.set(kFullTextIndexPos);
    BuildIndexes(all);
  } catch (...) {
    if (lock) WriteUnlockTable();
    throw;
  }
  if (lock) WriteUnlockTable();
  FMissingIndex = false;
  if (FSoleUse) {
    FDataFile.HoldAlone(false);
    FSoleUse = false;
  }
}

}  // namespace cairn
