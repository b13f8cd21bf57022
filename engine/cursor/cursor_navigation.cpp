// The cursor's order and position: choosing the index or physical order,
// first, last, next and prior within the range, logical record numbers,
// and finding the current record again after a change.
//
// Moves that may not land (past the range, past the end) go into the
// scratch position and record first and are taken over only when they
// land, so that a failed move leaves the position as it was; the two swap
// their buffers, so moving allocates nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"

namespace cairn {

// ---- Order ----

int TDataCursor::IndexPosOf(std::string_view name) const {
  const int pos = FDataTable->FindIndex(name);
  if (pos < 0 || pos > FDataTable->IndexCount()) RaiseCursorError(CAIRN_INVALIDINDEXNAME, {}, name);
  return pos;
}

void TDataCursor::SelectIndex(int indexPos) {
  FIndexPos = indexPos;
  FAt = {};
  FScratchAt = {};
  if (indexPos == kPhysicalOrder) {
    FIndexName.clear();
    FBeginKey.clear();
    FEndKey.clear();
    ForgetPhysicalBitmap();
    return;
  }
  ForgetPhysicalBitmap();
  FIndexName = FDataTable->GetIndexDefinition(indexPos).IndexName;
  const size_t size = KeySize();
  for (auto* key : {&FBeginKey, &FEndKey, &FSearchKey, &FCompareKey, &FAt.Key, &FScratchAt.Key})
    key->assign(size, 0);
}

void TDataCursor::SetIndexPos(int indexPos) {
  const bool known = indexPos == kPhysicalOrder ||
                     (indexPos >= 0 && indexPos <= FDataTable->IndexCount()) ||
                     (indexPos == kFullTextIndexPos &&
                      FDataTable->GetIndexDefinition(kFullTextIndexPos).KeyFields[0] != 0);
  if (!known) RaiseCursorError(CAIRN_INVALIDINDEXNAME, {}, std::to_string(indexPos));
  if (indexPos == FIndexPos) return;
  Reading([&] {
    // The range's keys belong to the old order.
    FRangeInEffect = false;
    SelectIndex(indexPos);
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  });
}

void TDataCursor::SetIndexName(std::string_view name) {
  SetIndexPos(IndexPosOf(name));
}

void TDataCursor::ForgetPhysicalBitmap() {
  FPhysicalBitmap.SetBitCount(0);
  FPhysicalSetBuilt = false;
}

TDataBitmap& TDataCursor::PhysicalSet() {
  if (FFiltersInEffect) return FFilterBitmap;
  if (!FPhysicalSetBuilt) {
    Reading([&] {
      if (!FPhysicalSetBuilt) BuildPhysicalBitmap();
    });
  }
  return FPhysicalBitmap;
}

void TDataCursor::BuildPhysicalBitmap() {
  // Every live slot, read in runs as long as the read-ahead allows.
  const int32_t used = PhysicalRecordsUsed();
  FPhysicalBitmap.SetBitCount(used);
  FPhysicalBitmap.ClearBits();
  for (int32_t n = 1; n <= used; ++n) {
    if (FDataTable->ReadRecord(n, FScratchRecord.data(), rdForward, used - n + 1))
      FPhysicalBitmap.SetBit(n);
  }
  FPhysicalSetBuilt = true;
}

// ---- Counts ----

int32_t TDataCursor::RecordCount() const {
  if (!FIsOpen) return 0;
  if (FFiltersInEffect) return FFilterRecordCount;
  if (!IndexOrder() || !FRangeInEffect) return FDataTable->RecordCount();
  if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
  return std::max(0, FEndSequenceNumber - FBeginSequenceNumber + 1);
}

int32_t TDataCursor::RecordNumber() const {
  if (RecordCount() == 0 || FBOF || FEOF) return 0;
  const int32_t sequence = FSequenceNumber == kUncountedSequence
                               ? PhysicalSequenceOf(FCurRecordNumber)
                               : FSequenceNumber;
  if (sequence <= 0) return 0;
  const int32_t begin = IndexOrder() && FRangeInEffect ? FBeginSequenceNumber : 1;
  return sequence - begin + 1;
}

int32_t TDataCursor::PhysicalRecordNumber() const {
  return RecordCount() == 0 ? 0 : FCurRecordNumber;
}

void TDataCursor::RefreshRangeAndFilters() {
  if (FFiltersInEffect) {
    RebuildFilters();
  } else {
    RefreshRangePositions();
  }
}

void TDataCursor::RefreshRangePositions() {
  if (!IndexOrder() || !FRangeInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = FDataTable->RecordCount();
    return;
  }
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  FBeginSequenceNumber = FEndSequenceNumber = 0;
  if (layout.Compare(FBeginKey.data(), FEndKey.data(), size) > 0) return;
  FDataTable->SeekKey(FIndexPos, FBeginKey.data(), size, false, FScratchAt);
  const int32_t begin = FScratchAt.Sequence;
  FDataTable->SeekKey(FIndexPos, FEndKey.data(), size, true, FScratchAt);
  const int32_t end = FScratchAt.Sequence - 1;
  if (begin > 0 && end >= begin) {
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
  }
}

// ---- Landing ----

bool TDataCursor::WithinRange(const uint8_t* key) const {
  if (!FRangeInEffect) return true;
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  return layout.Compare(key, FBeginKey.data(), size) >= 0 &&
         layout.Compare(key, FEndKey.data(), size) <= 0;
}

void TDataCursor::AfterRead() {
  CalculateFields(FCurrentRecord.data());
}

void TDataCursor::TakeScratch() {
  std::swap(FAt, FScratchAt);
  std::swap(FCurrentRecord, FScratchRecord);
  FCurRecordNumber = FAt.RecordNumber;
  // Under filters the place among the visible keys.
  FSequenceNumber =
      FFiltersInEffect
          ? static_cast<int32_t>(FFilterKeys.LowerBound(KeyLayout(), FAt.Key.data()) + 1)
          : FAt.Sequence;
  AfterRead();
}

void TDataCursor::LandPhysical(int32_t recordNumber, int32_t sequence) {
  std::swap(FCurrentRecord, FScratchRecord);
  FCurRecordNumber = recordNumber;
  FSequenceNumber = sequence;
  AfterRead();
}

bool TDataCursor::ReadPhysical(int32_t recordNumber, TReadDirection direction) {
  const int32_t ahead = direction == rdNone ? 1 : ReadAheadFrom(recordNumber, direction);
  if (FDataTable->ReadRecord(recordNumber, FScratchRecord.data(), direction, ahead)) return true;
  // Deleted since the set was made.
  PhysicalSet().ClearBit(recordNumber);
  return false;
}

void TDataCursor::SetEmptyPosition() {
  std::fill(FAt.Key.begin(), FAt.Key.end(), 0);
  FAt.RecordNumber = FAt.Sequence = 0;
  FCurRecordNumber = FSequenceNumber = 0;
  FBOF = FEOF = true;
  std::fill(FCurrentRecord.begin(), FCurrentRecord.end(), 0);
}

void TDataCursor::SettleAtEnd() {
  if (MoveLast()) {
    FBOF = FEOF = false;
  } else {
    SetEmptyPosition();
  }
}

int32_t TDataCursor::PhysicalSequenceOf(int32_t recordNumber) const {
  // Counting a place may be the first use of the set (a cursor that landed
  // on the record it added); building it changes no state a caller sees.
  return const_cast<TDataCursor&>(*this).PhysicalSet().BitsSetUpTo(recordNumber);
}

// ---- Moves ----

bool TDataCursor::LandAtPhysicalEnd(bool first) {
  const int32_t live = FDataTable->RecordCount();
  if (live == 0) return false;
  const int32_t used = PhysicalRecordsUsed();
  const TReadDirection direction = first ? rdForward : rdBackward;
  for (int32_t i = 1; i <= used; ++i) {
    const int32_t n = first ? i : used - i + 1;
    if (FDataTable->ReadRecord(n, FScratchRecord.data(), direction, used - i + 1)) {
      LandPhysical(n, first ? 1 : live);
      return true;
    }
  }
  return false;
}

bool TDataCursor::MoveFirst() {
  if (NoOrder()) return false;
  if (!IndexOrder()) {
    if (!FFiltersInEffect && !FPhysicalSetBuilt) return LandAtPhysicalEnd(true);
    for (int32_t n = 0; PhysicalSet().NextBitSet(n);) {
      if (ReadPhysical(n, rdForward)) {
        LandPhysical(n, 1);
        return true;
      }
    }
    return false;
  }
  if (FFiltersInEffect) {
    if (!SeekFilterKey(0, true)) return false;
    TakeScratch();
    return true;
  }
  const bool landed = FRangeInEffect
                          ? FDataTable->SeekKey(FIndexPos, FBeginKey.data(), KeySize(), false,
                                                FScratchAt, FScratchRecord.data())
                          : FDataTable->SeekFirst(FIndexPos, FScratchAt, FScratchRecord.data());
  if (!landed || !WithinRange(FScratchAt.Key.data())) return false;
  TakeScratch();
  return true;
}

bool TDataCursor::MoveLast() {
  if (NoOrder()) return false;
  if (!IndexOrder()) {
    if (!FFiltersInEffect && !FPhysicalSetBuilt) return LandAtPhysicalEnd(false);
    for (int32_t n = PhysicalSet().BitCount() + 1; PhysicalSet().PriorBitSet(n);) {
      if (ReadPhysical(n, rdBackward)) {
        LandPhysical(n, PhysicalSet().TotalBitsSet());
        return true;
      }
    }
    return false;
  }
  if (FFiltersInEffect) {
    if (FFilterKeys.Count() == 0 || !SeekFilterKey(FFilterKeys.Count() - 1, false)) return false;
    TakeScratch();
    return true;
  }
  bool landed;
  if (FRangeInEffect) {
    // The last entry not above the end key: one step back from the first
    // entry above it (or from past the end).
    FDataTable->SeekKey(FIndexPos, FEndKey.data(), KeySize(), true, FScratchAt);
    landed = FDataTable->Step(FIndexPos, FScratchAt, false, FScratchRecord.data());
  } else {
    landed = FDataTable->SeekLast(FIndexPos, FScratchAt, FScratchRecord.data());
  }
  if (!landed || !WithinRange(FScratchAt.Key.data())) return false;
  TakeScratch();
  return true;
}

bool TDataCursor::MoveStep(bool forward) {
  if (NoOrder()) return false;
  if (!IndexOrder()) {
    int32_t n = FCurRecordNumber;
    while (forward ? PhysicalSet().NextBitSet(n) : PhysicalSet().PriorBitSet(n)) {
      if (ReadPhysical(n, forward ? rdForward : rdBackward)) {
        LandPhysical(n, FSequenceNumber == kUncountedSequence
                            ? kUncountedSequence
                            : std::max(1, FSequenceNumber + (forward ? 1 : -1)));
        return true;
      }
    }
    return false;
  }
  if (FFiltersInEffect) {
    // From the current record's place among the visible keys, also when it
    // is not one of them.
    const TKeyLayout& layout = KeyLayout();
    const size_t i = FFilterKeys.LowerBound(layout, FAt.Key.data());
    const bool on = FFilterKeys.At(layout, i, FAt.Key.data());
    if (!forward && i == 0) return false;
    const size_t next = forward ? i + (on ? 1 : 0) : i - 1;
    if (next >= FFilterKeys.Count()) return false;
    // Visible records often follow each other in the order: one step then
    // finds the next one without a search from the root.
    FScratchAt = FAt;
    const bool adjacent =
        on && FDataTable->Step(FIndexPos, FScratchAt, forward) &&
        layout.Compare(FScratchAt.Key.data(), FFilterKeys.Key(next), layout.KeySize()) == 0 &&
        FDataTable->ReadRecord(FScratchAt.RecordNumber, FScratchRecord.data());
    if (!adjacent && !SeekFilterKey(next, forward)) return false;
    TakeScratch();
    return true;
  }
  FScratchAt = FAt;
  if (!FDataTable->Step(FIndexPos, FScratchAt, forward, FScratchRecord.data()) ||
      !WithinRange(FScratchAt.Key.data()))
    return false;
  TakeScratch();
  return true;
}

bool TDataCursor::MoveToKey(const uint8_t* key, int compareLength, bool& found) {
  found = false;
  if (!SeekScratch(key)) return false;
  TakeScratch();
  found = KeyLayout().Compare(FAt.Key.data(), key, compareLength) == 0;
  return true;
}

bool TDataCursor::MoveToRecord(int32_t recordNumber) {
  // Landing reads the one record; the step after it reads ahead. (A run
  // measured here, after each append into a table whose free slots are
  // reused from the end down, spans the records just appended every time.)
  for (int32_t n = std::max(0, recordNumber - 1); PhysicalSet().NextBitSet(n);) {
    if (ReadPhysical(n, rdNone)) {
      LandPhysical(n, kUncountedSequence);
      return true;
    }
  }
  return false;
}

// ---- Positioning ----

void TDataCursor::RestOnNoRecord(bool begin) {
  // The counts of the table, the range and the filters are kept current.
  const bool none = RecordCount() == 0;
  SetEmptyPosition();
  (begin ? FEOF : FBOF) = none;
}

void TDataCursor::RestAtEnd(bool begin) {
  if (FIndexPos == kPhysicalOrder && !FFiltersInEffect && !FPhysicalSetBuilt) {
    // Resting needs no record: the first move lands, and the set of live
    // records is not read for a cursor that never moves.
    RestOnNoRecord(begin);
    return;
  }
  if (begin ? MoveFirst() : MoveLast()) {
    FBOF = begin;
    FEOF = !begin;
  } else {
    SetEmptyPosition();
  }
}

void TDataCursor::SetToBegin() {
  Reading([&] { RestAtEnd(true); });
}

void TDataCursor::SetToEnd() {
  Reading([&] { RestAtEnd(false); });
}

uint16_t TDataCursor::GetNextRecord(uint8_t* record) {
  return Reading([&]() -> uint16_t {
    const bool moved = FBOF ? MoveFirst() : !FEOF && MoveStep(true);
    if (moved) {
      FBOF = FEOF = false;
      if (record != nullptr) std::memcpy(record, FCurrentRecord.data(), FRecordSize);
      return 0;
    }
    if (FBOF) {
      SetEmptyPosition();
    } else {
      FEOF = true;
    }
    if (record != nullptr) std::memset(record, 0, FRecordSize);
    return CAIRN_EOF;
  });
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* record) {
  return Reading([&]() -> uint16_t {
    const bool moved = FEOF ? MoveLast() : !FBOF && MoveStep(false);
    if (moved) {
      FBOF = FEOF = false;
      if (record != nullptr) std::memcpy(record, FCurrentRecord.data(), FRecordSize);
      return 0;
    }
    if (FEOF) {
      SetEmptyPosition();
    } else {
      FBOF = true;
    }
    if (record != nullptr) std::memset(record, 0, FRecordSize);
    return CAIRN_BOF;
  });
}

uint16_t TDataCursor::GetCurrentRecord(uint8_t* record, bool lockIt) {
  return Reading([&]() -> uint16_t {
    uint16_t result = 0;
    if (FBOF && FEOF) {
      result = CAIRN_NOCURRREC;
    } else if (FBOF) {
      result = CAIRN_BOF;
    } else if (FEOF) {
      result = CAIRN_EOF;
    }
    // Only a record that is there is locked for an edit.
    if (result == 0 && lockIt) ReadForEdit(record);
    if (record != nullptr) {
      if (result == 0) {
        std::memcpy(record, FCurrentRecord.data(), FRecordSize);
      } else {
        std::memset(record, 0, FRecordSize);
      }
    }
    return result;
  });
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* record) {
  return Reading([&]() -> uint16_t {
    if (FBOF || FEOF) return FBOF && FEOF ? CAIRN_NOCURRREC : FBOF ? CAIRN_BOF : CAIRN_EOF;
    InitRecord(record);
    std::memcpy(record + kFirstFieldOffset, FCurrentRecord.data() + kFirstFieldOffset,
                FRecordSize - kFirstFieldOffset);
    try {
      for (const TFieldDefinition& field : FDataTable->FieldDefinitions()) {
        if (field.IsAutoInc()) {
          PutFieldValue(field, record, nullptr);
        } else if (field.DataType == dtBlob && GetFieldValue(field, record, nullptr)) {
          uint32_t size = 0;
          OpenBlobField(field, record, kBlobReadWrite, false, size);
        }
      }
    } catch (...) {
      CancelAllBlobs(record);
      throw;
    }
    return CAIRN_NONE;
  });
}

bool TDataCursor::SetToRecordNumber(int32_t value) {
  return Reading([&] {
    const int32_t count = RecordCount();
    if (value < 1 || value > count) {
      if (value < 1 && MoveFirst()) {
        FBOF = true;
        FEOF = false;
      } else if (value >= 1 && MoveLast()) {
        FBOF = false;
        FEOF = true;
      } else {
        SetEmptyPosition();
      }
      return false;
    }
    bool landed;
    if (IndexOrder() && FFiltersInEffect) {
      landed = SeekFilterKey(static_cast<size_t>(value - 1), true);
      if (landed) TakeScratch();
    } else if (IndexOrder()) {
      const int32_t begin = FRangeInEffect ? FBeginSequenceNumber : 1;
      landed = FDataTable->SeekSequence(FIndexPos, begin + value - 1, FScratchAt,
                                        FScratchRecord.data()) &&
               WithinRange(FScratchAt.Key.data());
      if (landed) TakeScratch();
    } else {
      int32_t n = 0;
      landed = PhysicalSet().NextBitsSet(n, value) && MoveToRecord(n);
    }
    if (!landed) {
      SettleAtEnd();
      return false;
    }
    FBOF = FEOF = false;
    return RecordNumber() == value;
  });
}

void TDataCursor::SetCurrentRecord(int32_t recordNumber) {
  Reading([&] { MakeCurrent(recordNumber); });
}

void TDataCursor::RefreshCurrentRecord() {
  if (FCurRecordNumber == 0 || !FDataTable->ReadRecord(FCurRecordNumber, FScratchRecord.data())) {
    std::fill(FCurrentRecord.begin(), FCurrentRecord.end(), 0);
    return;
  }
  std::swap(FCurrentRecord, FScratchRecord);
  AfterRead();
}

void TDataCursor::RepositionCurrentRecord() {
  if (FIndexPos == kNoIndexChosen) return;
  // At an end the cursor only notes whether it has a visible record: the
  // next move from there lands, so a range or a filter changed for every
  // row of a join or every execution of a statement lands on nothing that
  // is thrown away. A cursor resting at the end may be on no record.
  if (FBOF || FEOF || FCurRecordNumber == 0) {
    RestOnNoRecord(!(FEOF && !FBOF));
    return;
  }
  bool landed;
  if (IndexOrder()) {
    KeyLayout().BuildKey(FCurrentRecord.data(), FSearchKey.data());
    bool found = false;
    landed = MoveToKey(FSearchKey.data(), KeySize(), found);
  } else {
    landed = MoveToRecord(FCurRecordNumber);
  }
  if (landed) {
    FBOF = FEOF = false;
  } else if (MoveLast()) {
    // Nothing from here on: after the last visible record.
    FBOF = false;
    FEOF = true;
  } else {
    SetEmptyPosition();
  }
}

// ---- Read-ahead ----

int32_t TDataCursor::ReadAheadRun(const TDataBitmap& records, int32_t recordNumber,
                                  TReadDirection direction, int32_t gapLimit) const {
  const int32_t most = std::max<int32_t>(1, FDataTable->RecordReadAheadLimit());
  const bool forward = direction != rdBackward;
  int32_t span = 1;
  int32_t last = recordNumber;
  // From set bit to set bit, passing over words of clear ones at once.
  for (int32_t n = recordNumber; forward ? records.NextBitSet(n) : records.PriorBitSet(n);) {
    const int32_t distance = std::abs(n - recordNumber);
    if (distance >= most || std::abs(n - last) - 1 > gapLimit) break;
    span = distance + 1;
    last = n;
  }
  return span;
}

int32_t TDataCursor::ReadAheadFrom(int32_t recordNumber, TReadDirection direction) {
  // A record of the last read-ahead is in the cache: the count matters on a
  // miss only.
  if (recordNumber >= FReadAheadFirst && recordNumber <= FReadAheadLast) return 1;
  // Runs of live records, with gaps of up to a quarter of the largest
  // read-ahead between them, are read in one transfer.
  const int32_t step = direction == rdBackward ? -1 : 1;
  const int32_t span = ReadAheadRun(PhysicalSet(), recordNumber, direction,
                                    std::max<int32_t>(1, FDataTable->RecordReadAheadLimit()) / 4);
  FRecordsToRead = span;
  FReadAheadFirst = std::min(recordNumber, recordNumber + step * (span - 1));
  FReadAheadLast = std::max(recordNumber, recordNumber + step * (span - 1));
  if (span > 1) {
    ++FTotalReadAheads;
    FTotalSizeReadAheads += span;
  }
  return span;
}

int32_t TDataCursor::ReadAheadCount(TReadDirection direction) {
  if (IndexOrder() || direction == rdNone) return 1;
  int32_t n = FCurRecordNumber;
  const bool next =
      direction == rdForward ? PhysicalSet().NextBitSet(n) : PhysicalSet().PriorBitSet(n);
  return next ? ReadAheadFrom(n, direction) : 1;
}

}  // namespace cairn
