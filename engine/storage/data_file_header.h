// The 512-byte header of a data file, stored in clear even for an encrypted
// table: the prefix every table file shares (THeaderImage) and the fields
// of the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/header_image.h"
#include "engine/foundation/md5.h"

namespace cairn {

constexpr size_t kDataHeaderSize = kFileHeaderSize;

// Offsets of the data header's own fields, after the prefix (whose free and
// next-ending numbers are NextFreeRecord and NextEndingRecord).
enum : size_t {
  kDhLastRecordID = 33,
  kDhLastAutoIncID = 37,
  kDhRecordCount = 41,
  kDhRecordLength = 45,
  kDhFieldCount = 47,
  kDhBlobFieldCount = 49,
  kDhBlobBlockSize = 51,
  kDhLastBlobSignature = 55,
  kDhIndexPageSize = 59,
  kDhLastUpdated = 63,
  kDhDescription = 71,
  kDhEncrypted = 172,
  kDhDigest = 173,
  kDhLocaleID = 189,
  kDhUserMajorVersion = 193,
  kDhUserMinorVersion = 195,
  kDhIsDirty = 197
};
constexpr size_t kTableDescriptionLength = 100;

// The whole header decoded, for the checks and repairs that reason about
// all of its fields at once.
struct TDataHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;  // as stored: the floating date-time minus 693594
  std::string Description;
  bool Encrypted = false;
  TMD5Digest Digest;
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;  // in memory only: written as 0, cleared on read

  void Encode(uint8_t out[kDataHeaderSize]) const;
  static TDataHeader Decode(const uint8_t in[kDataHeaderSize]);
};

}  // namespace cairn
