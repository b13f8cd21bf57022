// TDataSet: opening and closing, states, fields, editing, events.

#include "toolkit/dataset.h"

#include <algorithm>

#include "platform/text.h"
#include "toolkit/binary_fields.h"
#include "toolkit/data_source.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

bool IsTempState(TDataSetState state) {
  switch (state) {
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsOldValue:
    case dsCurValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state)
    : FDataSet(dataSet),
      FState(dataSet.FState),
      FModified(dataSet.FModified),
      FChangedWhileDisabled(dataSet.FChangedWhileDisabled) {
  dataSet.FState = state;
  ++dataSet.FDisableCount;
}

TDataSet::TTempState::~TTempState() {
  --FDataSet.FDisableCount;
  FDataSet.FState = FState;
  FDataSet.FModified = FModified;
  FDataSet.FChangedWhileDisabled = FChangedWhileDisabled;
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFieldDefs(*this) {}

TDataSet::~TDataSet() {
  Destroying();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  while (FFields.Count() > 0) delete FFields.FList.back();
}

void TDataSet::CloseDestroying() {
  Destroying();
  try {
    Close();
  } catch (...) {
    HandleException();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

// --- Opening and closing.

void TDataSet::SetActive(bool active) {
  if (IsLoading()) {
    FStreamedActive = active;
    return;
  }
  if (active == Active()) return;
  if (active) {
    Notify(BeforeOpen);
    SetState(dsOpening);
    try {
      OpenCursor();
    } catch (...) {
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (...) {
        // The failure of the open is the one the caller needs to see.
      }
      throw;
    }
    SetState(dsBrowse);
    Notify(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) Notify(BeforeClose);
    DropPendingEdit();
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) Notify(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  FFound = false;
  InternalOpen();
  AllocateRecordBuffers();
  GetNextRecord();
  GetNextRecords();
  FBOF = true;
}

void TDataSet::CloseCursor() {
  FreeFieldBuffers();
  FBlockReadSize = 0;
  ReleaseRecordBuffers();
  InternalClose();
  BindFields(false);
  if (FDefaultFields) DestroyFields();
  FDefaultFields = false;
}

// Closing drops an edit without its events: the record's lock and changes
// go, and nothing is written.
void TDataSet::DropPendingEdit() {
  switch (FState) {
    case dsEdit:
    case dsInsert:
      SyncCursor();
      InternalCancel();
      FreeFieldBuffers();
      break;
    case dsSetKey:
      PostKeyBuffer(false);
      break;
    default:
      break;
  }
}

void TDataSet::UpdateFieldDefs() {
  if (FFieldDefs.Updated()) return;
  InternalInitFieldDefs();
  FFieldDefs.SetUpdated(true);
}

// --- States and events.

void TDataSet::SetState(TDataSetState state) {
  if (state == FState) return;
  FState = state;
  FModified = false;
  DataEvent(deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == deFieldChange) {
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
    if (IsTempState(FState)) return;
    if (FState != dsSetKey && FAutoCalcFields && field->FieldKind() == fkData &&
        (FState == dsEdit || FState == dsInsert))
      GetCalcFields(ActiveBuffer());
    if (field->OnChange) field->OnChange(*field);
  }
  if (event != deUpdateState && (FDisableCount > 0 || FState == dsBlockRead)) {
    FChangedWhileDisabled = FChangedWhileDisabled || FDisableCount > 0;
    return;
  }
  // A source may leave the dataset while it is told: walk back and recheck.
  for (size_t i = FDataSources.size(); i > 0; --i) {
    if (i <= FDataSources.size()) FDataSources[i - 1]->DataEvent(event, field, info);
  }
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FChangedWhileDisabled) {
    FChangedWhileDisabled = false;
    DataEvent(deDataSetChange);
  }
}

void TDataSet::DoBeforeScroll() {
  Notify(BeforeScroll);
}
void TDataSet::DoAfterScroll() {
  Notify(AfterScroll);
}
void TDataSet::DoOnNewRecord() {
  Notify(OnNewRecord);
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  if (Active()) UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source),
                     FDataSources.end());
  if (Active() && !IsDestroying()) UpdateBufferCount();
}

// --- Fields.

void TDataSet::AddField(TField* field) {
  FFields.FList.push_back(field);
  field->FDataSet = this;
}

void TDataSet::RemoveField(TField* field) {
  auto& list = FFields.FList;
  list.erase(std::remove(list.begin(), list.end(), field), list.end());
  field->FDataSet = nullptr;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    if (!def.Hidden()) def.CreateField(this, *this);
  }
  FDefaultFields = true;
}

void TDataSet::DestroyFields() {
  while (FFields.Count() > 0) delete FFields.FList.back();
}

void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (TField* field : FFields) {
    field->FFieldNo = 0;
    field->FOffset = 0;
    if (!binding) continue;
    if (field->Calculated()) {
      if (field->FieldKind() == fkLookup &&
          (field->LookupDataSet() == nullptr || field->LookupKeyFields().empty() ||
           field->LookupResultField().empty() || field->KeyFields().empty()))
        DatabaseError("Lookup information for field '%s' is incomplete", {field->DisplayName()});
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field->DataSize() + 1;
      continue;
    }
    const TFieldDef& def = FFieldDefs.Find(field->FieldName());
    if (def.DataType() != field->DataType())
      DatabaseError(
          "Type mismatch for field '%s', expecting: %s actual: %s",
          {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType())});
    field->FFieldNo = def.FieldNo();
    field->FSize = def.Size();
    if (field->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
  }
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view fieldNames) const {
  std::vector<TField*> fields;
  size_t start = 0;
  while (start <= fieldNames.size()) {
    size_t end = std::min(fieldNames.find(';', start), fieldNames.size());
    std::string_view name = Trim(fieldNames.substr(start, end - start));
    if (!name.empty()) fields.push_back(FieldByName(name));
    start = end + 1;
  }
  return fields;
}

