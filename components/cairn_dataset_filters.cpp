// TCairnDataSet: the filter settings as engine filters, and the Find steps.
#include <cstring>

#include "components/cairn_dataset.h"
#include "toolkit/error_report.h"

namespace cairn {

void TCairnDataSet::MakeFilters() {
  if (FExprFilter == 0 && !Filter().empty()) {
    TFilterParams params;
    params.FilterExpr = Filter();
    params.CalculateCosts = true;
    params.CaseInsensitive = FilterOptions().Contains(foCaseInsensitive);
    params.NoPartialMatch = FilterOptions().Contains(foNoPartialCompare);
    FExprFilter = FHandle->AddFilter(std::move(params));
  }
  if (FFuncFilter == 0 && OnFilterRecord()) {
    TFilterParams params;
    params.ClientData = this;
    params.FilterCallback = &FilterRecordCallback;
    // The handler sees only the records the text lets through.
    params.UseExisting = true;
    params.CalculateCosts = true;
    FFuncFilter = FHandle->AddFilter(std::move(params));
  }
}

void TCairnDataSet::DropFilters() {
  for (TFilterHandle* handle : {&FFuncFilter, &FExprFilter}) {
    if (*handle != 0 && FHandle != nullptr) FHandle->DropFilter(*handle);
    *handle = 0;
  }
}

void TCairnDataSet::ActivateFilters() {
  MakeFilters();
  for (const TFilterHandle handle : {FExprFilter, FFuncFilter})
    if (handle != 0) FHandle->ActivateFilter(handle);
}

// The handler's filter goes off first: it takes its candidates from the
// text's, and would be built again when that went off before it.
void TCairnDataSet::DeactivateFilters() {
  for (const TFilterHandle handle : {FFuncFilter, FExprFilter})
    if (handle != 0) FHandle->DeactivateFilter(handle);
}

void TCairnDataSet::InstallFilters() {
  if (Filtered()) ActivateFilters();
}

void TCairnDataSet::FilterChanged() {
  if (FHandle == nullptr) return;
  DropFilters();
  try {
    InstallFilters();
  } catch (...) {
    DropFilters();
    throw;
  }
}

bool TCairnDataSet::FilterRecordCallback(void* clientData, const uint8_t* record) {
  auto& self = *static_cast<TCairnDataSet*>(clientData);
  bool accept = true;
  try {
    std::memcpy(self.FFilterBuffer.data(), record, self.FRecordSize);
    self.GetCalcFields(self.FFilterBuffer.data());
    TTempState state(self, dsFilter);
    self.OnFilterRecord()(self, accept);
  } catch (const std::exception& e) {
    ReportError(e);
  }
  return accept;
}

TFilterOptimizeLevel TCairnDataSet::FilterOptimizeLevel() const {
  if (FHandle == nullptr) return foNone;
  switch (FHandle->FilterOptimizeLevel()) {
    case olFull:
      return foFull;
    case olPartial:
      return foPartial;
    case olNone:
      break;
  }
  return foNone;
}

double TCairnDataSet::FilterExecutionTime() const {
  return FHandle == nullptr ? 0 : FHandle->FilterExecutionTime();
}

bool TCairnDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  const bool fromActive = !restart && !IsEmpty();
  TBookmark active;
  if (fromActive) {
    // The cursor goes back onto the active record before the filters
    // change what it sees.
    CursorPosChanged();
    UpdateCursorPos();
    active.resize(static_cast<size_t>(BookmarkSize()));
    GetBookmarkData(ActiveBuffer(), active.data());
  }
  const auto step = [&] {
    return goForward ? FHandle->GetNextRecord(nullptr) : FHandle->GetPriorRecord(nullptr);
  };
  const bool internal = !Filtered();
  uint16_t code = CAIRN_NONE;
  try {
    if (internal) ActivateFilters();
    if (!fromActive) {
      goForward ? FHandle->SetToBegin() : FHandle->SetToEnd();
      code = step();
    } else {
      // Switching the filters on moved the cursor from an active record
      // they hide onto the next one they pass: forwards, that is the find.
      TBookmark at(active.size());
      FHandle->GetBookmark(at.data());
      const bool moved = FHandle->CompareBookmarks(at, active) != 0;
      code = moved && goForward ? FHandle->GetCurrentRecord(nullptr) : step();
    }
  } catch (...) {
    if (internal) DeactivateFilters();
    CursorPosChanged();
    throw;
  }
  // The filters go off again with the cursor on the record found, which
  // stays visible; the ring is built around it without them.
  if (internal) DeactivateFilters();
  CursorPosChanged();
  if (code != CAIRN_NONE) return false;
  DoBeforeScroll();
  const bool found = ResyncAt();
  DoAfterScroll();
  return found;
}

}  // namespace cairn
