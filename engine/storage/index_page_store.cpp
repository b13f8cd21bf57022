#include "engine/storage/index_page_store.h"

#include "engine/foundation/errors.h"

namespace cairn {

TPageRef& TPageRef::operator=(TPageRef&& other) noexcept {
  if (this != &other) {
    Release();
    FStore = other.FStore;
    FPage = other.FPage;
    FChanged = other.FChanged;
    other.FPage = nullptr;
    other.FChanged = false;
  }
  return *this;
}

void TPageRef::Release() {
  if (FPage != nullptr) FStore->ReleasePage(FPage, FChanged);
  FPage = nullptr;
  FChanged = false;
}

void TIndexPageStore::RaiseCorrupt() const {
  RaiseTableError(CAIRN_INDEXCORRUPT, TableName());
}

TPageRef TIndexPageStore::GetPage(int indexPos, int32_t number) {
  if (number < 1 || number > NextEndingPage()) RaiseCorrupt();
  return TPageRef(this, AcquirePage(indexPos, number));
}

int32_t TIndexPageStore::GetNextFreePageNumber() const {
  return NextFreePage() != 0 ? NextFreePage() : NextEndingPage();
}

TPageRef TIndexPageStore::TakePage(int indexPos) {
  TPageRef page = GetPage(indexPos, GetNextFreePageNumber());
  // Free and appended pages are empty, tree pages never: a chain head that
  // names a tree page is a damaged header, and the live page is not handed
  // out again.
  if (page->Count() != 0) RaiseCorrupt();
  // A page at the end has no right link, so the chain stays empty.
  SetNextFreePageNumber(page->FHeader.RightNumber);
  page->Initialize(TPageFormat::Of(GetIndexDefinition(indexPos)));
  page.Changed();
  return page;
}

void TIndexPageStore::FreePage(TPageRef& page) {
  page->FHeader.RightNumber = NextFreePage();
  page->FHeader.NumberOfKeys = 0;
  page->FHeader.CompressedSize = 0;
  page.Changed();
  SetNextFreePageNumber(page.Number());
  page.Release();
}

}  // namespace cairn
