#include "engine/storage/index_page_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/errors.h"

namespace cairn {

TIndexTree::TIndexTree(TIndexPageStore& store, int indexPos, const TFieldDefinitions& fields,
                       int32_t localeId, const TLocaleCharMap& charMap)
    : FStore(store),
      FIndexPos(indexPos),
      FLayout(indexPos == kFullTextIndexPos
                  ? TKeyLayout::FullText(localeId, charMap)
                  : TKeyLayout::ForIndex(store.GetIndexDefinition(indexPos), fields, localeId,
                                         charMap)),
      FFoundKey(FLayout.KeySize()) {}

int TIndexTree::LowerBound(const TPage& page, const uint8_t* key, int length, bool after) const {
  int lo = 0, hi = page.Count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int order = Compare(page.Key(mid), key, length);
    if (order < 0 || (after && order == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

TPageRef TIndexTree::TreePage(int32_t number, bool root) {
  TPageRef page = FStore.GetPage(FIndexPos, number);
  uint8_t type = page->FHeader.PageType;
  if (type > ptRootLeaf || page->IsRoot() != root || page->Count() == 0 ||
      page->FKeySize != FLayout.KeySize()) {
    FStore.RaiseCorrupt();
  }
  return page;
}

template <class F>
bool TIndexTree::DescendBy(F&& choose, TPath& path) {
  path.clear();
  int32_t number = FStore.GetRootPageNumber(FIndexPos);
  if (number == 0) return false;
  for (;;) {
    if (path.size() >= static_cast<size_t>(kMaxTreeDepth)) FStore.RaiseCorrupt();
    TPageRef page = TreePage(number, path.empty());
    const int i = choose(*page);
    const bool leaf = page->IsLeaf();
    if (!leaf) number = page->Number(i);
    path.push_back({std::move(page), i});
    if (leaf) return true;
  }
}

bool TIndexTree::Descend(const uint8_t* key, int length, TPath& path, bool after) {
  return DescendBy(
      [&](const TPage& page) {
        int i = LowerBound(page, key, length, after);
        if (page.IsLeaf()) return i;
        // The child whose first key equals a whole key holds it; otherwise the
        // key (or the first entry matching a partial key, or the first entry
        // above it) lies under the last entry lower than it.
        bool exact = !after && length == FLayout.KeySize() && i < page.Count() &&
                     Compare(page.Key(i), key, length) == 0;
        return exact ? i : std::max(i - 1, 0);
      },
      path);
}

int64_t TIndexTree::PathPosition(TPath& path) const {
  int64_t position = 0;
  if (!Statistics()) return position;
  for (size_t l = 0; l + 1 < path.size(); ++l) {
    for (int e = 0; e < path[l].Entry; ++e) position += path[l].Page->LowerCount(e);
  }
  return position;
}

int32_t TIndexTree::CheckedCount(int64_t count) const {
  if (count < 0 || count >= std::numeric_limits<int32_t>::max()) FStore.RaiseCorrupt();
  return static_cast<int32_t>(count);
}

bool TIndexTree::Land(TPath& path, TEntry& at, uint8_t* entryKey) {
  at = TEntry{};
  if (Statistics()) at.Position = CheckedCount(PathPosition(path) + path.back().Entry);
  TPageRef leaf = std::move(path.back().Page);
  int entry = path.back().Entry;
  path.clear();
  if (entry == leaf->Count()) {
    int32_t right = leaf->FHeader.RightNumber;
    if (right == 0) return false;
    leaf = FStore.GetPage(FIndexPos, right);
    if (!leaf->IsLeaf() || leaf->Count() == 0 || leaf->FKeySize != FLayout.KeySize())
      FStore.RaiseCorrupt();
    entry = 0;
  }
  at.PageNumber = leaf.Number();
  at.Entry = entry;
  at.RecordNumber = leaf->Number(entry);
  std::memcpy(entryKey, leaf->Key(entry), FLayout.KeySize());
  return true;
}

TIndexTree::TSearchResult TIndexTree::Find(const uint8_t* key, int length) {
  TSearchResult result;
  TPath path;
  if (!Descend(key, length, path)) return result;
  TEntry at;
  const bool landed = Land(path, at, FFoundKey.data());
  result.Position = at.Position;
  if (!landed) return result;
  result.PageNumber = at.PageNumber;
  result.Entry = at.Entry;
  result.RecordNumber = at.RecordNumber;
  result.Found = Compare(FFoundKey.data(), key, length) == 0;
  return result;
}

bool TIndexTree::First(TEntry& at, uint8_t* entryKey) {
  TPath path;
  if (!DescendBy([](const TPage&) { return 0; }, path)) {
    at = TEntry{};
    return false;
  }
  return Land(path, at, entryKey);
}

bool TIndexTree::Last(TEntry& at, uint8_t* entryKey) {
  TPath path;
  if (!DescendBy([](const TPage& page) { return page.Count() - 1; }, path)) {
    at = TEntry{};
    return false;
  }
  return Land(path, at, entryKey);
}

bool TIndexTree::Seek(const uint8_t* key, int length, bool after, TEntry& at, uint8_t* entryKey) {
  TPath path;
  if (!Descend(key, length, path, after)) {
    at = TEntry{};
    return false;
  }
  return Land(path, at, entryKey);
}

bool TIndexTree::SeekPosition(int32_t position, TEntry& at, uint8_t* entryKey) {
  if (!Statistics()) FStore.RaiseCorrupt();
  TPath path;
  int64_t left = std::max(position, 0);
  const bool any = DescendBy(
      [&](const TPage& page) {
        if (page.IsLeaf()) return static_cast<int>(std::min<int64_t>(left, page.Count()));
        int i = 0;
        while (i + 1 < page.Count() && left >= page.LowerCount(i)) left -= page.LowerCount(i++);
        return i;
      },
      path);
  if (!any) {
    at = TEntry{};
    return false;
  }
  return Land(path, at, entryKey);
}

bool TIndexTree::Step(TEntry& at, bool forward, uint8_t* entryKey) {
  TPageRef leaf = FStore.GetPage(FIndexPos, at.PageNumber);
  if (!leaf->IsLeaf() || at.Entry >= leaf->Count() || leaf->FKeySize != FLayout.KeySize())
    FStore.RaiseCorrupt();
  int entry = at.Entry + (forward ? 1 : -1);
  if (entry < 0 || entry >= leaf->Count()) {
    const int32_t next = forward ? leaf->FHeader.RightNumber : leaf->FHeader.LeftNumber;
    if (next == 0) return false;
    const TPageRef from = std::move(leaf);
    leaf = FStore.GetPage(FIndexPos, next);
    if (!leaf->IsLeaf() || leaf->Count() == 0 || leaf->FKeySize != FLayout.KeySize())
      FStore.RaiseCorrupt();
    // The first keys of the leaves rise from left to right. A link that does
    // not lead on in that order is damaged, and a walk that followed it could
    // go round a cycle of links for ever.
    const int order = Compare(leaf->Key(0), from->Key(0), FLayout.KeySize());
    if (forward ? order <= 0 : order >= 0) FStore.RaiseCorrupt();
    entry = forward ? 0 : leaf->Count() - 1;
  }
  at.PageNumber = leaf.Number();
  at.Entry = entry;
  at.RecordNumber = leaf->Number(entry);
  if (Statistics()) at.Position = CheckedCount(int64_t{at.Position} + (forward ? 1 : -1));
  std::memcpy(entryKey, leaf->Key(entry), FLayout.KeySize());
  return true;
}

int32_t TIndexTree::Count() {
  if (!Statistics()) FStore.RaiseCorrupt();
  const int32_t root = FStore.GetRootPageNumber(FIndexPos);
  if (root == 0) return 0;
  return CheckedCount(TreePage(root, true)->TotalCount());
}

int TIndexTree::ConsecutiveRecords(const TEntry& at, bool forward, int most) {
  TPageRef leaf = FStore.GetPage(FIndexPos, at.PageNumber);
  if (!leaf->IsLeaf() || at.Entry >= leaf->Count()) FStore.RaiseCorrupt();
  const int step = forward ? 1 : -1;
  const int32_t first = leaf->Number(at.Entry);
  int count = 1;
  for (int e = at.Entry + step; count < most && e >= 0 && e < leaf->Count(); e += step, ++count) {
    if (leaf->Number(e) != first + step * count) break;
  }
  return count;
}

void TIndexTree::RaiseKeyViolation() const {
  TErrorItems items;
  items.TableName = FStore.TableName();
  items.IndexName = FIndexPos == 0 ? "Primary" : FStore.GetIndexDefinition(FIndexPos).IndexName;
  RaiseError(CAIRN_KEYVIOL, items);
}

void TIndexTree::Insert(TPage& page, int at, const uint8_t* key, int32_t number, int32_t count) {
  // Pages take their key size from the stored definition; keys that are not
  // that size would be copied and compared past the entries.
  if (page.FKeySize != FLayout.KeySize() || !page.InsertEntry(at, key, number, count)) {
    FStore.RaiseCorrupt();
  }
}

void TIndexTree::Insert(const uint8_t* key, int32_t recordNumber) {
  TPath path;
  if (!Descend(key, FLayout.KeySize(), path)) {
    TPageRef page = FStore.TakePage(FIndexPos);
    page->FHeader.PageType = ptRootLeaf;
    Insert(*page, 0, key, recordNumber, 0);
    FStore.SetRootPageNumber(FIndexPos, page.Number());
    return;
  }
  TLevel& leaf = path.back();
  if (leaf.Entry < leaf.Page->Count() &&
      Compare(leaf.Page->Key(leaf.Entry), key, FLayout.KeySize()) == 0) {
    RaiseKeyViolation();
  }
  Insert(*leaf.Page, leaf.Entry, key, recordNumber, 0);
  leaf.Page.Changed();
  if (Statistics()) {
    for (size_t l = 0; l + 1 < path.size(); ++l) {
      const int64_t count = path[l].Page->LowerCount(path[l].Entry);
      path[l].Page->SetLowerCount(path[l].Entry, CheckedCount(count + 1));
      path[l].Page.Changed();
    }
  }
  int level = static_cast<int>(path.size()) - 1;
  if (leaf.Entry == 0) PropagateFirstKey(path, level);
  for (; level >= 0 && path[level].Page->Overflows(); --level) Split(path, level);
}

void TIndexTree::Delete(const uint8_t* key) {
  TPath path;
  if (!Descend(key, FLayout.KeySize(), path)) FStore.RaiseCorrupt();
  TLevel& leaf = path.back();
  if (leaf.Entry >= leaf.Page->Count() ||
      Compare(leaf.Page->Key(leaf.Entry), key, FLayout.KeySize()) != 0) {
    FStore.RaiseCorrupt();
  }
  leaf.Page->DeleteEntry(leaf.Entry);
  leaf.Page.Changed();
  if (Statistics()) {
    for (size_t l = 0; l + 1 < path.size(); ++l) {
      const int64_t count = path[l].Page->LowerCount(path[l].Entry);
      path[l].Page->SetLowerCount(path[l].Entry, CheckedCount(count - 1));
      path[l].Page.Changed();
    }
  }
  int level = static_cast<int>(path.size()) - 1;
  if (leaf.Page->Count() == 0) {
    RemoveEmptyPage(path, level);
  } else if (leaf.Entry == 0) {
    PropagateFirstKey(path, level);
  }
}

void TIndexTree::FreePages() {
  // Level by level from the root, each level along its links; a walk that
  // meets more pages than the file has loops.
  int32_t freed = 0;
  int32_t level = FStore.GetRootPageNumber(FIndexPos);
  while (level != 0) {
    int32_t next = 0;
    for (int32_t number = level; number != 0;) {
      if (++freed > FStore.NextEndingPage()) FStore.RaiseCorrupt();
      TPageRef page = FStore.GetPage(FIndexPos, number);
      if (page->Count() == 0 || page->FHeader.PageType > ptRootLeaf) FStore.RaiseCorrupt();
      if (number == level && !page->IsLeaf()) next = page->Number(0);
      number = page->FHeader.RightNumber;
      FStore.FreePage(page);
    }
    level = next;
  }
  FStore.SetRootPageNumber(FIndexPos, 0);
}

void TIndexTree::PropagateFirstKey(TPath& path, int level) {
  for (; level > 0; --level) {
    TLevel& parent = path[level - 1];
    const uint8_t* first = path[level].Page->Key(0);
    if (Compare(parent.Page->Key(parent.Entry), first, FLayout.KeySize()) == 0) return;
    parent.Page->SetKey(parent.Entry, first);
    parent.Page.Changed();
    if (parent.Entry != 0) return;
  }
}

void TIndexTree::SetParentKey(TPath& path, int level, int entry, const TPage& child) {
  TLevel& parent = path[level];
  parent.Page->SetKey(entry, child.Key(0));
  parent.Page.Changed();
  if (entry == 0) PropagateFirstKey(path, level);
}

void TIndexTree::Relink(int32_t neighbour, bool leftLink, int32_t replacement) {
  TPageRef page = FStore.GetPage(FIndexPos, neighbour);
  (leftLink ? page->FHeader.LeftNumber : page->FHeader.RightNumber) = replacement;
  page.Changed();
}

void TIndexTree::Split(TPath& path, int level) {
  TPageRef& old = path[level].Page;
  bool leaf = old->IsLeaf();
  bool wasRoot = old->IsRoot();
  bool statistics = Statistics();
  TPageRef page = FStore.TakePage(FIndexPos);
  page->FHeader.PageType = leaf ? ptLeaf : ptInternal;
  old->FHeader.PageType = page->FHeader.PageType;
  int n = old->Count();
  old->MoveEntries(n - n / 2, n / 2, *page, 0);
  page->FHeader.LeftNumber = old.Number();
  page->FHeader.RightNumber = old->FHeader.RightNumber;
  if (old->FHeader.RightNumber != 0) Relink(old->FHeader.RightNumber, true, page.Number());
  old->FHeader.RightNumber = page.Number();
  old.Changed();
  if (old->IsCompressed()) {
    if (old->Overflows()) {
      while (old->Overflows() && old->Count() > 1) old->MoveEntries(old->Count() - 1, 1, *page, 0);
    } else {
      while (page->Overflows() && page->Count() > 1) page->MoveEntries(0, 1, *old, old->Count());
    }
    if (old->Overflows() || page->Overflows()) FStore.RaiseCorrupt();
  }
  int32_t oldCount = statistics ? CheckedCount(old->TotalCount()) : 0;
  int32_t newCount = statistics ? CheckedCount(page->TotalCount()) : 0;
  if (wasRoot) {
    if (path.size() >= static_cast<size_t>(kMaxTreeDepth)) {
      RaiseTableError(CAIRN_TABLEFULL, FStore.TableName());
    }
    TPageRef root = FStore.TakePage(FIndexPos);
    root->FHeader.PageType = ptRootInternal;
    Insert(*root, 0, old->Key(0), old.Number(), oldCount);
    Insert(*root, 1, page->Key(0), page.Number(), newCount);
    FStore.SetRootPageNumber(FIndexPos, root.Number());
    return;
  }
  TLevel& parent = path[level - 1];
  if (statistics) parent.Page->SetLowerCount(parent.Entry, oldCount);
  Insert(*parent.Page, parent.Entry + 1, page->Key(0), page.Number(), newCount);
  parent.Page.Changed();
}

void TIndexTree::RemoveEmptyPage(TPath& path, int level) {
  TPageRef& page = path[level].Page;
  if (level == 0) {
    FStore.FreePage(page);
    FStore.SetRootPageNumber(FIndexPos, 0);
    return;
  }
  int32_t left = page->FHeader.LeftNumber;
  int32_t right = page->FHeader.RightNumber;
  if (left != 0) Relink(left, false, right);
  if (right != 0) Relink(right, true, left);
  FStore.FreePage(page);
  DeleteParentEntry(path, level - 1);
}

void TIndexTree::DeleteParentEntry(TPath& path, int level) {
  TLevel& current = path[level];
  current.Page->DeleteEntry(current.Entry);
  current.Page.Changed();
  if (current.Page->Count() == 0) {
    RemoveEmptyPage(path, level);
    return;
  }
  if (current.Entry == 0) PropagateFirstKey(path, level);
  if (level == 0) {
    CollapseRoot();
  } else if (current.Page->Count() < current.Page->InternalCapacity() / 2) {
    Rebalance(path, level);
  }
}

void TIndexTree::Rebalance(TPath& path, int level) {
  TLevel& current = path[level];
  TLevel& parent = path[level - 1];
  // An only child has no sibling under its parent and stays as it is.
  if (parent.Page->Count() < 2) return;
  bool useRight = parent.Entry == 0;
  int siblingEntry = useRight ? 1 : parent.Entry - 1;
  int32_t siblingNumber = parent.Page->Number(siblingEntry);
  TPage& page = *current.Page;
  if ((useRight ? page.FHeader.RightNumber : page.FHeader.LeftNumber) != siblingNumber) {
    FStore.RaiseCorrupt();
  }
  TPageRef sibling = FStore.GetPage(FIndexPos, siblingNumber);
  bool statistics = Statistics();
  int total = page.Count() + sibling->Count();
  if (total < page.InternalCapacity()) {
    // Merge the page into its sibling, which takes over the outer link.
    if (useRight) {
      page.MoveEntries(0, page.Count(), *sibling, 0);
      sibling->FHeader.LeftNumber = page.FHeader.LeftNumber;
      if (page.FHeader.LeftNumber != 0) Relink(page.FHeader.LeftNumber, false, siblingNumber);
    } else {
      page.MoveEntries(0, page.Count(), *sibling, sibling->Count());
      sibling->FHeader.RightNumber = page.FHeader.RightNumber;
      if (page.FHeader.RightNumber != 0) Relink(page.FHeader.RightNumber, true, siblingNumber);
    }
    sibling.Changed();
    if (statistics) parent.Page->SetLowerCount(siblingEntry, CheckedCount(sibling->TotalCount()));
    SetParentKey(path, level - 1, siblingEntry, *sibling);
    sibling.Release();
    FStore.FreePage(current.Page);
    DeleteParentEntry(path, level - 1);
    return;
  }
  // Redistribute: the page keeps half of both pages' entries.
  int moved = total / 2 - page.Count();
  if (useRight) {
    sibling->MoveEntries(0, moved, page, page.Count());
  } else {
    sibling->MoveEntries(sibling->Count() - moved, moved, page, 0);
  }
  sibling.Changed();
  current.Page.Changed();
  if (statistics) {
    parent.Page->SetLowerCount(parent.Entry, CheckedCount(page.TotalCount()));
    parent.Page->SetLowerCount(siblingEntry, CheckedCount(sibling->TotalCount()));
  }
  // The right page of the two starts with a new key.
  if (useRight) {
    SetParentKey(path, level - 1, siblingEntry, *sibling);
  } else {
    SetParentKey(path, level - 1, parent.Entry, page);
  }
}

void TIndexTree::CollapseRoot() {
  for (;;) {
    TPageRef root = FStore.GetPage(FIndexPos, FStore.GetRootPageNumber(FIndexPos));
    if (root->FHeader.PageType != ptRootInternal || root->Count() != 1) return;
    int32_t child = root->Number(0);
    FStore.FreePage(root);
    TPageRef page = FStore.GetPage(FIndexPos, child);
    page->FHeader.PageType = page->IsLeaf() ? ptRootLeaf : ptRootInternal;
    page.Changed();
    FStore.SetRootPageNumber(FIndexPos, child);
  }
}

}  // namespace cairn
