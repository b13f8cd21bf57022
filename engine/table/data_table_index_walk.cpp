// The page walk of the index diagnostics.
#include <unordered_set>

#include "engine/table/data_table.h"

namespace cairn {

void TDataTable::WalkIndexPages(int indexPos,
                                const std::function<void(const TPage& page, int level)>& visit) {
  const int32_t pages = FIndexFile.IOBlocksUsed();
  std::unordered_set<int32_t> seen;
  // A link outside the file or back to a page met before ends its level.
  const auto valid = [&](int32_t number) {
    return number >= 1 && number <= pages && seen.insert(number).second;
  };
  int32_t first = FIndexFile.GetRootPageNumber(indexPos);
  for (int level = 0; valid(first); ++level) {
    int32_t below = 0;
    for (int32_t number = first; number != 0;) {
      TPageRef page = FIndexFile.GetPage(indexPos, number);
      visit(*page, level);
      if (number == first && !page->IsLeaf() && page->Count() > 0) below = page->Number(0);
      number = page->FHeader.RightNumber;
      if (number != 0 && !valid(number)) break;
    }
    first = below;
  }
}

}  // namespace cairn
