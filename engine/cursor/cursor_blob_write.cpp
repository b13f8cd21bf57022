// Writing blobs through a cursor: the open value is changed in memory, and
// the record's next change writes it into the blob file (cursor_change.cpp).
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

constexpr int64_t kBlobPositionLimit = std::numeric_limits<int32_t>::max();

void PutIndicator(const TFieldDefinition& field, uint8_t* record, const TBlobBuffer& blob) {
  record[field.Offset] = blob.Size() > 0 ? 1 : 0;
}

}  // namespace

TBlobBuffer* TDataCursor::OpenBlobOf(const TFieldDefinition& field, const uint8_t* record) const {
  const int32_t value = GetBlobBlockNumber(field, record);
  return value < 0 ? &FBlobs.Get(value, field.FieldNum) : nullptr;
}

void TDataCursor::PutBlob(uint16_t fieldNum, uint8_t* record, int64_t offset, const uint8_t* buffer,
                          int64_t writeBytes, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  TBlobBuffer& blob = FBlobs.Get(GetBlobBlockNumber(field, record), field.FieldNum);
  if (offset < 0 || writeBytes < 0 || offset > kBlobPositionLimit ||
      writeBytes > kBlobPositionLimit - offset)
    RaiseCursorError(CAIRN_INVALIDBLOBLEN, field.FieldName);
  if (blob.FOpenMode != kBlobReadWrite) return;
  const auto end = static_cast<size_t>(offset + writeBytes);
  if (end > blob.Size()) blob.SetSize(end);
  if (writeBytes > 0)
    std::memcpy(blob.FBuffer.data() + offset, buffer, static_cast<size_t>(writeBytes));
  blob.FIsDirty = true;
  PutIndicator(field, record, blob);
}

void TDataCursor::TruncateBlob(uint16_t fieldNum, uint8_t* record, int64_t newBytes,
                               bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  TBlobBuffer& blob = FBlobs.Get(GetBlobBlockNumber(field, record), field.FieldNum);
  if (newBytes < 0 || newBytes > kBlobPositionLimit)
    RaiseCursorError(CAIRN_INVALIDBLOBLEN, field.FieldName);
  if (blob.FOpenMode != kBlobReadWrite) return;
  blob.SetSize(static_cast<size_t>(newBytes));
  blob.FIsDirty = true;
  PutIndicator(field, record, blob);
}

void TDataCursor::CreateBlobCopies(uint8_t* record, bool usePhysicalFields) {
  const TFieldDefinitions& fields =
      usePhysicalFields ? FDataTable->FieldDefinitions() : FFieldDefinitions;
  for (const TFieldDefinition& f : fields) {
    if (f.DataType != dtBlob || f.ExpressionField) continue;
    uint32_t size = 0;
    OpenBlobField(f, record, kBlobPrivateCopy, false, size);
  }
}

void TDataCursor::CopyBlobBlocks(const uint8_t* source, uint8_t* dest,
                                 bool usePhysicalFields) const {
  const TFieldDefinitions& fields =
      usePhysicalFields ? FDataTable->FieldDefinitions() : FFieldDefinitions;
  for (const TFieldDefinition& f : fields)
    if (f.DataType == dtBlob && !f.ExpressionField)
      std::memcpy(dest + f.Offset + 1, source + f.Offset + 1, kBlobReferenceSize);
}

void TDataCursor::CancelAllBlobs(uint8_t* record) {
  for (const TFieldDefinition& f : FDataTable->FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    // A handle left behind by a blob freed already names nothing to free.
    const TBlobBuffer* blob = FBlobs.Find(GetBlobBlockNumber(f, record));
    if (blob != nullptr && blob->FFieldDefinition.FieldNum == f.FieldNum &&
        (!blob->FIsDirty || blob->FEngineAllocated))
      FreeBlobField(f, record);
  }
}

void TDataCursor::CollectWrittenBlobs(const uint8_t* record, bool all) {
  FWrittenBlobs.clear();
  for (const TFieldDefinition& f : FDataTable->FieldDefinitions()) {
    if (f.DataType != dtBlob) continue;
    TBlobBuffer* blob = OpenBlobOf(f, record);
    if (blob == nullptr || blob->FOpenMode != kBlobReadWrite) continue;
    if (!all && !blob->FIsDirty) continue;
    FWrittenBlobs.push_back(blob);
  }
}

void TDataCursor::PutWrittenSignatures(uint8_t* record) const {
  for (const TBlobBuffer* blob : FWrittenBlobs)
    PutBlobSignature(blob->FFieldDefinition, record, blob->FSignature);
}

}  // namespace cairn
