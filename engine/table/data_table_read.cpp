// The open table's reading operations: index walks, record reads and blob
// loads, each one restartable step (data_table_step.h).
#include <algorithm>
#include <cstring>

#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/data_table_step.h"

namespace cairn {

void TDataTable::TouchFiles() {
  // What a cache miss would do: take the read lock, which detects changes.
  if (CacheMissReadLock(nullptr)) throw TCachesDropped{};
}

bool TDataTable::ReadSlot(int32_t recordNumber, uint8_t* record, TReadDirection direction,
                          int32_t readAhead, bool storedNumber) {
  FReadAhead.FCount = readAhead;
  struct TReset {
    TReadAhead& ReadAhead;
    ~TReset() {
      ReadAhead.FCount = 1;
      ReadAhead.FTree = nullptr;
    }
  } reset{FReadAhead};
  // A slot beyond the header's count may have been appended by someone
  // else since the header was read.
  if (recordNumber > FDataFile.IOBlocksUsed()) TouchFiles();
  if (recordNumber < 1 || recordNumber > FDataFile.IOBlocksUsed()) {
    std::memset(record, 0, RecordLength());
    return false;
  }
  const bool ahead = FReadAhead.FTree != nullptr || readAhead > 1;
  TRecord* slot = FDataFile.GetRecord(&FReadAhead, recordNumber, ahead, direction);
  std::memcpy(record, slot->Data(), RecordLength());
  const bool live = slot->Status() != rsDeleted;
  FDataFile.PutRecord(slot);
  if (live && !storedNumber) PutRecordNo(record, recordNumber);
  return live;
}

bool TDataTable::Settle(int indexPos, bool found, const TIndexTree::TEntry& entry,
                        TIndexPosition& at, uint8_t* record, TReadDirection direction,
                        int32_t steps) {
  at.FSteps = steps;
  if (found && record != nullptr) {
    if (direction != rdNone) {
      FReadAhead.FTree = &Tree(indexPos);
      FReadAhead.FEntry = &entry;
      FReadAhead.FMost =
          std::min(FDataFile.ReadAheadBuffers(), std::max(kWalkFirstReadAhead, steps));
    }
    // Every entry of an index points to a live record.
    if (!ReadSlot(entry.RecordNumber, record, direction, 1))
      RaiseTableError(CAIRN_INDEXCORRUPT, ProperTableName());
  }
  const bool statistics = !GetIndexDefinition(indexPos).NoKeyStatistics;
  if (found) {
    at.Key.assign(FScratchKey.begin(), FScratchKey.end());
    at.RecordNumber = entry.RecordNumber;
    at.FPageNumber = entry.PageNumber;
    at.FEntry = entry.Entry;
  } else {
    at.RecordNumber = 0;
    at.FPageNumber = 0;
    at.FEntry = 0;
  }
  at.Sequence = statistics ? entry.Position + 1 : 0;
  at.FGeneration = FIndexGeneration;
  return found;
}

TIndexTree& TDataTable::WalkTree(int indexPos) {
  TIndexTree& tree = Tree(indexPos);
  FScratchKey.resize(tree.Layout().KeySize());
  return tree;
}

bool TDataTable::SeekFirst(int indexPos, TIndexPosition& at, uint8_t* record) {
  return ReadStep([&] {
    TIndexTree::TEntry entry;
    const bool found = WalkTree(indexPos).First(entry, FScratchKey.data());
    return Settle(indexPos, found, entry, at, record, rdForward);
  });
}

bool TDataTable::SeekLast(int indexPos, TIndexPosition& at, uint8_t* record) {
  return ReadStep([&] {
    TIndexTree::TEntry entry;
    const bool found = WalkTree(indexPos).Last(entry, FScratchKey.data());
    return Settle(indexPos, found, entry, at, record, rdBackward);
  });
}

bool TDataTable::SeekKey(int indexPos, const uint8_t* key, int length, bool after,
                         TIndexPosition& at, uint8_t* record) {
  return ReadStep([&] {
    TIndexTree::TEntry entry;
    const bool found = WalkTree(indexPos).Seek(key, length, after, entry, FScratchKey.data());
    return Settle(indexPos, found, entry, at, record, rdNone);
  });
}

bool TDataTable::SeekSequence(int indexPos, int32_t sequence, TIndexPosition& at, uint8_t* record) {
  return ReadStep([&] {
    TIndexTree::TEntry entry;
    const bool found = WalkTree(indexPos).SeekPosition(sequence - 1, entry, FScratchKey.data());
    return Settle(indexPos, found, entry, at, record, rdNone);
  });
}

bool TDataTable::Step(int indexPos, TIndexPosition& at, bool forward, uint8_t* record) {
  return ReadStep([&] {
    TIndexTree& tree = WalkTree(indexPos);
    const int size = tree.Layout().KeySize();
    TIndexTree::TEntry entry{at.FPageNumber, at.FEntry, at.RecordNumber, at.Sequence - 1};
    bool moved = false;
    if (at.RecordNumber == 0) {
      // Past the end: only a step back leads anywhere.
      moved = !forward && tree.Last(entry, FScratchKey.data());
    } else if (at.FGeneration == FIndexGeneration) {
      moved = tree.Step(entry, forward, FScratchKey.data());
    } else {
      // The index may have changed since: the entry is found again by its
      // key. When it is gone, the first entry above its key is the next
      // one, and the one before that the previous.
      at.Key.resize(static_cast<size_t>(size));
      const bool any = tree.Seek(at.Key.data(), size, false, entry, FScratchKey.data());
      const bool same = any && tree.Layout().Compare(FScratchKey.data(), at.Key.data(), size) == 0;
      if (forward) {
        moved = same ? tree.Step(entry, true, FScratchKey.data()) : any;
      } else {
        moved = any ? tree.Step(entry, false, FScratchKey.data())
                    : tree.Last(entry, FScratchKey.data());
      }
    }
    if (!moved) return false;
    return Settle(indexPos, true, entry, at, record, forward ? rdForward : rdBackward,
                  at.FSteps + 1);
  });
}

int32_t TDataTable::IndexEntryCount(int indexPos) {
  return ReadStep([&] { return Tree(indexPos).Count(); });
}

bool TDataTable::ReadRecord(int32_t recordNumber, uint8_t* record, TReadDirection direction,
                            int32_t readAhead) {
  return ReadStep([&] { return ReadSlot(recordNumber, record, direction, readAhead); });
}

bool TDataTable::ReadStoredRecord(int32_t recordNumber, uint8_t* record) {
  return ReadStep([&] { return ReadSlot(recordNumber, record, rdNone, 1, true); });
}

void TDataTable::LoadBlob(const TFieldDefinition& field, uint8_t* record, TBlobBuffer& blob) {
  ReadStep([&] {
    blob.FFieldDefinition = field;
    blob.FRecordNumber = GetRecordNo(record);
    blob.FBlockNumber = GetBlobBlockNumber(field, record);
    if (FBlobFile.LoadBlob(nullptr, blob, GetBlobSignature(field, record))) return;
    // The copy is out of date. Still the same record, it takes the slot's
    // reference; otherwise the record was changed or deleted.
    FOldRecord.resize(RecordLength());
    if (!ReadSlot(blob.FRecordNumber, FOldRecord.data(), rdNone, 1) ||
        GetRecordID(FOldRecord.data()) != GetRecordID(record))
      RaiseTableError(CAIRN_KEYORRECDELETED, ProperTableName());
    std::memcpy(record + field.Offset + 1, FOldRecord.data() + field.Offset + 1, 8);
    blob.FBlockNumber = GetBlobBlockNumber(field, record);
    if (!FBlobFile.LoadBlob(nullptr, blob, GetBlobSignature(field, record)))
      RaiseTableError(CAIRN_MEMOCORRUPT, ProperTableName());
  });
}

bool TDataTable::ReadRecordAndBlobs(int32_t recordNumber, uint8_t* record,
                                    std::span<TBlobBuffer* const> blobs) {
  return ReadStep([&] {
    if (!ReadSlot(recordNumber, record, rdNone, 1)) return false;
    for (TBlobBuffer* blob : blobs) {
      const TFieldDefinition field = blob->FFieldDefinition;
      LoadBlob(field, record, *blob);
    }
    return true;
  });
}

}  // namespace cairn
