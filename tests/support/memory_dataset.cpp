#include "tests/support/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "toolkit/binary_fields.h"
#include "toolkit/exceptions.h"
#include "toolkit/field_defs.h"

namespace cairn::test {
namespace {

// The native size of a column's value; blob columns keep a handle.
int NativeSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return size + 1;
    case ftWideString:
      return 2 * size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftBytes:
    case ftVarBytes:
      return size;
    default:
      return IsBlobType(type) ? 4 : 0;
  }
}

constexpr int kInfoSize = 5;  // the row identifier, then the bookmark flag

}  // namespace

// A blob value in memory: reads the stored value, or the open handle's
// value; a writing stream opens a handle in the record buffer first, and
// hands its value back to the handle and announces the change when freed.
class TMemoryDataSet::TBlobStream : public TMemoryStream {
 public:
  TBlobStream(TMemoryDataSet& dataSet, TBlobField& field, TBlobStreamMode mode)
      : FDataSet(dataSet),
        FField(field),
        FBuffer(dataSet.StateBuffer()),
        FColumn(dataSet.ColumnOf(field)) {
    if (FBuffer == nullptr) return;
    int32_t handle = dataSet.BlobHandle(FBuffer, FColumn);
    if (mode != bmRead) {
      if (dataSet.State() != dsEdit && dataSet.State() != dsInsert)
        DatabaseError("Dataset not in edit or insert mode");
      if (handle == 0) {
        handle = ++dataSet.FLastBlobHandle;
        dataSet.SetBlobHandle(FBuffer, FColumn, handle);
        int index = dataSet.RowIndex(dataSet.IdOf(FBuffer));
        dataSet.FOpenBlobs[handle] =
            dataSet.State() == dsEdit && index >= 0
                ? dataSet.FRows[static_cast<size_t>(index)].Blobs[FColumn.Offset]
                : std::string();
      }
      FWritable = true;
    }
    if (handle != 0) {
      LoadFrom(dataSet.FOpenBlobs[handle]);
    } else {
      int index = dataSet.RowIndex(dataSet.IdOf(FBuffer));
      if (index >= 0) LoadFrom(dataSet.FRows[static_cast<size_t>(index)].Blobs[FColumn.Offset]);
    }
    if (mode == bmWrite) SetSize(0);
  }

  ~TBlobStream() override {
    if (!FModified) return;
    FDataSet.FOpenBlobs[FDataSet.BlobHandle(FBuffer, FColumn)] = Bytes();
    FBuffer[FColumn.Offset] = Bytes().empty() ? 0 : 1;
    FField.SetModified(true);
    FDataSet.DataEvent(deFieldChange, &FField);
  }

  int64_t Write(const void* buffer, int64_t count) override {
    if (!FWritable) return 0;
    FModified = true;
    return TMemoryStream::Write(buffer, count);
  }

  void SetSize(int64_t newSize) override {
    if (!FWritable || newSize == Size()) return;
    FModified = true;
    TMemoryStream::SetSize(newSize);
  }

 private:
  void LoadFrom(const std::string& value) {
    TMemoryStream::Write(value.data(), static_cast<int64_t>(value.size()));
    SetPosition(0);
  }

  TMemoryDataSet& FDataSet;
  TBlobField& FField;
  TRecordBuffer FBuffer;
  const TColumn& FColumn;
  bool FWritable = false;
  bool FModified = false;
};

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner) {}

TMemoryDataSet::~TMemoryDataSet() {
  CloseDestroying();
}

void TMemoryDataSet::AddColumn(const std::string& name, TFieldType type, int size, bool required) {
  int dataSize = NativeSize(type, size);
  FColumns.push_back({name, type, size, required, FRowSize, dataSize});
  FRowSize += 1 + dataSize;
  FieldDefs().SetUpdated(false);
}

void TMemoryDataSet::AddRow(const std::vector<TValue>& values) {
  TRow row{++FLastId, std::vector<uint8_t>(static_cast<size_t>(FRowSize)), {}};
  for (size_t c = 0; c < FColumns.size() && c < values.size(); ++c) {
    const TColumn& column = FColumns[c];
    if (values[c].IsNull()) continue;
    uint8_t* slot = row.Data.data() + column.Offset;
    slot[0] = 1;
    if (IsBlobType(column.Type)) {
      row.Blobs[column.Offset] = values[c].AsString();
      continue;
    }
    // Converted by a field of the column's type, as the dataset's own would.
    TMemoryDataSet scratch(nullptr);
    scratch.AddColumn(column.Name, column.Type, column.Size);
    scratch.Open();
    scratch.Append();
    scratch.Fields()[0]->SetAsValue(values[c]);
    std::memcpy(slot + 1, scratch.ActiveBuffer() + 1, static_cast<size_t>(column.DataSize));
    scratch.Cancel();
  }
  FRows.push_back(std::move(row));
}

