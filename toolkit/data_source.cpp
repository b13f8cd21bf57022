#include "toolkit/data_source.h"

#include <algorithm>

#include "toolkit/dataset.h"
#include "toolkit/exceptions.h"

namespace cairn {

TDataSource::~TDataSource() {
  Destroying();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet != nullptr && IsLinkedTo(dataSet))
    DatabaseError("Circular data links are not allowed");
  if (FDataSet != nullptr) FDataSet->RemoveDataSource(this);
  FDataSet = dataSet;
  if (dataSet != nullptr) dataSet->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  // A chain that does not come back here ends; one that comes back through
  // another source would have been refused when it was made.
  while (dataSet != nullptr) {
    TDataSource* master = dataSet->GetDataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::UpdateState() {
  TDataSetState state = FEnabled && FDataSet != nullptr ? FDataSet->State() : dsInactive;
  if (state == dsOpening) state = dsInactive;
  bool changed = state != FState;
  FState = state;
  NotifyDataLinks(deUpdateState, nullptr, 0);
  if (changed && OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int info) {
  // A link may leave the source while it is told: walk back and recheck.
  for (size_t i = FDataLinks.size(); i > 0; --i) {
    if (i <= FDataLinks.size()) FDataLinks[i - 1]->DataEvent(event, field, info);
  }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(event, field, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) {
    auto& links = FDataSource->FDataLinks;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    if (FDataSource->FDataSet != nullptr) FDataSource->FDataSet->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource != nullptr) {
    auto& links = FDataSource->FDataLinks;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    if (TDataSet* old = FDataSource->FDataSet; old != nullptr && old->Active())
      old->UpdateBufferCount();
  }
  FDataSource = source;
  if (source != nullptr) {
    source->FDataLinks.push_back(this);
    if (TDataSet* dataSet = source->FDataSet; dataSet != nullptr && dataSet->Active())
      dataSet->UpdateBufferCount();
  }
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == FBufferCount) return;
  FBufferCount = count;
  TDataSet* dataSet = DataSet();
  if (dataSet != nullptr && dataSet->Active()) {
    dataSet->UpdateBufferCount();
    UpdateRange();
  }
}

TDataSet& TDataLink::Followed() const {
  return *FDataSource->FDataSet;
}

int TDataLink::ActiveRecord() const {
  return FActive ? Followed().FActiveRecord - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int index) {
  if (FActive) Followed().FActiveRecord = FFirstRecord + index;
}

int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  return std::max(0, std::min(FBufferCount, Followed().FRecordCount - FFirstRecord));
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateState() {
  bool active = FDataSource != nullptr && FDataSource->State() != dsInactive;
  if (active != FActive) {
    FActive = active;
    FFirstRecord = 0;
    if (active) UpdateRange();
    ActiveChanged();
  }
  bool editing = FActive && !FReadOnly && IsEditState(Followed().State());
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

// Keeps the active record inside the window, and the window as full as the
// ring allows.
void TDataLink::UpdateRange() {
  const TDataSet& dataSet = Followed();
  int active = dataSet.FActiveRecord;
  int first = std::min(FFirstRecord, active);
  first = std::max(first, active - FBufferCount + 1);
  first = std::min(first, std::max(0, dataSet.FRecordCount - FBufferCount));
  FFirstRecord = std::max(first, 0);
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  switch (event) {
    case deUpdateState:
      UpdateState();
      break;
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(event == deFieldChange ? field : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      if (!FActive) break;
      int shifted = FFirstRecord + (event == deDataSetScroll ? info : 0);
      FFirstRecord = shifted;
      UpdateRange();
      if (event == deDataSetScroll) {
        DataSetScrolled(FFirstRecord - shifted);
      } else if (event == deDataSetChange) {
        DataSetChanged();
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(field);
      break;
    case dePropertyChange:
      break;
  }
}

}  // namespace cairn
