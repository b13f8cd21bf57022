// Reading blobs through a cursor: opening a blob field of a record buffer
// into a blob buffer of the cursor, reading it in pieces, freeing it.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {

namespace {

// The blob reference of a field: its block number (or handle) and signature.
constexpr size_t kBlobReferenceSize = 8;

bool InFullTextIndex(const TIndexDefinition& text, uint16_t fieldNum) {
  return std::find(text.KeyFields.begin(), text.KeyFields.end(), fieldNum) != text.KeyFields.end();
}

}  // namespace

const TFieldDefinition& TDataCursor::BlobField(uint16_t fieldNum, bool usePhysicalFields) const {
  const TFieldDefinition& field =
      usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
  if (field.DataType != dtBlob) RaiseCursorError(CAIRN_NOTABLOB, field.FieldName);
  return field;
}

void TDataCursor::OpenBlob(uint16_t fieldNum, uint8_t* record, uint8_t mode, bool usePhysicalFields,
                           bool systemBlob, uint32_t& newSize) {
  OpenBlobField(BlobField(fieldNum, usePhysicalFields), record, mode, systemBlob, newSize);
}

void TDataCursor::OpenBlobField(const TFieldDefinition& field, uint8_t* record, uint8_t mode,
                                bool systemBlob, uint32_t& newSize) {
  Reading([&] {
    const int32_t value = GetBlobBlockNumber(field, record);
    if (value < 0) {
      TBlobBuffer* open = FBlobs.Find(value);
      if (open == nullptr) RaiseCursorError(CAIRN_INVALIDBLOBOFFSET, field.FieldName);
      if (open->FFieldDefinition.FieldNum != field.FieldNum)
        RaiseCursorError(CAIRN_INVALIDBLOBHANDLE, field.FieldName);
      if (mode == kBlobReadWrite && open->FEngineAllocated && !systemBlob) {
        open->FEngineAllocated = false;
      } else {
        open->IncUseCount();
      }
      newSize = static_cast<uint32_t>(open->Size());
      return;
    }
    int32_t handle = 0;
    TBlobBuffer& blob = FBlobs.Add(handle);
    uint8_t* reference = record + field.Offset + 1;
    uint8_t before[kBlobReferenceSize];
    std::memcpy(before, reference, kBlobReferenceSize);
    try {
      blob.FDataCursor = this;
      blob.FOpenMode = mode;
      blob.FEngineAllocated = systemBlob;
      FDataTable->LoadBlob(field, record, blob);
      blob.FUseCount = 1;
      if (InFullTextIndex(GetIndexDefinition(kFullTextIndexPos), field.FieldNum)) blob.SaveBuffer();
    } catch (...) {
      std::memcpy(reference, before, kBlobReferenceSize);
      FBlobs.Remove(handle);
      throw;
    }
    StoreLE<int32_t>(reference, handle);
    record[field.Offset] = blob.Size() > 0 ? 1 : 0;
    newSize = static_cast<uint32_t>(blob.Size());
  });
}

void TDataCursor::FreeBlob(uint16_t fieldNum, uint8_t* record, bool usePhysicalFields) {
  FreeBlobField(BlobField(fieldNum, usePhysicalFields), record);
}

void TDataCursor::FreeBlobField(const TFieldDefinition& field, uint8_t* record) {
  const int32_t handle = GetBlobBlockNumber(field, record);
  TBlobBuffer& blob = FBlobs.Get(handle, field.FieldNum);
  blob.DecUseCount();
  if (blob.FUseCount > 0) return;
  StoreLE<int32_t>(record + field.Offset + 1, blob.FBlockNumber);
  FBlobs.Remove(handle);
}

void TDataCursor::GetBlob(uint16_t fieldNum, const uint8_t* record, int64_t offset, uint8_t* buffer,
                          int64_t readBytes, uint32_t& actualBytes, bool usePhysicalFields) {
  actualBytes = 0;
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  const TBlobBuffer& blob = FBlobs.Get(GetBlobBlockNumber(field, record), field.FieldNum);
  // Positions of a value run from 0 to 2^31 - 1.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (offset < 0 || readBytes < 0 || offset > kLimit || readBytes > kLimit - offset)
    RaiseCursorError(CAIRN_INVALIDBLOBLEN, field.FieldName);
  const int64_t size = static_cast<int64_t>(blob.Size());
  if (offset >= size) return;
  const int64_t count = std::min(readBytes, size - offset);
  std::memcpy(buffer, blob.FBuffer.data() + offset, static_cast<size_t>(count));
  actualBytes = static_cast<uint32_t>(count);
}

uint32_t TDataCursor::GetBlobSize(uint16_t fieldNum, const uint8_t* record,
                                  bool usePhysicalFields) const {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return static_cast<uint32_t>(
      FBlobs.Get(GetBlobBlockNumber(field, record), field.FieldNum).Size());
}

bool TDataCursor::ValidBlobHandle(uint16_t fieldNum, const uint8_t* record,
                                  bool usePhysicalFields) const {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  const TBlobBuffer* blob = FBlobs.Find(GetBlobBlockNumber(field, record));
  return blob != nullptr && blob->FFieldDefinition.FieldNum == field.FieldNum;
}

void TDataCursor::FreeAllBlobs(bool forceFree) {
  FBlobs.Clear(forceFree);
}

}  // namespace cairn
