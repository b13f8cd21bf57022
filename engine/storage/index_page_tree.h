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
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/index_page_store.h"
#include "engine/storage/key.h"

namespace cairn {

class TIndexTree {
 public:
  TIndexTree(TIndexPageStore& store, int indexPos, TKeyLayout layout);

  // Inserts a key with its record number. An equal key already present is a
  // key violation (9729) and changes nothing.
  void Insert(const uint8_t* key, int32_t recordNumber);
  // Deletes the entry of a key; a key that is not present raises 8965.
  void Delete(const uint8_t* key);

  struct TSearchResult {
    bool Found = false;      // an entry equal over the searched length exists
    int32_t PageNumber = 0;  // leaf holding the first entry not below the key; 0 if none
    int Entry = 0;           // its position on that leaf
    int32_t RecordNumber = 0;
    int32_t Position = 0;  // leaf entries before it (with key statistics)
  };
  // Finds the first entry that is not below key over its first length bytes.
  TSearchResult Find(const uint8_t* key, int length);

  int IndexPos() const { return FIndexPos; }

 private:
  struct TLevel {
    TPageRef Page;
    int Entry = 0;  // chosen child entry; on the leaf, the key's position
  };
  using TPath = std::vector<TLevel>;

  bool Statistics() const { return !FStore.GetIndexDefinition(FIndexPos).NoKeyStatistics; }
  int Compare(const uint8_t* entryKey, const uint8_t* key, int length) const {
    return FLayout.Compare(entryKey, key, length);
  }
  // Binary search: the number of entries lower than key.
  int LowerBound(const TPage& page, const uint8_t* key, int length) const;
  // Walks from the root to the leaf for key; false for an empty tree.
  bool Descend(const uint8_t* key, int length, TPath& path);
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
};

}  // namespace cairn
