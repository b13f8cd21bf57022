// TCairnDataSet: buffers, fetching, editing, fields, bookmarks, searching.
#include "components/cairn_dataset.h"

#include <algorithm>
#include <cstring>

#include "components/cairn_engine.h"
#include "components/cairn_record.h"
#include "engine/core/directory.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

constexpr uint32_t kRecInfoSize = 8;
constexpr size_t kMaxLocateFields = 128;

bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

}  // namespace

// --- Layout.

TCairnDataSet::TRecInfo TCairnDataSet::ReadRecInfo(TRecordBuffer buffer) const {
  TRecInfo info{};
  std::memcpy(&info.RecordNumber, buffer + FRecInfoOfs, sizeof info.RecordNumber);
  info.BookmarkFlag = buffer[FRecInfoOfs + 4];
  return info;
}

void TCairnDataSet::WriteRecInfo(TRecordBuffer buffer, int32_t recordNumber,
                                 TBookmarkFlag flag) const {
  std::memcpy(buffer + FRecInfoOfs, &recordNumber, sizeof recordNumber);
  buffer[FRecInfoOfs + 4] = flag;
}

void TCairnDataSet::BuildBufferLayout() {
  FRecordSize = FHandle->RecordSize();
  FRecInfoOfs = FRecordSize + static_cast<uint32_t>(CalcFieldsSize());
  FBookmarkOfs = FRecInfoOfs + kRecInfoSize;
  SetBookmarkSize(FHandle->BookmarkSize());
  FRecBufSize = FBookmarkOfs + static_cast<uint32_t>(BookmarkSize());
  FOldRecordBuffer.assign(FRecBufSize, 0);
  FFilterBuffer.assign(FRecBufSize, 0);
  for (TKeyBuffer& key : FKeyBuffers) ClearKeyBuffer(key);
}

void TCairnDataSet::ClearKeyBuffer(TKeyBuffer& key) {
  key.Modified = false;
  key.FieldCount = 0;
  key.Data.assign(FRecordSize, 0);
  FHandle->ClearRecord(key.Data.data());
}

void TCairnDataSet::ReadIndexLayout() {
  FIndexFieldMap.clear();
  FCaseInsIndex = false;
  const int position = FHandle->IndexPos();
  if (position == kPhysicalOrder || position == kNoIndexChosen) return;
  const TIndexDefinition& index = FHandle->GetIndexDefinition(position);
  const TFieldDefinitions& fields = FHandle->FieldDefinitions();
  for (int i = 0; i < index.KeyFieldCount; ++i) {
    uint16_t number = index.KeyFields[static_cast<size_t>(i)];
    if (number != kRecordIDFieldNum && number != kRecordHashFieldNum) {
      // The dataset numbers its fields by their position.
      const auto it = std::find_if(fields.begin(), fields.end(),
                                   [&](const TFieldDefinition& f) { return f.FieldNum == number; });
      if (it != fields.end()) number = static_cast<uint16_t>(it - fields.begin() + 1);
    }
    FIndexFieldMap.push_back(number);
  }
  FCaseInsIndex = index.KeyCaseInsensitive;
}

TRecordBuffer TCairnDataSet::AllocRecordBuffer() {
  return new uint8_t[FRecBufSize]();
}

void TCairnDataSet::FreeRecordBuffer(TRecordBuffer buffer) {
  delete[] buffer;
}

// --- Opening and closing.

void TCairnDataSet::InternalInitFieldDefs() {
  if (FHandle != nullptr) {
    AddFieldDefs(*FHandle, false);
  } else {
    InitFieldDefsClosed();
  }
}

void TCairnDataSet::InternalOpen() {
  FHandle = &OpenHandle();
  FCanModify = !FHandle->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexLayout();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  for (TField* field : Fields()) {
    if (field->FieldKind() != fkData || field->FieldNo() <= 0) continue;
    const TFieldDefinition& engine = EngineField(field->FieldNo());
    if (FAutoDisplayLabels && !engine.Description.empty())
      field->SetDisplayLabel(engine.Description);
    field->SetOrigin(engine.FieldOrigin);
  }
  BuildBufferLayout();
  InstallFilters();
  FHandle->SetToBegin();
}