std::string TMemoryDataSet::RowText(int index, const std::string& column) const {
  const TRow& row = FRows.at(static_cast<size_t>(index));
  for (const TColumn& c : FColumns) {
    if (!SameText(c.Name, column)) continue;
    if (IsBlobType(c.Type)) {
      auto it = row.Blobs.find(c.Offset);
      return it == row.Blobs.end() ? std::string() : it->second;
    }
    if (c.Type != ftString) DatabaseError("RowText reads text columns only");
    const char* text = reinterpret_cast<const char*>(row.Data.data() + c.Offset + 1);
    return std::string(text, strnlen(text, static_cast<size_t>(c.DataSize)));
  }
  DatabaseError("Field '%s' not found", {column});
}

// --- Buffers and fetching.

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  return new uint8_t[static_cast<size_t>(FRowSize + CalcFieldsSize() + kInfoSize)]();
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer buffer) {
  delete[] buffer;
}

int32_t TMemoryDataSet::IdOf(TRecordBuffer buffer) const {
  int32_t id;
  std::memcpy(&id, buffer + FRowSize + CalcFieldsSize(), sizeof id);
  return id;
}

int TMemoryDataSet::RowIndex(int32_t id) const {
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

void TMemoryDataSet::Fill(TRecordBuffer buffer, const TRow& row) {
  std::memcpy(buffer, row.Data.data(), row.Data.size());
  SetBookmarkData(buffer, reinterpret_cast<const uint8_t*>(&row.Id));
  SetBookmarkFlag(buffer, bfCurrent);
}

bool TMemoryDataSet::Accepts(int index, bool forced) {
  if ((!Filtered() && !forced) || !OnFilterRecord()) return true;
  FFilterBuffer = FRows[static_cast<size_t>(index)].Data;
  TTempState state(*this, dsFilter);
  bool accept = true;
  OnFilterRecord()(*this, accept);
  return accept;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  Log(mode == gmCurrent ? "GetRecord(current)"
      : mode == gmNext  ? "GetRecord(next)"
                        : "GetRecord(prior)");
  if (FFailNextFetch) {
    FFailNextFetch = false;
    if (doCheck) DatabaseError("Fetch failed");
    return grError;
  }
  int count = RowCount();
  switch (mode) {
    case gmCurrent:
      if (FPosition < 0 || FPosition >= count || !Accepts(FPosition, false)) {
        if (doCheck) DatabaseError("No current record");
        return grError;
      }
      break;
    case gmNext:
      do {
        ++FPosition;
      } while (FPosition < count && !Accepts(FPosition, false));
      if (FPosition >= count) {
        FPosition = count;
        return grEOF;
      }
      break;
    case gmPrior:
      do {
        --FPosition;
      } while (FPosition >= 0 && !Accepts(FPosition, false));
      if (FPosition < 0) {
        FPosition = -1;
        return grBOF;
      }
      break;
  }
  ++FFetchCount;
  Fill(buffer, FRows[static_cast<size_t>(FPosition)]);
  GetCalcFields(buffer);
  return grOK;
}

// --- Opening and closing.

void TMemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const TColumn& c : FColumns) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
}

void TMemoryDataSet::InternalOpen() {
  Log("InternalOpen");
  FieldDefs().Update();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(sizeof(int32_t));
  FFilterBuffer.assign(static_cast<size_t>(FRowSize), 0);
  FOldBuffer.assign(static_cast<size_t>(FRowSize), 0);
  FPosition = -1;
}

void TMemoryDataSet::InternalClose() {
  Log("InternalClose");
  FOpenBlobs.clear();
}

void TMemoryDataSet::InternalFirst() {
  FPosition = -1;
}
void TMemoryDataSet::InternalLast() {
  FPosition = RowCount();
}

// --- Records.

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Log("InternalInitRecord");
  std::memset(buffer, 0, static_cast<size_t>(FRowSize));
  std::memset(FOldBuffer.data(), 0, FOldBuffer.size());
}

void TMemoryDataSet::InternalEdit() {
  Log("InternalEdit");
  const TRow& row = FRows.at(static_cast<size_t>(FPosition));
  if (FLockedRows.count(row.Id) != 0) DatabaseError("Record is locked");
  std::memcpy(ActiveBuffer(), row.Data.data(), row.Data.size());
  FOldBuffer = row.Data;
}

