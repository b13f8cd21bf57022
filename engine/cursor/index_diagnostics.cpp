#include "engine/cursor/index_diagnostics.h"

#include <functional>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/index_page.h"

namespace cairn {

namespace {

// The index position checked, 9985 for one that names no index.
void CheckIndexPos(TDataCursor& cursor, int indexPos) {
  if ((indexPos >= 0 && indexPos <= cursor.IndexCount()) || indexPos == kFullTextIndexPos) return;
  TErrorItems items;
  items.TableName = cursor.ProperTableName();
  items.FieldName = std::to_string(indexPos);
  RaiseError(CAIRN_OUTOFRANGE, items);
}

// Walks the index's pages under the table read lock.
void WalkPages(TDataCursor& cursor, int indexPos,
               const std::function<void(const TPage& page, int level)>& visit) {
  CheckIndexPos(cursor, indexPos);
  cursor.ReadLockTable();
  try {
    cursor.DataTable().WalkIndexPages(indexPos, visit);
  } catch (...) {
    cursor.ReadUnlockTable();
    throw;
  }
  cursor.ReadUnlockTable();
}

// The bytes the entries of a page use.
int64_t UsedBytes(const TPage& page) {
  if (page.IsCompressed()) return page.FHeader.CompressedSize;
  return int64_t{page.Count()} * (page.FKeySize + (page.IsLeaf() ? 4 : 8));
}

struct TSpace {
  int32_t InternalCount = 0;
  int64_t InternalSpace = 0;
  int32_t ExternalCount = 0;
  int64_t ExternalSpace = 0;
  int32_t KeyCount = 0;
};

TSpace Space(TDataCursor& cursor, int indexPos, bool unused) {
  TSpace space;
  WalkPages(cursor, indexPos, [&](const TPage& page, int) {
    const int64_t bytes = unused ? page.BodySize() - UsedBytes(page) : UsedBytes(page);
    if (page.IsLeaf()) {
      ++space.ExternalCount;
      space.ExternalSpace += bytes;
      space.KeyCount += page.Count();
    } else {
      ++space.InternalCount;
      space.InternalSpace += bytes;
    }
  });
  return space;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

const char* KindOf(const TPage& page) {
  switch (page.FHeader.PageType) {
    case ptRootInternal:
      return "root internal";
    case ptInternal:
      return "internal";
    case ptLeaf:
      return "leaf";
    case ptRootLeaf:
      return "root leaf";
    default:
      return "other";
  }
}

}  // namespace

std::string DumpIndex(TDataCursor& cursor, int indexPosToDump) {
  CheckIndexPos(cursor, indexPosToDump);
  const TIndexDefinition& index = cursor.GetIndexDefinition(indexPosToDump);
  std::string text = "Index " + std::to_string(indexPosToDump) + " '" +
                     (indexPosToDump == 0 ? std::string("Primary") : index.IndexName) +
                     "': key size " + std::to_string(index.KeySize) + ", " +
                     std::to_string(index.KeyFieldCount) + " key field(s)" +
                     (index.KeyUnique ? ", unique" : "") +
                     (index.KeyCaseInsensitive ? ", case-insensitive" : "") + "\n";
  WalkPages(cursor, indexPosToDump, [&](const TPage& page, int level) {
    text += "Level " + std::to_string(level) + " page " + std::to_string(page.FNumber) + " (" +
            KindOf(page) + "), " + std::to_string(page.Count()) + " key(s), left " +
            std::to_string(page.FHeader.LeftNumber) + ", right " +
            std::to_string(page.FHeader.RightNumber) + "\n";
    for (int i = 0; i < page.Count(); ++i) {
      text += "  " + Hex(page.Key(i), page.FKeySize);
      if (page.IsLeaf()) {
        text += " -> record " + std::to_string(page.Number(i)) + "\n";
      } else {
        text += " -> page " + std::to_string(page.Number(i));
        if (!page.FNoKeyStatistics) text += ", " + std::to_string(page.LowerCount(i)) + " key(s)";
        text += "\n";
      }
    }
  });
  return text;
}

void GetIndexSpaceStats(TDataCursor& cursor, int indexPosToCheck, int32_t& internalCount,
                        int64_t& internalSpace, int32_t& externalCount, int64_t& externalSpace,
                        int32_t& keyCount) {
  const TSpace space = Space(cursor, indexPosToCheck, false);
  internalCount = space.InternalCount;
  internalSpace = space.InternalSpace;
  externalCount = space.ExternalCount;
  externalSpace = space.ExternalSpace;
  keyCount = space.KeyCount;
}

void GetIndexFreeSpaceStats(TDataCursor& cursor, int indexPosToCheck, int32_t& internalCount,
                            int64_t& internalSpace, int32_t& externalCount,
                            int64_t& externalSpace) {
  const TSpace space = Space(cursor, indexPosToCheck, true);
  internalCount = space.InternalCount;
  internalSpace = space.InternalSpace;
  externalCount = space.ExternalCount;
  externalSpace = space.ExternalSpace;
}

}  // namespace cairn
