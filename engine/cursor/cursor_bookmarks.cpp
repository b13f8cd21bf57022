// Bookmarks: a place in one order, kept by the caller and gone back to.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"

namespace cairn {

namespace {

int Sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

void TDataCursor::GetBookmark(uint8_t* bookmark) const {
  StoreLE<int32_t>(bookmark, FIndexPos);
  const bool none = FBOF && FEOF;
  if (IndexOrder()) {
    if (none || FAt.RecordNumber == 0) {
      std::memset(bookmark + 4, 0, KeySize());
    } else {
      std::memcpy(bookmark + 4, FAt.Key.data(), KeySize());
    }
  } else {
    StoreLE<int32_t>(bookmark + 4, none ? 0 : FCurRecordNumber);
  }
}

void TDataCursor::ClearBookmark(uint8_t* bookmark) const {
  std::memset(bookmark, 0, BookmarkSize());
}

bool TDataCursor::BookmarkFits(std::span<const uint8_t> bookmark) const {
  return bookmark.size() == BookmarkSize() && LoadLE<int32_t>(bookmark.data()) == FIndexPos;
}

bool TDataCursor::OnBookmark(std::span<const uint8_t> bookmark) const {
  if (FBOF || FEOF) return false;
  if (!IndexOrder()) return FCurRecordNumber == LoadLE<int32_t>(bookmark.data() + 4);
  return FAt.RecordNumber != 0 &&
         KeyLayout().Compare(FAt.Key.data(), bookmark.data() + 4, KeySize()) == 0;
}

bool TDataCursor::MoveToBookmark(std::span<const uint8_t> bookmark, bool nearSet) {
  // A bookmark of another order names no place in this one.
  if (!BookmarkFits(bookmark)) return nearSet;
  bool landed;
  if (IndexOrder()) {
    landed = SeekScratch(bookmark.data() + 4);
    if (landed) TakeScratch();
  } else {
    landed = MoveToRecord(LoadLE<int32_t>(bookmark.data() + 4));
  }
  if (landed) {
    FBOF = FEOF = false;
  } else if (MoveLast()) {
    FBOF = false;
    FEOF = true;
  } else {
    SetEmptyPosition();
  }
  return nearSet || OnBookmark(bookmark);
}

bool TDataCursor::SetToBookmark(std::span<const uint8_t> bookmark, bool nearSet,
                                bool suppressChangeDetection) {
  return Reading([&] { return MoveToBookmark(bookmark, nearSet); }, !suppressChangeDetection);
}

int TDataCursor::CompareBookmarks(std::span<const uint8_t> first,
                                  std::span<const uint8_t> second) const {
  if (first.size() < 4 || second.size() < 4 || first.size() != second.size())
    return Sign(static_cast<int>(first.size()) - static_cast<int>(second.size()));
  const int32_t tag = LoadLE<int32_t>(first.data());
  const int32_t otherTag = LoadLE<int32_t>(second.data());
  if (tag != otherTag) return tag < otherTag ? -1 : 1;
  if (tag == kPhysicalOrder && first.size() == 8) {
    const int32_t a = LoadLE<int32_t>(first.data() + 4);
    const int32_t b = LoadLE<int32_t>(second.data() + 4);
    return (a > b) - (a < b);
  }
  const size_t payload = first.size() - 4;
  const bool index =
      tag >= 0 && tag < kIndexPositions && (tag <= IndexCount() || tag == kFullTextIndexPos);
  if (index && FDataTable->KeyLayout(tag).KeySize() == payload)
    return Sign(FDataTable->KeyLayout(tag).Compare(first.data() + 4, second.data() + 4,
                                                   static_cast<int>(payload)));
  return Sign(std::memcmp(first.data() + 4, second.data() + 4, payload));
}

}  // namespace cairn
