#include "engine/storage/index_definition.h"

#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {
namespace {

// Offsets inside the 768 bytes of a definition.
enum : size_t {
  kOffIndexName = 0,
  kOffKeySize = 61,
  kOffKeyForeign = 63,
  kOffKeyForeignRule = 64,
  kOffKeyForeignTable = 65,
  kOffKeyDescending = 126,
  kOffKeyCaseInsensitive = 127,
  kOffKeyUnique = 128,
  kOffKeyCompressionType = 129,
  kOffKeyFieldCount = 130,
  kOffKeyDescendingFields = 131,  // one byte per key field
  kOffKeyFields = 259,            // one uint16 per key field
  kOffNoKeyStatistics = 515
};
constexpr size_t kForeignTableLength = 60;

}  // namespace

void TIndexDefinition::Load(const uint8_t* b) {
  // An overlong length reads on, so that header checks see the overlong name.
  IndexName = LoadShortString(b + kOffIndexName, kIndexDefinitionSize - 1);
  KeySize = LoadLE<uint16_t>(b + kOffKeySize);
  KeyForeign = b[kOffKeyForeign] != 0;
  KeyForeignRule = b[kOffKeyForeignRule];
  KeyForeignTable = LoadShortString(b + kOffKeyForeignTable, kForeignTableLength);
  KeyDescending = b[kOffKeyDescending] != 0;
  KeyCaseInsensitive = b[kOffKeyCaseInsensitive] != 0;
  KeyUnique = b[kOffKeyUnique] != 0;
  KeyCompressionType = b[kOffKeyCompressionType];
  KeyFieldCount = b[kOffKeyFieldCount];
  for (int k = 0; k < kMaxKeyFields; ++k) {
    KeyDescendingFields[k] = b[kOffKeyDescendingFields + k] != 0;
    KeyFields[k] = LoadLE<uint16_t>(b + kOffKeyFields + 2 * k);
  }
  NoKeyStatistics = b[kOffNoKeyStatistics] != 0;
  IndexChanged = false;
  RemoveIndex = false;
}

void TIndexDefinition::Store(uint8_t* b) const {
  std::memset(b, 0, kIndexDefinitionSize);
  StoreShortString(b + kOffIndexName, kMaxIndexNameLength, IndexName);
  StoreLE<uint16_t>(b + kOffKeySize, KeySize);
  b[kOffKeyForeign] = KeyForeign ? 1 : 0;
  b[kOffKeyForeignRule] = KeyForeignRule;
  StoreShortString(b + kOffKeyForeignTable, kForeignTableLength, KeyForeignTable);
  b[kOffKeyDescending] = KeyDescending ? 1 : 0;
  b[kOffKeyCaseInsensitive] = KeyCaseInsensitive ? 1 : 0;
  b[kOffKeyUnique] = KeyUnique ? 1 : 0;
  b[kOffKeyCompressionType] = KeyCompressionType;
  b[kOffKeyFieldCount] = KeyFieldCount;
  for (int k = 0; k < kMaxKeyFields; ++k) {
    b[kOffKeyDescendingFields + k] = KeyDescendingFields[k] ? 1 : 0;
    StoreLE<uint16_t>(b + kOffKeyFields + 2 * k, KeyFields[k]);
  }
  b[kOffNoKeyStatistics] = NoKeyStatistics ? 1 : 0;
}

TIndexDefinition TIndexDefinition::AutoPrimary() {
  TIndexDefinition d;
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = kRecordIDFieldNum;
  d.KeySize = 5;
  return d;
}

TIndexDefinition TIndexDefinition::FullText() {
  TIndexDefinition d;
  d.IndexName = kFullTextIndexName;
  d.KeySize = kFullTextKeySize;
  d.KeyCompressionType = icFull;
  d.NoKeyStatistics = true;
  return d;
}

}  // namespace cairn