TValue TDataSet::FieldValues(std::string_view fieldNames) const {
  std::vector<TField*> fields = GetFieldList(fieldNames);
  if (fields.size() == 1) return fields[0]->AsValue();
  std::vector<TValue> values;
  for (TField* field : fields) values.push_back(field->AsValue());
  return TValue(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view fieldNames, const TValue& values) {
  std::vector<TField*> fields = GetFieldList(fieldNames);
  std::vector<TValue> list = fields.size() == 1 ? std::vector<TValue>{values} : values.AsList();
  for (size_t i = 0; i < fields.size() && i < list.size(); ++i) fields[i]->SetAsValue(list[i]);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize > 0) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  TRecordBuffer saved = FCalcBuffer;
  FCalcBuffer = buffer;
  try {
    TTempState state(*this, dsCalcFields);
    if (FCalcFieldsSize > 0) ClearCalcFields(buffer);
    for (TField* field : FFields) {
      TDataSet* lookup = field->FieldKind() == fkLookup ? field->LookupDataSet() : nullptr;
      if (lookup == nullptr || !lookup->Active()) continue;
      field->SetAsValue(lookup->Lookup(field->LookupKeyFields(), FieldValues(field->KeyFields()),
                                       field->LookupResultField()));
    }
    Notify(OnCalcFields);
  } catch (...) {
    FCalcBuffer = saved;
    throw;
  }
  FCalcBuffer = saved;
}

void TDataSet::RefreshInternalCalcFields(TRecordBuffer buffer) {
  TRecordBuffer saved = FCalcBuffer;
  FCalcBuffer = buffer;
  try {
    TTempState state(*this, dsInternalCalc);
    Notify(OnCalcFields);
  } catch (...) {
    FCalcBuffer = saved;
    throw;
  }
  FCalcBuffer = saved;
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : FFields) {
    if (!field->IsBlob()) continue;
    auto* blob = static_cast<TBlobField*>(field);
    if (!blob->FModified) continue;
    blob->FModified = false;
    blob->FModifiedRecord = nullptr;
    ReleaseBlob(*blob);
  }
}

void TDataSet::ReleaseBlob(TField&) {}

// --- Editing.

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (onError) onError(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeEdit);
  CheckOperation(
      [this] {
        SyncCursor();
        InternalEdit();
      },
      OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeInsert);
  DoBeforeScroll();
  PrepareNewRecord();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  if (FCalcFieldsSize > 0) ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(BrowseState());
    Resync({});
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange);
  Notify(AfterInsert);
  DoAfterScroll();
}

// The new record takes the active record's place in the ring, and the rows
// from there on move down by one; it carries the bookmark of the row it was
// inserted before.
void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark before = Bookmark();
  auto active = FBuffers.begin() + FActiveRecord;
  std::rotate(active, FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
  if (FRecordCount < FBufferCount) ++FRecordCount;
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (before.empty()) {
    SetBookmarkFlag(buffer, bfBOF);
  } else {
    SetBookmarkData(buffer, before.data());
  }
  FBOF = FEOF = false;
  InternalInsert();
  EndInsertAppend();
}

