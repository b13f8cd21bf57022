// TDataSet: the ring of record buffers, fetching and navigation.

#include <algorithm>

#include "toolkit/data_source.h"
#include "toolkit/dataset.h"
#include "toolkit/exceptions.h"

namespace cairn {

void TDataSet::AllocateRecordBuffers() {
  UpdateBufferCount();
  FBuffers.reserve(static_cast<size_t>(FBufferCount) + 1);
  try {
    while (FBuffers.size() < static_cast<size_t>(FBufferCount) + 1)
      FBuffers.push_back(AllocRecordBuffer());
  } catch (...) {
    ReleaseRecordBuffers();
    throw;
  }
  ClearBuffers();
}

void TDataSet::ReleaseRecordBuffers() {
  for (TRecordBuffer buffer : FBuffers) FreeRecordBuffer(buffer);
  FBuffers.clear();
  ClearBuffers();
}

void TDataSet::ReallocateRecordBuffers() {
  ReleaseRecordBuffers();
  AllocateRecordBuffers();
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = FEOF = false;
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  return FActiveRecord < FRecordCount ? FBuffers[static_cast<size_t>(FActiveRecord)] : nullptr;
}

void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

void TDataSet::SyncCursor() {
  CursorPosChanged();
  UpdateCursorPos();
}

// The row after the ring's last goes into the spare buffer, which joins the
// ring at its end; a full ring gives up its first buffer as the new spare.
bool TDataSet::GetNextRecord() {
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
    return true;
  }
  if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
    if (FActiveRecord > 0) --FActiveRecord;
    --FBufferShift;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// The row before the ring's first goes into the spare buffer, which joins
// the ring at its start; a full ring gives up its last buffer as the spare.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
    return true;
  }
  std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount,
              FBuffers.begin() + FRecordCount + 1);
  if (FRecordCount < FBufferCount) ++FRecordCount;
  if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  ++FBufferShift;
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int fetched = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++fetched;
  return fetched;
}

int TDataSet::GetPriorRecords() {
  int fetched = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++fetched;
  return fetched;
}

void TDataSet::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == FBufferCount) return;
  if (FBuffers.empty()) {
    FBufferCount = count;
    return;
  }
  if (count > FBufferCount) {
    while (FBuffers.size() < static_cast<size_t>(count) + 1)
      FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = count;
    if (FRecordCount > 0) {
      GetNextRecords();
      GetPriorRecords();
    }
  } else {
    // Rows leave at the start as far as needed to keep the active one.
    int drop = std::max(0, FActiveRecord - (count - 1));
    if (drop > 0) {
      std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.end());
      FRecordCount -= drop;
      FActiveRecord -= drop;
      FCurrentRecord -= drop;
    }
    FRecordCount = std::min(FRecordCount, count);
    if (FCurrentRecord < 0 || FCurrentRecord >= FRecordCount) CursorPosChanged();
    while (FBuffers.size() > static_cast<size_t>(count) + 1) {
      FreeRecordBuffer(FBuffers.back());
      FBuffers.pop_back();
    }
    FBufferCount = count;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::UpdateBufferCount() {
  int count = 1;
  for (TDataSource* source : FDataSources) {
    for (TDataLink* link : source->FDataLinks) count = std::max(count, link->BufferCount());
  }
  if (FBlockReadSize > 0) count = FBlockReadSize;
  SetBufferCount(count);
}

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();
  TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found");
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  int above = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FRecordCount)]);
  ActivateBuffers();
  try {
    while (above > 0 && GetPriorRecord()) --above;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  FBOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Next() {
  if (FState == dsBlockRead) {
    BlockReadNext();
  } else {
    MoveBy(1);
  }
}

void TDataSet::Prior() {
  MoveBy(-1);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  if ((distance > 0 && FEOF) || (distance < 0 && FBOF) || distance == 0) return 0;
  FBOF = FEOF = false;
  int moved = 0;
  int oldRecordCount = FRecordCount;
  FBufferShift = 0;
  try {
    for (; distance > 0; --distance, ++moved) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else if (GetNextRecord()) {
        FActiveRecord = FRecordCount - 1;
      } else {
        FEOF = true;
        break;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else if (GetPriorRecord()) {
        FActiveRecord = 0;
      } else {
        FBOF = true;
        break;
      }
    }
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  if (FRecordCount != oldRecordCount) {
    DataEvent(deDataSetChange);
  } else {
    DataEvent(deDataSetScroll, nullptr, FBufferShift);
  }
  DoAfterScroll();
  return moved;
}

// The last row of the used-up block stays as the first of the next one, so
// that the cursor goes on from it; the rest of the ring is read at once.
void TDataSet::BlockReadNext() {
  DoBeforeScroll();
  if (FEOF) return;
  if (FActiveRecord < FRecordCount - 1) {
    ++FActiveRecord;
  } else {
    int last = FRecordCount - 1;
    std::swap(FBuffers[0], FBuffers[static_cast<size_t>(last)]);
    FCurrentRecord = FCurrentRecord == last ? 0 : -1;
    FRecordCount = 1;
    FActiveRecord = 0;
    if (GetNextRecords() == 0) {
      FEOF = true;
      return;
    }
    FActiveRecord = 1;
  }
  DoAfterScroll();
}

void TDataSet::SetBlockReadSize(int size) {
  if (size > 0) {
    CheckActive();
    CheckBrowseMode();
    FBlockReadSize = size;
    UpdateBufferCount();
    SetState(dsBlockRead);
  } else if (FBlockReadSize > 0) {
    FBlockReadSize = 0;
    if (FState == dsBlockRead) {
      UpdateBufferCount();
      SetState(dsBrowse);
      DataEvent(deDataSetChange);
    }
  }
}

}  // namespace cairn
