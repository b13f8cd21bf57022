// The layout of a blob file: its 512-byte header, which is the prefix every
// table file shares (THeaderImage, whose free and next-ending numbers are
// NextFreeBlock and NextEndingBlock) and the dirty byte, and the 18-byte
// header of each block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/header_image.h"

namespace cairn {

constexpr size_t kBlobHeaderSize = kFileHeaderSize;
constexpr size_t kBlockHeaderSize = 18;

// Offsets of the blob header's own fields, after the prefix.
enum : size_t { kBhIsDirty = 33 };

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
