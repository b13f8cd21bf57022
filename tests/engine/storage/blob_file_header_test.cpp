#include "engine/storage/blob_file_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace cairn {
namespace {

TEST(BlockHeaderTest, EncodesTheStoredLayoutByteForByte) {
  TBlockHeader b{-1, 0x0A0B0C0D, 494, 7, 100000};
  uint8_t block[18];
  b.Encode(block);
  const uint8_t expected[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0xEE,
                                0x01, 7,    0,    0,    0,    0xA0, 0x86, 0x01, 0};
  EXPECT_EQ(std::vector<uint8_t>(block, block + 18), std::vector<uint8_t>(expected, expected + 18));
  TBlockHeader c = TBlockHeader::Decode(block);
  EXPECT_EQ(c.PrevNumber, -1);
  EXPECT_EQ(c.NextNumber, 0x0A0B0C0D);
  EXPECT_EQ(c.Length, 494);
  EXPECT_EQ(c.Signature, 7);
  EXPECT_EQ(c.TotalLength, 100000);
}

}  // namespace
}  // namespace cairn
