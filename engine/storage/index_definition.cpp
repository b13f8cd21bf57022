#include "engine/storage/index_definition.h"

#include "engine/storage/field_value.h"

#include <cstring>

namespace cairn {

void TIndexDefinition::Load(const uint8_t* b) {
  // An overlong length reads on, so that header checks see the overlong name.
  IndexName = LoadShortString(b + 0, kIndexDefinitionSize - 1);
  KeySize = LoadLE<uint16_t>(b + 61);
  KeyForeign = b[63] != 0;
  KeyForeignRule = b[64];
  KeyForeignTable = LoadShortString(b + 65, 60);
  KeyDescending = b[126] != 0;
  KeyCaseInsensitive = b[127] != 0;
  KeyUnique = b[128] != 0;
  KeyCompressionType = b[129];
  KeyFieldCount = b[130];
  for (int k = 0; k < kMaxKeyFields; ++k) {
    KeyDescendingFields[k] = b[131 + k] != 0;
    KeyFields[k] = LoadLE<uint16_t>(b + 259 + 2 * k);
  }
  NoKeyStatistics = b[515] != 0;
  IndexChanged = false;
  RemoveIndex = false;
}

void TIndexDefinition::Store(uint8_t* b) const {
  std::memset(b, 0, kIndexDefinitionSize);
  StoreShortString(b + 0, kMaxIndexNameLength, IndexName);
  StoreLE<uint16_t>(b + 61, KeySize);
  b[63] = KeyForeign ? 1 : 0;
  b[64] = KeyForeignRule;
  StoreShortString(b + 65, 60, KeyForeignTable);
  b[126] = KeyDescending ? 1 : 0;
  b[127] = KeyCaseInsensitive ? 1 : 0;
  b[128] = KeyUnique ? 1 : 0;
  b[129] = KeyCompressionType;
  b[130] = KeyFieldCount;
  for (int k = 0; k < kMaxKeyFields; ++k) {
    b[131 + k] = KeyDescendingFields[k] ? 1 : 0;
    StoreLE<uint16_t>(b + 259 + 2 * k, KeyFields[k]);
  }
  b[515] = NoKeyStatistics ? 1 : 0;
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

void TIndexHeader::Load(const uint8_t* b) {
  UpdateStamp = LoadLE<int32_t>(b + 0);
  VersionNum = b[8];
  FileSignature = TMD5Digest::FromBytes(b + 9);
  NextFreePage = LoadLE<int32_t>(b + 25);
  NextEndingPage = LoadLE<int32_t>(b + 29);
  IndexCount = b[33];
  for (int i = 0; i < kIndexPositions; ++i) {
    RootPages[i] = LoadLE<int32_t>(b + 34 + 4 * i);
    DataRootPages[i] = LoadLE<int32_t>(b + 162 + 4 * i);
  }
  IsDirty = false;
}

}  // namespace cairn