void TCairnDataSet::InternalClose() {
  // Closing drops cached updates: the copy goes with the table's cursor.
  if (FCachingUpdates) {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
  }
  // The filters go with the cursor.
  FExprFilter = FFuncFilter = 0;
  FOldRecordBuffer.clear();
  FFilterBuffer.clear();
  for (TKeyBuffer& key : FKeyBuffers) key = TKeyBuffer();
  FIndexFieldMap.clear();
  FCaseInsIndex = false;
  FCanModify = false;
  CloseHandle();
}

void TCairnDataSet::InternalFirst() {
  FHandle->SetToBegin();
}

void TCairnDataSet::InternalLast() {
  FHandle->SetToEnd();
}

// --- Fetching.

TGetResult TCairnDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  uint16_t code = CAIRN_NONE;
  std::string message;
  try {
    switch (mode) {
      case gmCurrent:
        code = FHandle->GetCurrentRecord(buffer, false);
        break;
      case gmNext:
        code = FHandle->GetNextRecord(buffer);
        break;
      case gmPrior:
        code = FHandle->GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception& e) {
    code = ConvertExceptionToCode(e);
    message = e.what();
  }
  switch (code) {
    case CAIRN_NONE:
      WriteRecInfo(buffer, FHandle->RecordNumber(), bfCurrent);
      GetCalcFields(buffer);
      FHandle->GetBookmark(buffer + FBookmarkOfs);
      return grOK;
    case CAIRN_BOF:
    case CAIRN_EOF:
    case CAIRN_NOCURRREC: {
      const int32_t number = FHandle->RecordNumber();
      std::memcpy(buffer + FRecInfoOfs, &number, sizeof number);
      if (code == CAIRN_BOF) return grBOF;
      if (code == CAIRN_EOF) return grEOF;
      break;
    }
    default:
      break;
  }
  if (doCheck) FHandle->CheckError(code, message);
  return grError;
}

// --- Records.

void TCairnDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, FRecBufSize);
  FHandle->InitRecord(buffer);
  WriteRecInfo(buffer, 0, bfInserted);
}

void TCairnDataSet::PrepareNewRecord() {
  FCopySource.clear();
  if (!FCopyOnAppend || IsEmpty()) return;
  FCopySource.resize(static_cast<size_t>(BookmarkSize()));
  GetBookmarkData(ActiveBuffer(), FCopySource.data());
}

void TCairnDataSet::DoOnNewRecord() {
  TRecordBuffer buffer = ActiveBuffer();
  bool copied = false;
  if (!FCopySource.empty()) {
    // The record the dataset was on, wherever the ring's reading has left
    // the cursor since.
    CursorPosChanged();
    copied = FHandle->SetToBookmark(FCopySource, false, false) &&
             FHandle->CloneCurrentRecord(buffer) == CAIRN_NONE;
    FCopySource.clear();
  }
  if (copied) {
    std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  } else {
    FHandle->ClearRecord(FOldRecordBuffer.data());
  }
  try {
    InitNewRecord(buffer);
    TCairnBaseDataSet::DoOnNewRecord();
  } catch (...) {
    // The insert does not begin: the blobs of the copy go.
    if (copied) FHandle->CancelAllBlobs(buffer);
    throw;
  }
}

void TCairnDataSet::SetBlockReadSize(int size) {
  TCairnBaseDataSet::SetBlockReadSize(size);
  SetRemoteReadSize(size);
}

void TCairnDataSet::InternalEdit() {
  TRecordBuffer buffer = ActiveBuffer();
  std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  const uint16_t code = FHandle->GetCurrentRecord(buffer, true);
  if (code != CAIRN_NONE) {
    // The cursor found no record where the active one was: it is gone.
    // The read zero-filled the buffer; the ring keeps showing the record
    // as it was read, and the error says what happened to it.
    std::memcpy(buffer, FOldRecordBuffer.data(), FRecordSize);
    FHandle->CheckError(CAIRN_KEYORRECDELETED);
  }
  std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
}

void TCairnDataSet::InternalPost() {
  TRecordBuffer buffer = ActiveBuffer();
  const bool done = State() == dsEdit
                        ? FHandle->ModifyRecord(buffer, true, true, false)
                        : FHandle->AppendRecord(buffer, true, true, false, false, false);
  // The engine's error handler answered abort: the change is dropped
  // silently and the edit stays.
  if (!done) Abort();
  // A copied record's blobs that were not changed are open still.
  if (State() == dsInsert) FHandle->CancelAllBlobs(buffer);
}