void TMemoryDataSet::InternalPost() {
  Log("InternalPost");
  TRecordBuffer buffer = ActiveBuffer();
  int self = State() == dsEdit ? FPosition : -1;
  for (const TColumn& c : FColumns) {
    if (!SameText(c.Name, FUniqueColumn) || buffer[c.Offset] == 0) continue;
    for (int i = 0; i < RowCount(); ++i) {
      const uint8_t* other = FRows[static_cast<size_t>(i)].Data.data() + c.Offset;
      if (i != self && other[0] != 0 &&
          std::memcmp(other + 1, buffer + c.Offset + 1, static_cast<size_t>(c.DataSize)) == 0)
        DatabaseError("Duplicate value in '%s'", {c.Name});
    }
  }
  TRow row{0, std::vector<uint8_t>(buffer, buffer + FRowSize), {}};
  int index;
  if (State() == dsEdit) {
    index = FPosition;
    TRow& stored = FRows.at(static_cast<size_t>(index));
    row.Id = stored.Id;
    row.Blobs = stored.Blobs;
  } else {
    row.Id = ++FLastId;
    TBookmarkFlag flag = GetBookmarkFlag(buffer);
    index = flag == bfInserted ? std::max(0, RowIndex(IdOf(buffer))) : RowCount();
  }
  for (const TColumn& c : FColumns) {
    if (!IsBlobType(c.Type)) continue;
    int32_t handle = BlobHandle(buffer, c);
    if (handle != 0) row.Blobs[c.Offset] = FOpenBlobs[handle];
    std::memset(row.Data.data() + c.Offset + 1, 0, sizeof(int32_t));
  }
  if (State() == dsEdit) {
    FRows[static_cast<size_t>(index)] = std::move(row);
  } else {
    FRows.insert(FRows.begin() + index, std::move(row));
  }
  FPosition = index;
}

void TMemoryDataSet::InternalDelete() {
  Log("InternalDelete");
  FRows.erase(FRows.begin() + FPosition);
}

void TMemoryDataSet::InternalCancel() {
  Log("InternalCancel");
}

void TMemoryDataSet::EditKey() {
  CheckBrowseMode();
  SetState(dsSetKey);
}

void TMemoryDataSet::PostKeyBuffer(bool commit) {
  Log(commit ? "PostKeyBuffer(commit)" : "PostKeyBuffer(drop)");
}

void TMemoryDataSet::ReleaseBlob(TField& field) {
  Log("ReleaseBlob");
  const TColumn& column = ColumnOf(field);
  int32_t handle = BlobHandle(ActiveBuffer(), column);
  if (handle == 0) DatabaseError("Invalid blob handle");
  FOpenBlobs.erase(handle);
  SetBlobHandle(ActiveBuffer(), column, 0);
}

