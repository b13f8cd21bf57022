// The stored records of the index file: the layout of its 512-byte header
// and the 768-byte index definitions with their codec.
//
// Integers are stored least significant byte first; names are length-prefixed
// short strings in fixed slots. Load and Store convert between the bytes and
// the in-memory fields; Store writes the reserved areas as zero, so a record
// that is loaded and stored again keeps every meaningful byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/header_image.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

constexpr int kIndexHeaderSize = static_cast<int>(kFileHeaderSize);
constexpr int kIndexDefinitionSize = 768;
constexpr int kIndexPositions = 32;
constexpr int kMaxSecondaryIndexes = 30;
constexpr int kFullTextIndexPos = 31;
constexpr int kIndexDefinitionsSize = kIndexPositions * kIndexDefinitionSize;   // 24576
constexpr int kIndexFileHeaderSize = kIndexHeaderSize + kIndexDefinitionsSize;  // 25088
constexpr int kMaxKeyFields = 128;
constexpr int kMaxIndexNameLength = 60;
constexpr int kMaxKeyDataSize = 4106;
constexpr int kMinIndexPageSize = 1024;
constexpr int kMaxIndexPageSize = 16384;
constexpr int kPageHeaderSize = 13;
constexpr int kMaxTreeDepth = 64;

constexpr const char* kFullTextIndexName = "Sys Text";
constexpr uint16_t kFullTextKeySize = 68;

enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

struct TIndexDefinition {
  std::string IndexName;  // at most 60 bytes; empty for the primary index
  uint16_t KeySize = 0;   // includes the 4-byte RecordID suffix of a non-unique index
  bool KeyForeign = false;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  bool KeyDescending = false;  // informational: set when any key field is descending
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  std::array<bool, kMaxKeyFields> KeyDescendingFields{};
  std::array<uint16_t, kMaxKeyFields> KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;  // memory only, stored as 0
  bool RemoveIndex = false;   // memory only, stored as 0

  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;

  // The definition of a table without primary-index fields: unique on the
  // record identifier, KeySize 5.
  static TIndexDefinition AutoPrimary();
  // The full-text definition of slot 31 without key fields: "Sys Text",
  // KeySize 68, icFull, no key statistics.
  static TIndexDefinition FullText();
  bool IsAutoPrimary() const { return KeyFields[0] == kRecordIDFieldNum; }
};

// Offsets of the index header's own fields, after the prefix that every
// table file shares (THeaderImage, whose free and next-ending numbers are
// NextFreePage and NextEndingPage): the secondary index count, then the root
// page and the data root page of each of the 32 positions.
enum : size_t {
  kIhIndexCount = 33,
  kIhRootPages = 34,
  kIhDataRootPages = kIhRootPages + 4 * kIndexPositions,  // 162
};

}  // namespace cairn
