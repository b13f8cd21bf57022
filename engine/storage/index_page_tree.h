// The B+-tree of one index position over the pages of an index file.
//
// Leaves hold one entry per record in key order with the record's number;
// an internal entry holds the first key of its child, the child's page number
// and, unless the index keeps no key statistics, the number of leaf entries
// under it. All pages of a level are linked left to right; the depth is the
// same for every leaf and at most 64.
//
// Insertion splits overflowing pages; deletion frees emptied pages (leaves are
// never merged) and merges or redistributes under-full internal pages with a
// sibling under the same parent. After every change each parent key equals
// the first key of its child. Structural inconsistencies raise 8965.
//
// Reading walks (the searches and steps below) pin one path of pages at a
// time and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/index_page_store.h"
#include "engine/storage/key.h"

namespace cairn {

class TIndexTree {
 public:
  // The tree of an index position, with the key layout its definition in
  // the store gives over the table's fields (the full-text layout at
  // position 31): no caller can pair a layout with another index.
  TIndexTree(TIndexPageStore& store, int indexPos, const TFieldDefinitions& fields,
             int32_t localeId, const TLocaleCharMap& charMap);

  // Inserts a key with its record number. An equal key already present is a
  // key violation and changes nothing.
  void Insert(const uint8_t* key, int32_t recordNumber);
  // 9729 naming the table and the index ("Primary" for position 0).
  [[noreturn]] void RaiseKeyViolation() const;
  // Deletes the entry of a key; a key that is not present raises 8965.
  void Delete(const uint8_t* key);
  // Puts every page of the tree on the free chain; the tree is then empty.
  void FreePages();

  struct TSearchResult {
    bool Found = false;      // an entry equal over the searched length exists
    int32_t PageNumber = 0;  // leaf holding the first entry not below the key; 0 if none
    int Entry = 0;           // its position on that leaf
    int32_t RecordNumber = 0;
    int32_t Position = 0;  // leaf entries before it (with key statistics)
  };
  // Finds the first entry that is not below key over its first length bytes.
  TSearchResult Find(const uint8_t* key, int length);

  // One leaf entry as the walks below find it. Position counts the entries
  // before it in the whole index, kept only with key statistics (0 without).
  struct TEntry {
    int32_t PageNumber = 0;  // 0: no entry
    int Entry = 0;
    int32_t RecordNumber = 0;
    int32_t Position = 0;
  };

  // Each walk copies the key of the entry it lands on into entryKey
  // (KeySize bytes) and returns whether there is such an entry. When there
  // is none, `at` is cleared and at.Position is the number of entries (the
  // place just past the last one; with key statistics).
  //
  // The first and the last entry.
  bool First(TEntry& at, uint8_t* entryKey);
  bool Last(TEntry& at, uint8_t* entryKey);
  // The first entry not below key over its first length bytes, or, with
  // after, the first entry above it.
  bool Seek(const uint8_t* key, int length, bool after, TEntry& at, uint8_t* entryKey);
  // The entry with `position` entries before it (key statistics only; 8965
  // without).
  bool SeekPosition(int32_t position, TEntry& at, uint8_t* entryKey);
  // From an entry found by a walk, with nothing changed in the tree since,
  // to the next (forward) or previous one. At the end `at` stays as it was.
  // A neighbour leaf whose first key is not beyond this leaf's in the
  // direction is 8965, so that every walk of steps ends.
  bool Step(TEntry& at, bool forward, uint8_t* entryKey);
  // The number of entries (key statistics only; 8965 without).
  int32_t Count();
  // How many entries from `at` on in the direction, on its leaf, point to
  // consecutive record numbers (at least 1, at most `most`).
  int ConsecutiveRecords(const TEntry& at, bool forward, int most);

  int IndexPos() const { return FIndexPos; }
  const TKeyLayout& Layout() const { return FLayout; }

