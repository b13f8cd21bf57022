#include "engine/foundation/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn {
namespace {

TEST(MD5Test, MatchesTheTestSuiteOfRfc1321) {
  struct TCase {
    const char* Text;
    const char* Hex;
  };
  const TCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const TCase& c : cases) {
    const std::string text = c.Text;
    EXPECT_EQ(MD5Digest(text).ToHex(), c.Hex) << '"' << text << '"';
    EXPECT_EQ(MD5Digest(text.data(), text.size()), MD5Digest(text)) << '"' << text << '"';
  }
}

TEST(MD5Test, WordsHoldTheBytesLeastSignificantFirst) {
  // d41d8cd9 8f00b204 e9800998 ecf8427e
  const TMD5Digest digest = MD5Digest("");
  EXPECT_EQ(digest.A, 0xd98c1dd4u);
  EXPECT_EQ(digest.B, 0x04b2008fu);
  EXPECT_EQ(digest.C, 0x980980e9u);
  EXPECT_EQ(digest.D, 0x7e42f8ecu);
  uint8_t bytes[16];
  digest.ToBytes(bytes);
  EXPECT_EQ(bytes[0], 0xd4);
  EXPECT_EQ(bytes[15], 0x7e);
  EXPECT_EQ(TMD5Digest::FromBytes(bytes), digest);
  EXPECT_NE(MD5Digest("a"), digest);
}

}  // namespace
}  // namespace cairn
