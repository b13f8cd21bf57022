// The page space of an index file as the tree algorithms see it: pages by
// number, the header's root and free-page numbers, and the index definitions.
// The index file implements it over its buffered file; tests may implement
// it in memory.
//
// Pages are handed out pinned: a TPageRef holds one page until it goes out
// of scope and then gives it back, marked changed when Changed() was called.
// The free-page chain (taking and freeing pages) is built on the primitives.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/index_definition.h"
#include "engine/storage/index_page.h"

namespace cairn {

class TIndexPageStore;

class TPageRef {
 public:
  TPageRef() = default;
  TPageRef(TIndexPageStore* store, TPage* page) : FStore(store), FPage(page) {}
  TPageRef(TPageRef&& other) noexcept { *this = std::move(other); }
  TPageRef& operator=(TPageRef&& other) noexcept;
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  ~TPageRef() { Release(); }

  TPage* operator->() const { return FPage; }
  TPage& operator*() const { return *FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  int32_t Number() const { return FPage->FNumber; }
  void Changed() { FChanged = true; }
  void Release();

 private:
  TIndexPageStore* FStore = nullptr;
  TPage* FPage = nullptr;
  bool FChanged = false;
};

class TIndexPageStore {
 public:
  virtual ~TIndexPageStore() = default;

  // The table name for error messages.
  virtual const std::string& TableName() const = 0;
  virtual const TIndexDefinition& GetIndexDefinition(int indexPos) const = 0;
  virtual int32_t GetRootPageNumber(int indexPos) const = 0;
  virtual void SetRootPageNumber(int indexPos, int32_t number) = 0;
  virtual int32_t GetDataRootPageNumber(int indexPos) const = 0;
  virtual void SetDataRootPageNumber(int indexPos, int32_t number) = 0;
  virtual int32_t NextFreePage() const = 0;
  virtual void SetNextFreePageNumber(int32_t number) = 0;
  virtual int32_t NextEndingPage() const = 0;

  // The page of a number 1..NextEndingPage, formatted for indexPos; the
  // number NextEndingPage appends an empty page. Raises 8965 for any other.
  TPageRef GetPage(int indexPos, int32_t number);

  // NextFreePage when not 0, else NextEndingPage.
  int32_t GetNextFreePageNumber() const;
  // A page from the free chain or the end, empty and formatted for indexPos.
  TPageRef TakePage(int indexPos);
  // Puts a page on the free chain (NumberOfKeys 0; type and left link stay).
  void FreePage(TPageRef& page);

  [[noreturn]] void RaiseCorrupt() const;

 protected:
  friend class TPageRef;
  virtual TPage* AcquirePage(int indexPos, int32_t number) = 0;
  virtual void ReleasePage(TPage* page, bool changed) = 0;
};

}  // namespace cairn