void TCairnDataSet::InternalCancel() {
  if (State() == dsEdit) FHandle->CancelRecord();
  if (TRecordBuffer buffer = ActiveBuffer()) FHandle->CancelAllBlobs(buffer);
}

void TCairnDataSet::InternalDelete() {
  TRecordBuffer buffer = ActiveBuffer();
  const bool editing = State() == dsEdit;
  if (editing) FHandle->CancelRecord();
  FHandle->CancelAllBlobs(buffer);
  FreeFieldBuffers();
  // The record as it was read for the edit, not as the edit changed it.
  if (editing) std::memcpy(buffer, FOldRecordBuffer.data(), FRecordSize);
  if (!FHandle->DeleteRecord(buffer, true)) Abort();
}

void TCairnDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    FCachedHandle->Refresh();
    FCachedHandle->PopulateCachedUpdates();
  } else {
    FHandle->Refresh();
  }
}

// --- Bookmarks.

void TCairnDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  FHandle->SetToBookmark({bookmark, static_cast<size_t>(BookmarkSize())}, false, false);
}

void TCairnDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + FBookmarkOfs);
}

void TCairnDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* bookmark) const {
  std::memcpy(bookmark, buffer + FBookmarkOfs, static_cast<size_t>(BookmarkSize()));
}

void TCairnDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* bookmark) {
  std::memcpy(buffer + FBookmarkOfs, bookmark, static_cast<size_t>(BookmarkSize()));
}

TBookmarkFlag TCairnDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(ReadRecInfo(buffer).BookmarkFlag);
}

void TCairnDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[FRecInfoOfs + 4] = flag;
}

int TCairnDataSet::CompareBookmarkData(const TBookmark& a, const TBookmark& b) {
  const int result = FHandle->CompareBookmarks(a, b);
  return result == 2 ? 0 : result;
}

bool TCairnDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (FHandle == nullptr || bookmark.empty()) return false;
  CursorPosChanged();
  return FHandle->SetToBookmark(bookmark, false, false);
}

// --- Fields.

TRecordBuffer TCairnDataSet::GetActiveRecBuf() {
  switch (State()) {
    case dsSetKey:
      return FKeyBuffers[FKeyBuffer].Data.data();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer.data();
    case dsOldValue:
      return FOldRecordBuffer.data();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCurValue:
    case dsInternalCalc:
    case dsOpening:
    case dsInactive:
      return nullptr;
    default:
      return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

bool TCairnDataSet::GetFieldData(const TField& field, void* buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (field.Calculated()) {
    // A key holds no calculated values.
    if (State() == dsSetKey) return false;
    const uint8_t* slot = record + FRecordSize + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  if (field.FieldNo() <= 0) return false;
  return ReadField(field, record, buffer);
}

void TCairnDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  if (!((state >= dsEdit && state <= dsNewValue) || state == dsInternalCalc))
    DatabaseError("Table is not in edit or insert mode");
  if (state == dsSetKey &&
      (field.FieldNo() <= 0 ||
       (!FIndexFieldMap.empty() && std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(),
                                             field.FieldNo()) == FIndexFieldMap.end())))
    DatabaseError("Field '%s' is not in the current index", {field.DisplayName()});
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) DatabaseError("Table is not in edit or insert mode");
  if (field.Calculated()) {
    field.Validate(buffer);
    uint8_t* slot = record + FRecordSize + field.Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    const auto size = static_cast<size_t>(field.DataSize());
    if (buffer != nullptr) {
      std::memcpy(slot + 1, buffer, size);
    } else {
      std::memset(slot + 1, 0, size);
    }
  } else {
    if (state == dsCalcFields) DatabaseError("Table is not in edit or insert mode");
    if (field.ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseError("Field '%s' cannot be modified", {field.DisplayName()});
    field.Validate(buffer);
    if (field.FieldKind() != fkInternalCalc) WriteField(field, record, buffer);
  }
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, &field);
  // The engine computed its expression fields again with the write.
  if (field.Calculated() || !FHandle->HasExpressionFields()) return;
  for (TField* other : Fields()) {
    if (other != &field && other->FieldKind() == fkData && other->FieldNo() > 0 &&
        EngineField(other->FieldNo()).ExpressionField)
      DataEvent(deFieldChange, other);
  }
}

void TCairnDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TCairnDataSet::RecordID() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? 0 : GetRecordID(buffer);
}

std::string TCairnDataSet::RecordHash() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? std::string() : GetRecordHash(buffer).ToHex();
}

// --- Counting and moving.

bool TCairnDataSet::CountsAllRecords() const {
  return FHandle->FiltersInEffect() && !TCairnEngineInstance::Get().Settings().FilterRecordCounts;
}

int TCairnDataSet::GetRecordCount() {
  CheckActive();
  return CountsAllRecords() ? FHandle->TotalRecordCount() : FHandle->RecordCount();
}

int TCairnDataSet::GetRecNo() const {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? -1 : ReadRecInfo(buffer).RecordNumber;
}

void TCairnDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  DoBeforeScroll();
  FHandle->SetToRecordNumber(recNo);
  Resync({rmCenter});
  DoAfterScroll();
}

bool TCairnDataSet::IsSequenced() const {
  return FHandle != nullptr && !CountsAllRecords();
}

void TCairnDataSet::FlushBuffers() {
  TCairnBaseDataSet::FlushBuffers();
  if (FHandle == nullptr) return;
  if (FHandle->FExclusive && !FHandle->DataDirectory().InTransaction())
    FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

bool TCairnDataSet::ResyncAt() {
  try {
    Resync({rmExact, rmCenter});
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() != CAIRN_NOCURRREC) throw;
    return false;
  }
  return true;
}

void TCairnDataSet::ApplyKeyRange(const TKeyBuffer& start, const TKeyBuffer& end) {
  FHandle->SetRange(false, start.Modified ? start.Data.data() : nullptr, start.FieldCount,
                    end.Modified ? end.Data.data() : nullptr, end.FieldCount);
}

void TCairnDataSet::PostKeyBuffer(bool commit) {
  TKeyBuffer& key = FKeyBuffers[FKeyBuffer];
  if (commit) {
    key.Modified = Modified();
  } else {
    key = FKeyBuffers[kiSave];
  }
}

// --- Locate and Lookup.

int TCairnDataSet::PrepareLocate(const std::string& keyFields, const TValue& keyValues,
                                 TLocateOptions options, std::vector<uint16_t>& fieldNumbers) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= keyFields.size()) {
    const size_t end = std::min(keyFields.find(';', start), keyFields.size());
    const std::string_view name = Trim(std::string_view(keyFields).substr(start, end - start));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  if (names.empty()) DatabaseError("No fields specified for locate");
  if (names.size() > kMaxLocateFields) DatabaseError("Too many fields for locate");
  std::vector<TField*> fields;
  for (const std::string& name : names) {
    TField* field = FieldByName(name);
    if (field->IsBlob())
      DatabaseError("Blob field '%s' not allowed in locate or lookup", {field->DisplayName()});
    if (field->FieldKind() != fkData || field->FieldNo() <= 0)
      DatabaseError("Field '%s' not found", {name});
    fields.push_back(field);
  }
  const std::vector<TValue> values =
      fields.size() == 1 ? std::vector<TValue>{keyValues} : keyValues.AsList();
  std::fill(FFilterBuffer.begin(), FFilterBuffer.end(), 0);
  FHandle->ClearRecord(FFilterBuffer.data());
  int partialLength = 0;
  {
    TTempState state(*this, dsFilter);
    for (size_t i = 0; i < fields.size(); ++i) {
      TField& field = *fields[i];
      const TValue value = i < values.size() ? values[i] : TValue();
      if (value.IsNull()) {
        field.Clear();
      } else if (field.DataType() == ftLargeint) {
        field.SetAsLargeInt(value.AsInteger());
      } else if (IsTextType(field.DataType())) {
        field.SetAsString(value.AsString());
      } else {
        field.SetAsValue(value);
      }
    }
    TField& last = *fields.back();
    if (options.Contains(loPartialKey) && IsTextType(last.DataType()) &&
        values.size() >= fields.size())
      partialLength = static_cast<int>(values[fields.size() - 1].AsString().size());
  }
  fieldNumbers.clear();
  for (TField* field : fields) fieldNumbers.push_back(static_cast<uint16_t>(field->FieldNo()));
  return partialLength;
}

