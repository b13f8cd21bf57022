#include "components/blob_stream.h"

#include <algorithm>
#include <limits>

#include "components/cairn_dataset.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

TCairnBaseDataSet& DataSetOf(TBlobField& field) {
  auto* dataSet = dynamic_cast<TCairnBaseDataSet*>(field.DataSet());
  if (dataSet == nullptr) DatabaseError("Field '%s' has no dataset", {field.DisplayName()});
  return *dataSet;
}

constexpr int64_t kMaxBlobPosition = std::numeric_limits<int32_t>::max();

}  // namespace

TCairnBlobStream::TCairnBlobStream(TBlobField& field, TBlobStreamMode mode)
    : FField(field), FDataSet(DataSetOf(field)), FFieldNo(static_cast<uint16_t>(field.FieldNo())) {
  FBuffer = FDataSet.GetActiveRecBuf();
  if (FBuffer == nullptr) return;
  const TDataSetState state = FDataSet.State();
  bool writing = mode != bmRead;
  if (KeepsValueOpen() && field.Modified()) {
    // A stream that changed the value left it open, read-write, in the
    // record: bind to it.
    FWritable = writing;
  } else {
    uint8_t openMode = kBlobReadOnly;
    if (writing) {
      if (field.ReadOnly()) DatabaseError("Field '%s' cannot be modified", {field.DisplayName()});
      if (!IsEditState(state)) {
        if (FDataSet.RefusesWritesOutsideEdit())
          DatabaseError("Table is not in edit or insert mode");
        writing = false;
      }
      if (writing) openMode = kBlobReadWrite;
    }
    if (TDataCursor* cursor = FDataSet.Handle()) {
      uint32_t size = 0;
      cursor->OpenBlob(FFieldNo, FBuffer, openMode, FDataSet.UsePhysicalFields(), false, size);
      FOpenedHere = true;
    }
    FWritable = writing;
  }
  FOpened = true;
  if (mode == bmWrite && FWritable) Truncate();
}

TCairnBlobStream::~TCairnBlobStream() {
  if (FOpened) {
    if (FModified) FField.SetModified(true);
    TDataCursor* cursor = FDataSet.Handle();
    if (FOpenedHere && cursor != nullptr && (!KeepsValueOpen() || !FField.Modified())) {
      try {
        cursor->FreeBlob(FFieldNo, FBuffer, FDataSet.UsePhysicalFields());
      } catch (...) {
        HandleException();
      }
    }
  }
  if (!FModified) return;
  try {
    FDataSet.DataEvent(deFieldChange, &FField);
  } catch (...) {
    HandleException();
  }
}

bool TCairnBlobStream::KeepsValueOpen() const {
  const TDataSetState state = FDataSet.State();
  return state != dsFilter && state != dsOldValue;
}

int64_t TCairnBlobStream::Read(void* buffer, int64_t count) {
  TDataCursor* cursor = FDataSet.Handle();
  if (!FOpened || cursor == nullptr || count <= 0 || FPosition < 0) return 0;
  uint32_t read = 0;
  cursor->GetBlob(FFieldNo, FBuffer, FPosition, static_cast<uint8_t*>(buffer),
                  std::min(count, kMaxBlobPosition), read, FDataSet.UsePhysicalFields());
  FPosition += read;
  return read;
}

int64_t TCairnBlobStream::Write(const void* buffer, int64_t count) {
  TDataCursor* cursor = FDataSet.Handle();
  // A value open read-only takes nothing, and the stream says so.
  if (!FOpened || !FWritable || cursor == nullptr || count <= 0 || FPosition < 0) return 0;
  cursor->PutBlob(FFieldNo, FBuffer, FPosition, static_cast<const uint8_t*>(buffer), count,
                  FDataSet.UsePhysicalFields());
  FPosition += count;
  FModified = true;
  return count;
}

int64_t TCairnBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning:
      FPosition = offset;
      break;
    case soFromCurrent:
      FPosition += offset;
      break;
    case soFromEnd:
      FPosition = Size() + offset;
      break;
  }
  return FPosition;
}

int64_t TCairnBlobStream::Size() {
  TDataCursor* cursor = FDataSet.Handle();
  if (!FOpened || cursor == nullptr) return 0;
  return cursor->GetBlobSize(FFieldNo, FBuffer, FDataSet.UsePhysicalFields());
}

void TCairnBlobStream::SetSize(int64_t newSize) {
  TDataCursor* cursor = FDataSet.Handle();
  if (!FOpened || !FWritable || cursor == nullptr || newSize == Size()) return;
  // Growing fills with zero bytes.
  cursor->TruncateBlob(FFieldNo, FBuffer, newSize, FDataSet.UsePhysicalFields());
  FModified = true;
}

void TCairnBlobStream::Truncate() {
  TDataCursor* cursor = FDataSet.Handle();
  if (!FOpened || !FWritable || cursor == nullptr) return;
  cursor->TruncateBlob(FFieldNo, FBuffer, FPosition, FDataSet.UsePhysicalFields());
  FModified = true;
}

}  // namespace cairn
