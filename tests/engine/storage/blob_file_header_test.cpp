#include "engine/storage/blob_file_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace cairn {
namespace {

TEST(BlobHeaderTest, EncodesTheStoredLayoutByteForByte) {
  TBlobHeader h;
  h.UpdateStamp = 0x01020304;
  h.VersionNum = 6;
  h.FileSignature = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  h.NextFreeBlock = 0;
  h.NextEndingBlock = 0x0104;
  h.IsDirty = true;
  std::vector<uint8_t> e(512, 0);
  e[0] = 4, e[1] = 3, e[2] = 2, e[3] = 1, e[8] = 6;
  for (int i = 0; i < 16; ++i) e[9 + i] = static_cast<uint8_t>(i);
  e[29] = 4, e[30] = 1;
  std::vector<uint8_t> out(512, 0xEE);
  h.Encode(out.data());
  EXPECT_EQ(out, e);
  e[33] = 1;
  TBlobHeader back = TBlobHeader::Decode(e.data());
  EXPECT_FALSE(back.IsDirty);
  EXPECT_EQ(back.NextEndingBlock, 0x0104);
  EXPECT_EQ(back.FileSignature, h.FileSignature);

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