bool TCairnDataSet::Locate(const std::string& keyFields, const TValue& keyValues,
                           TLocateOptions options) {
  std::vector<uint16_t> numbers;
  const int partial = PrepareLocate(keyFields, keyValues, options, numbers);
  DoBeforeScroll();
  bool found = FHandle->Locate(numbers, FFilterBuffer.data(), options.Contains(loCaseInsensitive),
                               partial, nullptr);
  if (found) found = ResyncAt();
  DoAfterScroll();
  return found;
}

TValue TCairnDataSet::Lookup(const std::string& keyFields, const TValue& keyValues,
                             const std::string& resultFields) {
  std::vector<uint16_t> numbers;
  PrepareLocate(keyFields, keyValues, {}, numbers);
  std::vector<uint8_t> found(FRecBufSize, 0);
  const bool hit = FHandle->Locate(numbers, FFilterBuffer.data(), false, 0, found.data());
  // The cursor moved; the ring did not.
  CursorPosChanged();
  if (!hit) return TValue();
  std::swap(found, FFilterBuffer);
  GetCalcFields(FFilterBuffer.data());
  TTempState state(*this, dsFilter);
  return FieldValues(resultFields);
}

// --- Cached updates.

void TCairnDataSet::BeginCachedUpdates() {
  CheckBrowseMode();
  if (FCachingUpdates) return;
  FSaveRangeInEffect = FHandle->RangeInEffect();
  for (int i = kiLookup; i < kiSave; ++i) FSaveKeyBuffers[i] = FKeyBuffers[i];
  CachedUpdatesBegin();
  DropFilters();
  TDataCursor* table = FHandle;
  try {
    FHandle = &table->GetCachedUpdatesCursor();
    FCachedHandle = table;
    FCachingUpdates = true;
    ReadIndexLayout();
    BuildBufferLayout();
    ReallocateRecordBuffers();
    InstallFilters();
    FHandle->SetToBegin();
  } catch (...) {
    DropFilters();
    FHandle = table;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    InstallFilters();
    throw;
  }
  Resync({});
}

void TCairnDataSet::EndCachedUpdates() {
  DropFilters();
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  ReadIndexLayout();
  BuildBufferLayout();
  for (int i = kiLookup; i < kiSave; ++i) FKeyBuffers[i] = FSaveKeyBuffers[i];
  ReallocateRecordBuffers();
  if (FSaveRangeInEffect) ApplyKeyRange(FKeyBuffers[kiCurRangeStart], FKeyBuffers[kiCurRangeEnd]);
  FHandle->Refresh();
  InstallFilters();
  CachedUpdatesEnd();
  Resync({});
}

void TCairnDataSet::ApplyCachedUpdates() {
  CheckBrowseMode();
  if (!FCachingUpdates) return;
  TDataCursor& copy = *FHandle;
  TDataCursor& table = *FCachedHandle;
  if (OnCachedUpdateError) table.SetCacheErrorCallback(this, &CacheErrorCallback);
  try {
    copy.ApplyCachedUpdatesToCursor(table);
  } catch (...) {
    table.SetCacheErrorCallback(nullptr, nullptr);
    EndCachedUpdates();
    throw;
  }
  table.SetCacheErrorCallback(nullptr, nullptr);
  EndCachedUpdates();
}

void TCairnDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  Cancel();
  EndCachedUpdates();
}

bool TCairnDataSet::CacheErrorCallback(void* clientData, int32_t recordNumber, uint32_t,
                                       uint8_t* recordBuffer, const uint8_t* oldRecordBuffer,
                                       const std::exception& e, uint8_t operationType, bool,
                                       uint8_t& response) {
  auto& self = *static_cast<TCairnDataSet*>(clientData);
  // The record is the copy's, which is still the handle while it applies.
  TCairnRecord record(*self.FHandle, recordBuffer, oldRecordBuffer, recordNumber, false, false);
  const TUpdateKind kind = operationType == 0 ? ukInsert : operationType == 1 ? ukModify : ukDelete;
  TUpdateAction action = uaFail;
  self.OnCachedUpdateError(self, record, e, kind, action);
  if (action != uaRetry) record.DataSet().FinishEdit();
  switch (action) {
    case uaFail:
      response = cePass;
      break;
    case uaAbort:
      response = ceAbort;
      break;
    case uaRetry:
      response = ceRetry;
      break;
    case uaSkip:
    case uaApplied:
      response = ceSkip;
      break;
  }
  return true;
}

}  // namespace cairn
