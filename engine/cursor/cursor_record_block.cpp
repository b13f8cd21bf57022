// Record blocks: several consecutive records read in one operation, under
// one read lock, for the record buffers of the dataset layer.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {

TDataCursor::TSavedPosition TDataCursor::SavePosition() const {
  return {FAt, FCurRecordNumber, FSequenceNumber, FBOF, FEOF, FCurrentRecord};
}

void TDataCursor::RestorePosition(const TSavedPosition& saved) {
  FAt = saved.At;
  FCurRecordNumber = saved.CurRecordNumber;
  FSequenceNumber = saved.SequenceNumber;
  FBOF = saved.BOF;
  FEOF = saved.EOF_;
  FCurrentRecord = saved.Record;
}

uint16_t TDataCursor::FillBlock(bool started, bool fromEnd, bool forward, int32_t& numRecords,
                                uint8_t* records, uint8_t* bookmarks) {
  const int32_t wanted = std::max<int32_t>(numRecords, 0);
  const size_t bookmarkSize = BookmarkSize();
  int32_t read = 0;
  for (bool at = started; at && read < wanted;) {
    FBOF = FEOF = false;
    std::memcpy(records + static_cast<size_t>(read) * FRecordSize, FCurrentRecord.data(),
                FRecordSize);
    if (bookmarks != nullptr) GetBookmark(bookmarks + static_cast<size_t>(read) * bookmarkSize);
    ++read;
    if (read < wanted) at = MoveStep(forward);
  }
  numRecords = read;
  if (read == wanted) return 0;
  if (!started && fromEnd) {
    SetEmptyPosition();
  } else if (forward) {
    FEOF = true;
  } else {
    FBOF = true;
  }
  const size_t rest = static_cast<size_t>(wanted - read);
  std::memset(records + static_cast<size_t>(read) * FRecordSize, 0, rest * FRecordSize);
  if (bookmarks != nullptr)
    std::memset(bookmarks + static_cast<size_t>(read) * bookmarkSize, 0, rest * bookmarkSize);
  return forward ? CAIRN_EOF : CAIRN_BOF;
}

uint16_t TDataCursor::ReadBlock(TBlockStart start, int32_t& numRecords, uint8_t* records,
                                uint8_t* bookmarks) {
  return Reading([&] {
    bool started = false;
    bool fromEnd = true;
    switch (start) {
      case bsFirst:
        started = MoveFirst();
        break;
      case bsLast:
        started = MoveLast();
        break;
      case bsNext:
        fromEnd = FBOF;
        started = FBOF ? MoveFirst() : !FEOF && MoveStep(true);
        break;
      case bsPrior:
        fromEnd = FEOF;
        started = FEOF ? MoveLast() : !FBOF && MoveStep(false);
        break;
    }
    const bool forward = start == bsFirst || start == bsNext;
    return FillBlock(started, fromEnd, forward, numRecords, records, bookmarks);
  });
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* records,
                                           uint8_t* bookmarks) {
  return ReadBlock(bsFirst, numRecords, records, bookmarks);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t& numRecords, uint8_t* records,
                                          uint8_t* bookmarks) {
  return ReadBlock(bsLast, numRecords, records, bookmarks);
}

uint16_t TDataCursor::ReadNextRecordBlock(int32_t& numRecords, uint8_t* records,
                                          uint8_t* bookmarks) {
  return ReadBlock(bsNext, numRecords, records, bookmarks);
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* records,
                                           uint8_t* bookmarks) {
  return ReadBlock(bsPrior, numRecords, records, bookmarks);
}

uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                              uint8_t* records, uint8_t* bookmarks) {
  return Reading([&] {
    if (readOffset <= 1) return ReadBlock(bsFirst, numRecords, records, bookmarks);
    SetToRecordNumber(readOffset - 1);
    return ReadBlock(bsNext, numRecords, records, bookmarks);
  });
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t readOffset, std::span<const uint8_t> bookmark,
                                              bool resetPosition, int32_t& numRecords,
                                              uint8_t* records, uint8_t* bookmarks) {
  return Reading([&] {
    const TSavedPosition saved = resetPosition ? SavePosition() : TSavedPosition{};
    MoveToBookmark(bookmark, true);
    bool at = !(FBOF || FEOF);
    for (int32_t i = 0; at && i < std::abs(readOffset); ++i) at = MoveStep(readOffset > 0);
    const uint16_t result = FillBlock(at, false, true, numRecords, records, bookmarks);
    if (resetPosition) RestorePosition(saved);
    return result;
  });
}

void TDataCursor::RefreshRecordBlock(int32_t numRecords, uint8_t* records, uint8_t* bookmarks) {
  Reading([&] {
    const TSavedPosition saved = SavePosition();
    const size_t bookmarkSize = BookmarkSize();
    for (int32_t i = 0; i < numRecords; ++i) {
      uint8_t* record = records + static_cast<size_t>(i) * FRecordSize;
      uint8_t* bookmark = bookmarks + static_cast<size_t>(i) * bookmarkSize;
      const auto fail = [&](uint8_t status, uint16_t code) {
        std::memset(record, 0, FRecordSize);
        PutRecordStatus(record, status);
        StoreLE<int32_t>(record + kRecordNoOffset, code);
      };
      try {
        if (MoveToBookmark({bookmark, bookmarkSize}, false)) {
          std::memcpy(record, FCurrentRecord.data(), FRecordSize);
          PutRecordStatus(record, rbRead);
          GetBookmark(bookmark);
        } else {
          fail(rbNoLongerExists, CAIRN_KEYORRECDELETED);
        }
      } catch (const ECairnEngineError& error) {
        fail(rbReadFailed, error.ErrorCode());
      }
    }
    RestorePosition(saved);
  });
}

}  // namespace cairn
