// The structural check of an index tree (see TIndexTree::Check).
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/index_page_tree.h"

namespace cairn {

namespace {

std::string PageText(int32_t number) {
  return "page " + std::to_string(number);
}

}  // namespace

// One depth-first walk from the root; the pages on the path stay pinned, so
// a parent's keys can be compared with its children's.
class TIndexTree::TChecker {
 public:
  TChecker(TIndexTree& tree, TCheckVisitor& visitor)
      : FTree(tree), FVisitor(visitor), FLast(tree.FLayout.KeySize()) {}

  void Run() {
    const int32_t root = FTree.FStore.GetRootPageNumber(FTree.FIndexPos);
    if (root == 0) return;
    Visit(root, 0, 0, 0, nullptr);
    CheckLinks();
  }

 private:
  struct TLevelPage {
    int32_t Number, Left, Right;
  };

  void Problem(const std::string& text) { FVisitor.Problem(text); }

  // The leaf entries under the page, or -1 when the page or a page below it
  // could not be walked. parent is 0 for the root; entry is the page's
  // entry in its parent.
  int64_t Visit(int32_t number, size_t depth, int32_t parent, int entry, const uint8_t* parentKey) {
    const std::string where = parent == 0
                                  ? "the root " + PageText(number)
                                  : PageText(number) + " (entry " + std::to_string(entry + 1) +
                                        " of " + PageText(parent) + ")";
    const auto skipped = [&] { return Skip(depth); };
    if (depth >= static_cast<size_t>(kMaxTreeDepth)) {
      Problem(where + " lies deeper than " + std::to_string(kMaxTreeDepth) + " levels");
      return skipped();
    }
    if (number < 1 || number >= FTree.FStore.NextEndingPage()) {
      Problem(where + " lies outside the file");
      return skipped();
    }
    if (!FSeen.insert(number).second) {
      Problem(where + " is reached a second time");
      return skipped();
    }
    FVisitor.Page(number);
    TPageRef ref;
    try {
      ref = FTree.FStore.GetPage(FTree.FIndexPos, number);
    } catch (const ECairnEngineError&) {
      Problem(where + " cannot be read");
      return skipped();
    }
    const TPage& page = *ref;
    const std::string name = PageText(number);
    const int keySize = FTree.FLayout.KeySize();
    if (page.FHeader.PageType > ptRootLeaf) {
      Problem(name + " is no tree page (type " + std::to_string(page.FHeader.PageType) + ")");
      return skipped();
    }
    if (page.IsRoot() != (depth == 0))
      Problem(depth == 0 ? name + " is the root but not marked as one"
                         : name + " is marked as a root below the root");
    if (page.Count() == 0) {
      Problem(name + " has no entries");
      return skipped();
    }
    if (page.FKeySize != keySize) {
      Problem(name + " holds keys of " + std::to_string(page.FKeySize) + " bytes, not " +
              std::to_string(keySize));
      return skipped();
    }
    if (parentKey != nullptr && FTree.Compare(page.Key(0), parentKey, keySize) != 0)
      Problem(name + " does not begin with the key of its entry in " + PageText(parent));
    if (FLevels.size() <= depth) FLevels.resize(depth + 1);
    FLevels[depth].push_back({number, page.FHeader.LeftNumber, page.FHeader.RightNumber});
    if (page.IsLeaf()) {
      if (FLeafDepth < 0) {
        FLeafDepth = static_cast<int64_t>(depth);
      } else if (static_cast<int64_t>(depth) != FLeafDepth) {
        Problem(name + " is a leaf at depth " + std::to_string(depth + 1) +
                ", the first leaf lies at depth " + std::to_string(FLeafDepth + 1));
      }
      for (int i = 0; i < page.Count(); ++i) {
        if (FHaveLast && FTree.Compare(page.Key(i), FLast.data(), keySize) <= 0)
          Problem(name + " entry " + std::to_string(i + 1) +
                  ": the key is not above the key before it");
        std::memcpy(FLast.data(), page.Key(i), static_cast<size_t>(keySize));
        FHaveLast = true;
        FVisitor.Entry(page.Key(i), page.Number(i));
      }
      return page.Count();
    }
    const bool statistics = FTree.Statistics();
    int64_t total = 0;
    for (int i = 0; i < page.Count(); ++i) {
      const int64_t under = Visit(page.Number(i), depth + 1, number, i, page.Key(i));
      if (under < 0 || total < 0) {
        total = -1;
        continue;
      }
      if (statistics && page.LowerCount(i) != under)
        Problem(name + " entry " + std::to_string(i + 1) + " counts " +
                std::to_string(page.LowerCount(i)) + " entries under " + PageText(page.Number(i)) +
                ", which holds " + std::to_string(under));
      total += under;
    }
    return total;
  }

  // Below a page that is not walked the levels are incomplete: their links
  // are not compared.
  int64_t Skip(size_t depth) {
    if (depth < FIncompleteDepth) FIncompleteDepth = depth;
    return -1;
  }

  void CheckLinks() {
    for (size_t depth = 0; depth < FLevels.size() && depth < FIncompleteDepth; ++depth) {
      const std::vector<TLevelPage>& level = FLevels[depth];
      for (size_t k = 0; k < level.size(); ++k) {
        const int32_t left = k == 0 ? 0 : level[k - 1].Number;
        const int32_t right = k + 1 == level.size() ? 0 : level[k + 1].Number;
        if (level[k].Left != left)
          Problem(PageText(level[k].Number) + " links left to " + std::to_string(level[k].Left) +
                  " instead of " + std::to_string(left));
        if (level[k].Right != right)
          Problem(PageText(level[k].Number) + " links right to " + std::to_string(level[k].Right) +
                  " instead of " + std::to_string(right));
      }
    }
  }

  TIndexTree& FTree;
  TCheckVisitor& FVisitor;
  std::unordered_set<int32_t> FSeen;
  std::vector<std::vector<TLevelPage>> FLevels;
  size_t FIncompleteDepth = SIZE_MAX;
  int64_t FLeafDepth = -1;
  std::vector<uint8_t> FLast;
  bool FHaveLast = false;
};

void TIndexTree::Check(TCheckVisitor& visitor) {
  TChecker(*this, visitor).Run();
}

}  // namespace cairn
