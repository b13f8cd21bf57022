// The 512-byte header of a blob file and the 18-byte header of each block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/md5.h"

namespace cairn {

constexpr size_t kBlobHeaderSize = 512;
constexpr size_t kBlockHeaderSize = 18;

struct TBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;  // in memory only: written as 0, cleared on read

  void Encode(uint8_t out[kBlobHeaderSize]) const;
  static TBlobHeader Decode(const uint8_t in[kBlobHeaderSize]);
};

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;    // first block of a chain only
  int32_t TotalLength = 0;  // first block of a chain only

  void Encode(uint8_t out[kBlockHeaderSize]) const;
  static TBlockHeader Decode(const uint8_t in[kBlockHeaderSize]);
};

}  // namespace cairn
