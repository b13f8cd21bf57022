// Batch changes: records given as parameter records (the dataset layer's
// block writes) and deletes of bookmarked records.
//
// Each record is its own change. The read lock that moving to a bookmark
// takes is given back before the change asks for the write lock: the
// session's read slot lies inside the table's write range, so a write lock
// asked for under it would be refused by the session itself.
#include <cstring>
#include <span>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"

namespace cairn {

namespace {

void ReportOutcome(uint8_t* record, uint8_t status, uint16_t code) {
  PutRecordStatus(record, status);
  StoreLE<int32_t>(record + kRecordNoOffset, code);
}

}  // namespace

size_t TDataCursor::ParamRecordSize() const {
  size_t size = 0;
  for (const TFieldDefinition& f : FFieldDefinitions)
    size += f.DataType == dtBlob ? kParamBlobReferenceSize : 1u + f.DataSize;
  return size;
}

void TDataCursor::PutParamFields(const uint8_t* paramRecord, uint8_t* record) {
  const uint8_t* p = paramRecord;
  for (const TFieldDefinition& f : FFieldDefinitions) {
    const bool present = p[0] != 0;
    if (f.DataType != dtBlob) {
      if (!f.ExpressionField) PutFieldValue(f, record, present ? p + 1 : nullptr);
      p += 1u + f.DataSize;
      continue;
    }
    const int32_t length = LoadLE<int32_t>(p + 1);
    const uint8_t* bytes = nullptr;
    std::memcpy(&bytes, p + 5, sizeof bytes);
    p += kParamBlobReferenceSize;
    if (present && (length < 0 || (length > 0 && bytes == nullptr)))
      RaiseCursorError(CAIRN_INVALIDBLOBLEN, f.FieldName);
    // The value replaces the stored one whole; a blank blob is empty.
    uint32_t size = 0;
    OpenBlobField(f, record, kBlobReadWrite, true, size);
    TBlobBuffer& blob = *OpenBlobOf(f, record);
    if (present && length > 0) {
      blob.FBuffer.assign(bytes, bytes + length);
    } else {
      blob.FBuffer.clear();
    }
    blob.FIsDirty = true;
    record[f.Offset] = blob.Size() > 0 ? 1 : 0;
  }
}

void TDataCursor::ReleaseParamBlobs(uint8_t* record) {
  for (const TFieldDefinition& f : FFieldDefinitions) {
    if (f.DataType != dtBlob) continue;
    const TBlobBuffer* blob = FBlobs.Find(GetBlobBlockNumber(f, record));
    if (blob != nullptr && blob->FFieldDefinition.FieldNum == f.FieldNum) FreeBlobField(f, record);
  }
}

void TDataCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecord, uint8_t* record,
                                 uint8_t* bookmark) {
  // A new record each time: a buffer used before holds the references of
  // the record it made.
  InitRecord(record);
  try {
    PutParamFields(paramRecord, record);
    const bool done = AppendRecord(record, true, true);
    ReleaseParamBlobs(record);
    PutRecordStatus(record, rbRead);
    if (bookmark != nullptr) GetBookmark(bookmark);
    if (done) ++recordsAdded;
  } catch (const ECairnEngineError& error) {
    ReleaseParamBlobs(record);
    CancelRecord();
    ReportOutcome(record, rbReadFailed, error.ErrorCode());
  }
}

void TDataCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecord,
                                    uint8_t* record, uint8_t* bookmark) {
  try {
    // Moving and reading for the edit under one read lock, given back
    // before the change.
    const bool present = Reading([&] {
      if (!MoveToBookmark({bookmark, BookmarkSize()}, false)) return false;
      std::memcpy(record, FCurrentRecord.data(), FRecordSize);
      GetCurrentRecord(record, true);
      return true;
    });
    if (!present) {
      ClearRecord(record);
      ReportOutcome(record, rbNoLongerExists, CAIRN_KEYORRECDELETED);
      return;
    }
    PutParamFields(paramRecord, record);
    const bool done = ModifyRecord(record, true, true);
    ReleaseParamBlobs(record);
    PutRecordStatus(record, rbRead);
    GetBookmark(bookmark);
    if (done) ++recordsUpdated;
  } catch (const ECairnEngineError& error) {
    ReleaseParamBlobs(record);
    CancelRecord();
    ReportOutcome(record, rbReadFailed, error.ErrorCode());
  }
}

void TDataCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* records,
                                    const uint8_t* bookmarks) {
  const size_t bookmarkSize = BookmarkSize();
  for (int32_t i = 0; i < numRecords; ++i) {
    uint8_t* record = records + static_cast<size_t>(i) * FRecordSize;
    const uint8_t* bookmark = bookmarks + static_cast<size_t>(i) * bookmarkSize;
    try {
      if (!SetToBookmark({bookmark, bookmarkSize}, false)) {
        ClearRecord(record);
        ReportOutcome(record, rbNoLongerExists, CAIRN_KEYORRECDELETED);
        continue;
      }
      if (!DeleteRecord(record, true)) continue;
      GetPriorRecord(nullptr);
      PutRecordStatus(record, rbNoLongerExists);
      ++recordsDeleted;
    } catch (const ECairnEngineError& error) {
      ReportOutcome(record, rbReadFailed, error.ErrorCode());
    }
  }
}

}  // namespace cairn
