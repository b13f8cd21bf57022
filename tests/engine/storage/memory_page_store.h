// An index page space held in memory, for tree tests: pages live as TPage
// objects, and the store counts pins so a test can check that every page it
// got was given back.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/index_page_store.h"

namespace cairn::test {

class TMemoryPageStore : public TIndexPageStore {
 public:
  explicit TMemoryPageStore(int32_t pageSize) : FPageSize(pageSize) {
    FDefinitions.resize(kIndexPositions);
  }

  void SetDefinition(int pos, const TIndexDefinition& d) { FDefinitions[pos] = d; }

  const std::string& TableName() const override { return FTableName; }
  const TIndexDefinition& GetIndexDefinition(int pos) const override { return FDefinitions[pos]; }
  int32_t GetRootPageNumber(int pos) const override { return FRootPages[pos]; }
  void SetRootPageNumber(int pos, int32_t n) override { FRootPages[pos] = n; }
  int32_t GetDataRootPageNumber(int pos) const override { return FDataRootPages[pos]; }
  void SetDataRootPageNumber(int pos, int32_t n) override { FDataRootPages[pos] = n; }
  int32_t NextFreePage() const override { return FNextFreePage; }
  void SetNextFreePageNumber(int32_t n) override { FNextFreePage = n; }
  int32_t NextEndingPage() const override { return FNextEndingPage; }

  // The page of a number without pinning, for inspection.
  TPage& Page(int32_t n) { return *FPages[n - 1]; }
  int Pins() const { return FPins; }
  int32_t PageCount() const { return FNextEndingPage - 1; }

 protected:
  TPage* AcquirePage(int pos, int32_t n) override {
    if (n == FNextEndingPage) {
      FPages.push_back(std::make_unique<TPage>(FPageSize));
      FPages.back()->Initialize(TPageFormat::Of(FDefinitions[pos]));
      FPages.back()->FNumber = n;
      ++FNextEndingPage;
    }
    ++FPins;
    return FPages[n - 1].get();
  }
  void ReleasePage(TPage*, bool) override { --FPins; }

 private:
  int32_t FPageSize;
  std::string FTableName = "memtable";
  std::array<int32_t, kIndexPositions> FRootPages{};
  std::array<int32_t, kIndexPositions> FDataRootPages{};
  int32_t FNextFreePage = 0;
  int32_t FNextEndingPage = 1;
  std::vector<TIndexDefinition> FDefinitions;
  std::vector<std::unique_ptr<TPage>> FPages;
  int FPins = 0;
};

}  // namespace cairn::test