// The new record comes last in the ring, after the rows that end the data.
void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = FBuffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  ActivateBuffers();
  CursorPosChanged();
  GetPriorRecords();
  InternalLast();
  FCurrentRecord = FActiveRecord;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      field->FocusControl();
      DatabaseError("Field '%s' must have a value", {field->DisplayName()});
    }
  }
}

void TDataSet::Post() {
  CheckActive();
  if (FState == dsSetKey) {
    PostKeyBuffer(true);
    SetState(BrowseState());
    return;
  }
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  Notify(BeforePost);
  CheckOperation(
      [this] {
        SyncCursor();
        CheckRequiredFields();
        if (FInternalCalcFields) RefreshInternalCalcFields(ActiveBuffer());
        InternalPost();
      },
      OnPostError);
  // The blobs of the written record are released before the ring is read
  // again, while the active buffer still holds their handles.
  FreeFieldBuffers();
  SetState(BrowseState());
  Resync({});
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert:
      DataEvent(deCheckBrowseMode);
      Notify(BeforeCancel);
      SyncCursor();
      InternalCancel();
      FreeFieldBuffers();
      SetState(BrowseState());
      Resync({});
      Notify(AfterCancel);
      break;
    case dsSetKey:
      PostKeyBuffer(false);
      SetState(BrowseState());
      break;
    default:
      break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  Notify(BeforeDelete);
  DoBeforeScroll();
  CheckOperation(
      [this] {
        SyncCursor();
        InternalDelete();
      },
      OnDeleteError);
  FreeFieldBuffers();
  SetState(BrowseState());
  Resync({});
  Notify(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(BeforeRefresh);
  SyncCursor();
  InternalRefresh();
  Resync({});
  Notify(AfterRefresh);
}

void TDataSet::SetFields(const std::vector<TValue>& values) {
  if (!IsEditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  for (size_t i = 0; i < values.size() && i < FFields.FList.size(); ++i)
    FFields.FList[i]->SetAsValue(values[i]);
}

void TDataSet::InsertRecord(const std::vector<TValue>& values) {
  Insert();
  SetFields(values);
  Post();
}

void TDataSet::AppendRecord(const std::vector<TValue>& values) {
  Append();
  SetFields(values);
  Post();
}

void TDataSet::PostKeyBuffer(bool) {}

// --- Navigation helpers, bookmarks, records.

int TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  DisableControls();
  try {
    First();
    MoveBy(recNo - 1);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

TBookmark TDataSet::Bookmark() const {
  TRecordBuffer buffer = Active() ? ActiveBuffer() : nullptr;
  if (buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return TBookmark();
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(buffer, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
  return CompareBookmarkData(a, b);
}

int TDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TField* field = FFields.FieldByNumber(fieldNo);
  if (field == nullptr || !field->IsBlob())
    DatabaseError("Field number %d is no blob field", {std::to_string(fieldNo)});
  auto stream = CreateBlobStream(*field, bmRead);
  int64_t size = stream->Size();
  if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
  return static_cast<int>(stream->Read(buffer.data(), size));
}

// --- Filters and finding.

bool TDataSet::FilterShownRows() const {
  return FFiltered && Active();
}

// A setting the derived dataset cannot apply is not kept: the one before
// is applied again and the failure passes on.
template <class T>
void TDataSet::ChangeFilterSetting(T& setting, T value) {
  if (Active()) CheckBrowseMode();
  T before = std::move(setting);
  setting = std::move(value);
  try {
    FilterChanged();
  } catch (...) {
    setting = std::move(before);
    FilterChanged();
    throw;
  }
}

void TDataSet::SetFilter(const std::string& filter) {
  if (filter == FFilter) return;
  ChangeFilterSetting(FFilter, filter);
  if (FilterShownRows()) First();
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == FFiltered) return;
  ChangeFilterSetting(FFiltered, filtered);
  if (Active()) First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == FFilterOptions) return;
  ChangeFilterSetting(FFilterOptions, options);
  if (FilterShownRows()) First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  ChangeFilterSetting(FOnFilterRecord, std::move(handler));
  if (FilterShownRows()) First();
}

bool TDataSet::FindFirst() {
  return FFound = FindRecord(true, true);
}
bool TDataSet::FindNext() {
  return FFound = FindRecord(false, true);
}
bool TDataSet::FindPrior() {
  return FFound = FindRecord(false, false);
}
bool TDataSet::FindLast() {
  return FFound = FindRecord(true, false);
}

}  // namespace cairn