  // What the structural check reports besides its findings.
  class TCheckVisitor {
   public:
    virtual ~TCheckVisitor() = default;
    // One line of text per problem found.
    virtual void Problem(const std::string& text) = 0;
    // Every page of the tree, once, when the check reaches it.
    virtual void Page(int32_t number) = 0;
    // Every leaf entry, in the order of the leaf level.
    virtual void Entry(const uint8_t* key, int32_t recordNumber) = 0;
  };
  // The read-only check of the tree's shape (index_page_tree_check.cpp).
  // From the root down, every page must be a tree page of this index with
  // entries and keys of its size, marked as the root exactly at the top;
  // each parent entry's key is the first key of its child and, with key
  // statistics, its count the number of leaf entries under the child; all
  // leaves lie at one depth; the leaf entries ascend strictly by the
  // index's comparison; and the pages of every level are linked left to
  // right in that order, 0 at both ends. A page is asked for only when its
  // number names a page of the file and the walk has not met it before, so
  // a damaged link can neither change the file nor make the walk loop;
  // below a page that is not sound nothing is looked at. Nothing is
  // changed and nothing is raised for what the pages hold.
  void Check(TCheckVisitor& visitor);

 private:
  class TChecker;
  struct TLevel {
    TPageRef Page;
    int Entry = 0;  // chosen child entry; on the leaf, the key's position
  };
  // The pages from the root down to a leaf, pinned while the path lives.
  class TPath {
   public:
    void clear() {
      while (FSize > 0) FLevels[--FSize] = TLevel{};
    }
    void push_back(TLevel level) { FLevels[FSize++] = std::move(level); }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    TLevel& back() { return FLevels[FSize - 1]; }
    TLevel& operator[](size_t i) { return FLevels[i]; }

   private:
    std::array<TLevel, kMaxTreeDepth> FLevels;
    size_t FSize = 0;
  };

  bool Statistics() const { return !FStore.GetIndexDefinition(FIndexPos).NoKeyStatistics; }
  int Compare(const uint8_t* entryKey, const uint8_t* key, int length) const {
    return FLayout.Compare(entryKey, key, length);
  }
  // Binary search: the number of entries lower than key (with after: not
  // above it).
  int LowerBound(const TPage& page, const uint8_t* key, int length, bool after = false) const;
  // Walks from the root to the leaf for key (with after, the leaf for the
  // first entry above it); false for an empty tree.
  bool Descend(const uint8_t* key, int length, TPath& path, bool after = false);
  // Walks from the root to a leaf, taking on each page the entry that
  // choose(page) gives (on a leaf, a place 0 ... Count); false for an empty
  // tree.
  template <class F>
  bool DescendBy(F&& choose, TPath& path);
  // The page of a path step, checked to belong to this tree's level.
  TPageRef TreePage(int32_t number, bool root);
  // Turns the end of a descent into an entry (moving on to the right
  // neighbour when the place is past the end of its leaf).
  bool Land(TPath& path, TEntry& at, uint8_t* entryKey);
  // The entries before the chosen one on the internal pages of a path.
  int64_t PathPosition(TPath& path) const;
  // A count or place computed from the counts a page holds: 8965 unless it
  // is 0 or more and leaves room for the place after it.
  int32_t CheckedCount(int64_t count) const;
  // Sets each parent key to the first key of its page, from level upward,
  // while the entry concerned is the first of its page.
  void PropagateFirstKey(TPath& path, int level);
  void SetParentKey(TPath& path, int level, int entry, const TPage& child);
  void Split(TPath& path, int level);
  void RemoveEmptyPage(TPath& path, int level);
  void DeleteParentEntry(TPath& path, int level);
  void Rebalance(TPath& path, int level);
  void CollapseRoot();
  // Points the neighbour at number back to replacement on the given side.
  void Relink(int32_t neighbour, bool leftLink, int32_t replacement);
  void Insert(TPage& page, int at, const uint8_t* key, int32_t number, int32_t count);

  TIndexPageStore& FStore;
  int FIndexPos;
  TKeyLayout FLayout;
  std::vector<uint8_t> FFoundKey;  // Find's landing key
};

}  // namespace cairn