// --- Bookmarks.

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, sizeof id);
  int index = RowIndex(id);
  if (index < 0) DatabaseError("Record not found");
  FPosition = index;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  Log("InternalSetToRecord");
  InternalGotoBookmark(buffer + FRowSize + CalcFieldsSize());
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* bookmark) const {
  std::memcpy(bookmark, buffer + FRowSize + CalcFieldsSize(), sizeof(int32_t));
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* bookmark) {
  std::memcpy(buffer + FRowSize + CalcFieldsSize(), bookmark, sizeof(int32_t));
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[FRowSize + CalcFieldsSize() + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[FRowSize + CalcFieldsSize() + 4] = flag;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  int32_t id;
  if (bookmark.size() != sizeof id) return false;
  std::memcpy(&id, bookmark.data(), sizeof id);
  return RowIndex(id) >= 0;
}

int TMemoryDataSet::CompareBookmarkData(const TBookmark& a, const TBookmark& b) {
  int32_t x, y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  int i = RowIndex(x), j = RowIndex(y);
  return i < j ? -1 : i > j ? 1 : 0;
}

// --- Fields.

TRecordBuffer TMemoryDataSet::StateBuffer() const {
  switch (State()) {
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return const_cast<uint8_t*>(FFilterBuffer.data());
    case dsOldValue:
      return const_cast<uint8_t*>(FOldBuffer.data());
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCurValue:
    case dsOpening:
    case dsInactive:
      return nullptr;
    default:
      return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

const TMemoryDataSet::TColumn& TMemoryDataSet::ColumnOf(const TField& field) const {
  return FColumns.at(static_cast<size_t>(field.FieldNo() - 1));
}

int32_t TMemoryDataSet::BlobHandle(TRecordBuffer buffer, const TColumn& column) const {
  int32_t handle;
  std::memcpy(&handle, buffer + column.Offset + 1, sizeof handle);
  return handle;
}

void TMemoryDataSet::SetBlobHandle(TRecordBuffer buffer, const TColumn& column, int32_t handle) {
  std::memcpy(buffer + column.Offset + 1, &handle, sizeof handle);
}

bool TMemoryDataSet::GetFieldData(const TField& field, void* buffer) {
  TRecordBuffer record = StateBuffer();
  if (record == nullptr) return false;
  const uint8_t* slot =
      field.Calculated() ? record + FRowSize + field.Offset() : record + ColumnOf(field).Offset;
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
  return true;
}

void TMemoryDataSet::SetFieldData(TField& field, const void* buffer) {
  TDataSetState state = State();
  if (!IsEditState(state) && state != dsCalcFields && state != dsNewValue &&
      state != dsInternalCalc)
    DatabaseError("Dataset not in edit or insert mode");
  if (state == dsCalcFields && !field.Calculated())
    DatabaseError("Dataset not in edit or insert mode");
  if (field.ReadOnly() && state != dsCalcFields)
    DatabaseError("Field '%s' cannot be modified", {field.DisplayName()});
  field.Validate(buffer);
  TRecordBuffer record = StateBuffer();
  uint8_t* slot =
      field.Calculated() ? record + FRowSize + field.Offset() : record + ColumnOf(field).Offset;
  slot[0] = buffer != nullptr ? 1 : 0;
  size_t size = static_cast<size_t>(field.DataSize());
  if (buffer != nullptr) {
    std::memcpy(slot + 1, buffer, size);
  } else if (!field.IsBlob()) {
    std::memset(slot + 1, 0, size);
  }
  DataEvent(deFieldChange, &field);
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + FRowSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TBlobStream>(*this, static_cast<TBlobField&>(field), mode);
}

// --- Counting and searching.

int TMemoryDataSet::GetRecordCount() {
  int count = 0;
  for (int i = 0; i < RowCount(); ++i) count += Accepts(i, false) ? 1 : 0;
  return count;
}

int TMemoryDataSet::GetRecNo() const {
  TRecordBuffer buffer = Active() ? ActiveBuffer() : nullptr;
  if (buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return -1;
  return RowIndex(IdOf(buffer)) + 1;
}

void TMemoryDataSet::MoveTo(int index) {
  DoBeforeScroll();
  FPosition = index;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

int TMemoryDataSet::FindMatch(const std::string& keyFields, const TValue& keyValues,
                              TLocateOptions options) {
  std::vector<TField*> fields = GetFieldList(keyFields);
  std::vector<TValue> keys = keyValues.AsList();
  for (int i = 0; i < RowCount(); ++i) {
    if (!Accepts(i, false)) continue;
    FFilterBuffer = FRows[static_cast<size_t>(i)].Data;
    TTempState state(*this, dsFilter);
    bool match = true;
    for (size_t k = 0; k < fields.size() && match; ++k) {
      TValue value = fields[k]->AsValue();
      const TValue& key = k < keys.size() ? keys[k] : TValue();
      if (value.IsNull() || key.IsNull()) {
        match = value.IsNull() && key.IsNull();
      } else if (value.Kind() == vkString) {
        std::string text = value.AsString(), wanted = key.AsString();
        if (options.Contains(loPartialKey)) text = text.substr(0, wanted.size());
        match = options.Contains(loCaseInsensitive) ? SameText(text, wanted) : text == wanted;
      } else {
        match = value.AsString() == key.AsString();
      }
    }
    if (match) return i;
  }
  return -1;
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const TValue& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  int index = FindMatch(keyFields, keyValues, options);
  if (index >= 0) MoveTo(index);
  return index >= 0;
}

TValue TMemoryDataSet::Lookup(const std::string& keyFields, const TValue& keyValues,
                              const std::string& resultFields) {
  CheckBrowseMode();
  int index = FindMatch(keyFields, keyValues, {});
  if (index < 0) return TValue();
  FFilterBuffer = FRows[static_cast<size_t>(index)].Data;
  TTempState state(*this, dsFilter);
  return FieldValues(resultFields);
}

bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  int step = goForward ? 1 : -1;
  int index = restart ? (goForward ? 0 : RowCount() - 1) : GetRecNo() - 1 + step;
  for (; index >= 0 && index < RowCount(); index += step) {
    if (Accepts(index, true)) {
      MoveTo(index);
      return true;
    }
  }
  return false;
}

}  // namespace cairn::test
