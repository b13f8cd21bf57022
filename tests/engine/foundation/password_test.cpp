#include "engine/foundation/password.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/foundation/reference_cbc.h"

namespace cairn {
namespace {

std::vector<uint8_t> DigestBytes(const TMD5Digest& digest) {
  std::vector<uint8_t> bytes(16);
  digest.ToBytes(bytes.data());
  return bytes;
}

TEST(PasswordTest, StoredDigestIsTheDigestEncipheredUnderItself) {
  for (const char* text : {"secret", " padded ", "password30222", "ä€"}) {
    SCOPED_TRACE(text);
    TDataPassword password;
    password.Initialize(text);
    EXPECT_EQ(password.Password(), text);
    EXPECT_EQ(password.Digest(), MD5Digest(text));
    const std::vector<uint8_t> key = DigestBytes(password.Digest());
    EXPECT_EQ(DigestBytes(password.EncipheredDigest()), test::ReferenceCbcEncrypt(key, key));
  }
}

TEST(PasswordTest, DigestCheckAcceptsTheRightPasswordAndRefusesOthers) {
  TDataPassword right, wrong, blanks;
  right.Initialize("Correct Horse");
  wrong.Initialize("correct horse");
  blanks.Initialize("Correct Horse ");
  const TMD5Digest stored = right.EncipheredDigest();
  EXPECT_TRUE(right.CompareDigest(stored));
  EXPECT_FALSE(wrong.CompareDigest(stored));
  EXPECT_FALSE(blanks.CompareDigest(stored));
  // The check leaves the chain at the zero vector: it gives the same answer again.
  EXPECT_TRUE(right.CompareDigest(stored));
  EXPECT_EQ(right.EncipheredDigest(), stored);
}

TEST(PasswordTest, ComparePasswordComparesBytes) {
  TDataPassword password;
  password.Initialize("caf\xc3\xa9");  // "café" with a precomposed e-acute
  EXPECT_TRUE(password.ComparePassword("caf\xc3\xa9"));
  EXPECT_FALSE(password.ComparePassword("cafe\xcc\x81"));  // e + combining acute: collates equal
  EXPECT_FALSE(password.ComparePassword("CAF\xc3\x89"));
  EXPECT_FALSE(password.ComparePassword("caf\xc3\xa9 "));
}

TEST(PasswordTest, TablePasswordsHaveOneTo128CharactersWithoutOuterBlanks) {
  struct TCase {
    std::string Password;
    bool Valid;
  };
  std::string cyrillic;
  for (int i = 0; i < 128; ++i) cyrillic += "\xd0\x96";  // 128 characters, 256 bytes
  const TCase cases[] = {
      {"", false},
      {"   ", false},
      {" x ", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"  " + std::string(128, 'a') + "  ", true},
      {cyrillic, true},
      {cyrillic + "\xd0\x96", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ValidTablePassword(c.Password), c.Valid) << '"' << c.Password << '"';
}

int gInitCount = 0;

bool CountingInit(void*, const void*, int32_t, void*& outData, int32_t& outDataBytes) {
  ++gInitCount;
  outData = std::malloc(8);
  outDataBytes = 8;
  return true;
}

TEST(PasswordTest, CopiesShareOneContextThatOutlivesTheOriginal) {
  // Counting how often a context is made shows that copies share it.
  gInitCount = 0;
  SetCryptoInitCallback(nullptr, CountingInit);
  {
    TDataPassword session;
    session.Initialize("shared");
    TDataPassword table;
    table.Copy(session);
    EXPECT_EQ(gInitCount, 1);
  }
  SetCryptoInitCallback(nullptr, nullptr);

  // The table's copy keeps working after the session's password is gone.
  std::optional<TDataPassword> session(std::in_place);
  session->Initialize("shared");
  const TMD5Digest stored = session->EncipheredDigest();
  TDataPassword table;
  table.Copy(*session);
  session.reset();
  EXPECT_TRUE(table.Initialized());
  EXPECT_EQ(table.Password(), "shared");
  EXPECT_TRUE(table.CompareDigest(stored));
}

}  // namespace
}  // namespace cairn
