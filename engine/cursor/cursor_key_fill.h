// The lowest and highest keys of an index order that begin with given
// bytes: what a partial search and the two ends of a range fill a key with
// after the part the caller gave.
#pragma once

#include <cstdint>

#include "engine/storage/key.h"

namespace cairn {

class TKeyFill {
 public:
  // rank: the collation rank of the table's locale (CollationRank).
  explicit TKeyFill(const TCollationRank& rank);

  // Fills key (layout.KeySize() bytes) from byte `from` to its end with the
  // lowest (or, with highest, the highest) values of the index order: per
  // key field its indicator and non-string values with 0 (255), string
  // values with the character that sorts first (last) under the collation,
  // a descending field the other way round, the RecordID suffix with 0
  // (255). Of a full-text key the word with the first (last) character and
  // the RecordID with 0 (255).
  void Fill(const TKeyLayout& layout, uint8_t* key, int from, bool highest) const;

  // The bytes of the first field_count key fields (indicator and key length
  // each).
  static int PrefixLength(const TKeyLayout& layout, int fieldCount);

 private:
  uint8_t FLowChar = 0;
  uint8_t FHighChar = 255;
};

}  // namespace cairn
