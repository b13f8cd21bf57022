#include "engine/storage/index_definition.h"

#include <algorithm>
#include <cstring>

namespace cairn {

namespace {

// A short string[N] slot: one length byte, then up to N bytes. A stored length
// above N is read as N, so a damaged slot never reads past its end.
std::string LoadShortString(const uint8_t* p, size_t capacity) {
  size_t n = std::min<size_t>(p[0], capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

void StoreShortString(uint8_t* p, size_t capacity, const std::string& s) {
  size_t n = std::min(s.size(), capacity);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}

}  // namespace

void TIndexDefinition::Load(const uint8_t* b) {
  IndexName = LoadShortString(b + 0, kMaxIndexNameLength);
  KeySize = LoadU16(b + 61);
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
    KeyFields[k] = LoadU16(b + 259 + 2 * k);
  }
  NoKeyStatistics = b[515] != 0;
  IndexChanged = false;
  RemoveIndex = false;
}

void TIndexDefinition::Store(uint8_t* b) const {
  std::memset(b, 0, kIndexDefinitionSize);
  StoreShortString(b + 0, kMaxIndexNameLength, IndexName);
  StoreU16(b + 61, KeySize);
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
    StoreU16(b + 259 + 2 * k, KeyFields[k]);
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
  UpdateStamp = LoadI32(b + 0);
  VersionNum = b[8];
  FileSignature = TMD5Digest::FromBytes(b + 9);
  NextFreePage = LoadI32(b + 25);
  NextEndingPage = LoadI32(b + 29);
  IndexCount = b[33];
  for (int i = 0; i < kIndexPositions; ++i) {
    RootPages[i] = LoadI32(b + 34 + 4 * i);
    DataRootPages[i] = LoadI32(b + 162 + 4 * i);
  }
  IsDirty = false;
}

void TIndexHeader::Store(uint8_t* b) const {
  std::memset(b, 0, kIndexHeaderSize);
  StoreI32(b + 0, UpdateStamp);
  b[8] = VersionNum;
  FileSignature.ToBytes(b + 9);
  StoreI32(b + 25, NextFreePage);
  StoreI32(b + 29, NextEndingPage);
  b[33] = IndexCount;
  for (int i = 0; i < kIndexPositions; ++i) {
    StoreI32(b + 34 + 4 * i, RootPages[i]);
    StoreI32(b + 162 + 4 * i, DataRootPages[i]);
  }
}

}  // namespace cairn
