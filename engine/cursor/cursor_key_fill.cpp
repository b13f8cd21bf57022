#include "engine/cursor/cursor_key_fill.h"

#include <algorithm>

namespace cairn {

namespace {

// The full-text key: 1, the field number in two bytes, the word, the
// RecordID (key.h).
constexpr int kTextWordStart = 3;
constexpr int kTextRecordIdStart = 64;

void FillBytes(uint8_t* key, int begin, int end, uint8_t value) {
  if (begin < end) std::fill(key + begin, key + end, value);
}

}  // namespace

TKeyFill::TKeyFill(const TCollationRank& rank) {
  for (int c = 0; c < 256; ++c) {
    if (rank[c] < rank[FLowChar]) FLowChar = static_cast<uint8_t>(c);
    if (rank[c] > rank[FHighChar]) FHighChar = static_cast<uint8_t>(c);
  }
}

int TKeyFill::PrefixLength(const TKeyLayout& layout, int fieldCount) {
  int length = 0;
  const auto& fields = layout.Fields();
  for (int i = 0; i < fieldCount && i < static_cast<int>(fields.size()); ++i)
    length += fields[i].KeyLength() + 1;
  return length;
}

void TKeyFill::Fill(const TKeyLayout& layout, uint8_t* key, int from, bool highest) const {
  const int size = layout.KeySize();
  const uint8_t edge = highest ? 255 : 0;
  if (layout.IsFullText()) {
    FillBytes(key, from, std::min(size, kTextWordStart), edge);
    FillBytes(key, std::max(from, kTextWordStart), kTextRecordIdStart,
              highest ? FHighChar : FLowChar);
    FillBytes(key, std::max(from, kTextRecordIdStart), size, edge);
    return;
  }
  int offset = 0;
  for (const TKeyField& field : layout.Fields()) {
    const int end = offset + field.KeyLength() + 1;
    const bool high = highest != field.Descending;
    // The indicator byte, then the value.
    FillBytes(key, std::max(from, offset), std::min(end, offset + 1), high ? 255 : 0);
    const uint8_t value =
        field.DataType == dtString ? (high ? FHighChar : FLowChar) : (high ? 255 : 0);
    FillBytes(key, std::max(from, offset + 1), end, value);
    offset = end;
  }
  FillBytes(key, std::max(from, offset), size, edge);
}

}  // namespace cairn
