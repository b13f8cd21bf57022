#include "engine/foundation/cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/md5.h"
#include "tests/engine/foundation/reference_cbc.h"

namespace cairn {
namespace {

using test::FromHex;
using test::ReferenceCbcDecrypt;
using test::ReferenceCbcEncrypt;

std::shared_ptr<TCipherContext> KeyedContext(const std::vector<uint8_t>& key) {
  return CryptoInit(key.data(), static_cast<int32_t>(key.size()));
}

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The published Blowfish test vectors, written as byte strings: the first four
// bytes of each block are its left half, most significant byte first. On a
// fresh context the first chained block is the plain block cipher.
TEST(CipherTest, FirstBlockOfAFreshContextMatchesThePublishedVectors) {
  struct TCase {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  };
  const TCase cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
      // Variable key length, up to the 16 bytes of a password digest.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E", "FEDCBA9876543210", "79D9373A714CA34F"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    const std::vector<uint8_t> plain = FromHex(c.Plain);
    std::vector<uint8_t> block = plain;
    auto context = KeyedContext(FromHex(c.Key));
    EncryptBlock(*context, block.data());
    EXPECT_EQ(block, FromHex(c.Cipher));
    CryptoReset(*context);
    DecryptBlock(*context, block.data());
    EXPECT_EQ(block, plain);
  }
}

TEST(CipherTest, BuiltInContextHasItsDocumentedSize) {
  auto context = KeyedContext(FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F"));
  EXPECT_TRUE(context->BuiltIn());
  EXPECT_EQ(context->DataSize(), 4184);
}

TEST(CipherTest, KeysOutsideOneTo56BytesAreRefused) {
  const std::vector<uint8_t> key(57, 1);
  EXPECT_THROW(CryptoInit(key.data(), 0), std::invalid_argument);
  EXPECT_THROW(CryptoInit(key.data(), 57), std::invalid_argument);
  EXPECT_NO_THROW(CryptoInit(key.data(), 56));
}

class CipherBufferTest : public ::testing::Test {
 protected:
  const std::vector<uint8_t> FKey = FromHex("0123456789abcdeffedcba9876543210");
  std::shared_ptr<TCipherContext> FContext = KeyedContext(FKey);
};

TEST_F(CipherBufferTest, AgreesWithNettlesOwnCbcModeForEverySizeAndLeavesTheTailPlain) {
  const std::vector<uint8_t> plain = RandomBytes(100, 1);
  for (size_t size = 0; size <= plain.size(); ++size) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> buffer(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(size));
    const std::vector<uint8_t> expected = ReferenceCbcEncrypt(FKey, buffer);
    Encrypt(*FContext, buffer.data(), buffer.size());
    ASSERT_EQ(buffer, expected);
    const size_t whole = size / 8 * 8;
    EXPECT_TRUE(std::equal(buffer.begin() + static_cast<ptrdiff_t>(whole), buffer.end(),
                           plain.begin() + static_cast<ptrdiff_t>(whole)));
    Decrypt(*FContext, buffer.data(), buffer.size());
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), plain.begin()));
  }
}

// Deciphering takes runs of blocks at a time: any buffer, cipher text or
// not, of any size (runs whole and cut short) and under any key, deciphers
// as nettle's CBC mode does.
TEST(CipherDecryptTest, AgreesWithNettlesOwnCbcDecryptionForManyKeysAndSizes) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::vector<uint8_t> key = RandomBytes(seed * 7 % 56 + 1, seed);
    auto context = KeyedContext(key);
    const std::vector<uint8_t> text = RandomBytes(4096 + 13, seed + 100);
    for (size_t size : {8u, 16u, 63u, 504u, 512u, 520u, 1031u, 4083u, 4096u, 4109u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", size " << size);
      std::vector<uint8_t> buffer(text.begin(), text.begin() + static_cast<ptrdiff_t>(size));
      const std::vector<uint8_t> expected = ReferenceCbcDecrypt(key, buffer);
      Decrypt(*context, buffer.data(), buffer.size());
      ASSERT_EQ(buffer, expected);
    }
  }
}

TEST_F(CipherBufferTest, TwelveByteBufferChangesOnlyItsFirstEightBytes) {
  const std::vector<uint8_t> plain = FromHex("000102030405060708090a0b");
  std::vector<uint8_t> buffer = plain;
  Encrypt(*FContext, buffer.data(), buffer.size());
  for (size_t i = 0; i < 8; ++i) EXPECT_NE(buffer[i], plain[i]) << i;  // true for this key
  EXPECT_TRUE(std::equal(buffer.begin() + 8, buffer.end(), plain.begin() + 8));
  Decrypt(*FContext, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);
}

TEST_F(CipherBufferTest, EachBufferStartsFromTheZeroVector) {
  // Two records of the same content encipher identically; two records that
  // begin with the same block share their first cipher block; two equal
  // consecutive blocks inside one record do not encipher alike.
  std::vector<uint8_t> record(32, 0x5a);
  std::vector<uint8_t> first = record, second = record;
  Encrypt(*FContext, first.data(), first.size());
  Encrypt(*FContext, second.data(), second.size());
  EXPECT_EQ(first, second);
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 8, first.begin() + 8));

  std::vector<uint8_t> other = record;
  other[20] = 0;
  Encrypt(*FContext, other.data(), other.size());
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 16, other.begin()));
  EXPECT_FALSE(std::equal(first.begin() + 16, first.end(), other.begin() + 16));
}

// A buffer that changed from some block on, enciphered again from there:
// the same bytes as a whole encipherment, and the next buffer still starts
// from the zero vector.
TEST_F(CipherBufferTest, EncipheringAgainFromABlockGivesTheWholeEncipherment) {
  const std::vector<uint8_t> before = RandomBytes(100, 2);
  std::vector<uint8_t> stored = before;
  Encrypt(*FContext, stored.data(), stored.size());
  for (size_t from : {0, 8, 48, 96}) {
    SCOPED_TRACE(from);
    std::vector<uint8_t> after = before;
    for (size_t i = from; i < after.size(); i += 7) after[i] ^= 0x5a;
    std::vector<uint8_t> expected = after;
    Encrypt(*FContext, expected.data(), expected.size());
    std::vector<uint8_t> buffer = after;
    std::copy(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(from), buffer.begin());
    ASSERT_TRUE(EncryptFrom(*FContext, buffer.data(), buffer.size(), from));
    EXPECT_EQ(buffer, expected);
    std::vector<uint8_t> again = before;
    Encrypt(*FContext, again.data(), again.size());
    EXPECT_EQ(again, stored);
  }
  std::vector<uint8_t> buffer = before;
  EXPECT_THROW(EncryptFrom(*FContext, buffer.data(), buffer.size(), 4), std::invalid_argument);
}

TEST(CipherWeakKeyTest, WeakKeyPasswordEnciphersAndDeciphers) {
  // MD5("password30222") gives duplicate S-box entries; nettle reports it as
  // a weak key, yet the schedule is complete and must be used.
  const TMD5Digest digest = MD5Digest("password30222");
  ASSERT_EQ(digest.ToHex(), "f1e34933c4394d6edda039d0e46aebe1");
  std::vector<uint8_t> key(16);
  digest.ToBytes(key.data());
  blowfish_ctx schedule;
  ASSERT_EQ(blowfish_set_key(&schedule, key.size(), key.data()), 0);

  auto context = KeyedContext(key);
  const std::vector<uint8_t> plain = RandomBytes(4096 + 5, 2);
  std::vector<uint8_t> buffer = plain;
  Encrypt(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, ReferenceCbcEncrypt(key, plain));
  EXPECT_NE(buffer, plain);
  Decrypt(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);
}

// A stand-in cipher installed through the callbacks: XOR with the key's first
// byte plus a running block counter kept in its own context.
struct TToyContext {
  uint8_t Key;
  uint8_t Counter;
};

struct TToyLog {
  int Inits = 0;
  int Blocks = 0;
  int Resets = 0;
  int ThrowAtBlock = -1;
};

bool ToyInit(void* clientData, const void* key, int32_t keyLen, void*& outData,
             int32_t& outDataBytes) {
  ++static_cast<TToyLog*>(clientData)->Inits;
  auto* context = static_cast<TToyContext*>(std::malloc(sizeof(TToyContext)));
  context->Key = keyLen > 0 ? *static_cast<const uint8_t*>(key) : 0;
  context->Counter = 0;
  outData = context;
  outDataBytes = sizeof(TToyContext);
  return true;
}

bool ToyBlock(void* clientData, void* data, uint8_t* block) {
  auto* log = static_cast<TToyLog*>(clientData);
  if (log->Blocks++ == log->ThrowAtBlock) throw std::runtime_error("cipher failed");
  auto* context = static_cast<TToyContext*>(data);
  for (int i = 0; i < 8; ++i) block[i] ^= static_cast<uint8_t>(context->Key + context->Counter);
  ++context->Counter;
  return true;
}

bool ToyReset(void* clientData, void* data) {
  ++static_cast<TToyLog*>(clientData)->Resets;
  static_cast<TToyContext*>(data)->Counter = 0;
  return true;
}

class CipherCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCryptoInitCallback(&FLog, ToyInit);
    SetEncryptBlockCallback(&FLog, ToyBlock);
    SetDecryptBlockCallback(&FLog, ToyBlock);
    SetCryptoResetCallback(&FLog, ToyReset);
  }
  void TearDown() override {
    SetCryptoInitCallback(nullptr, nullptr);
    SetEncryptBlockCallback(nullptr, nullptr);
    SetDecryptBlockCallback(nullptr, nullptr);
    SetCryptoResetCallback(nullptr, nullptr);
  }
  TToyLog FLog;
};

TEST_F(CipherCallbackTest, CallbacksReplaceTheBuiltInCipher) {
  const uint8_t key = 0x10;
  auto context = CryptoInit(&key, 1);  // freed with std::free; the sanitizer sees leaks
  EXPECT_FALSE(context->BuiltIn());
  EXPECT_EQ(context->DataSize(), static_cast<int32_t>(sizeof(TToyContext)));
  EXPECT_EQ(FLog.Inits, 1);

  std::vector<uint8_t> buffer(20, 0);
  Encrypt(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer,
            std::vector<uint8_t>({0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x11,
                                  0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0,    0,    0,    0}));
  EXPECT_EQ(FLog.Blocks, 2);
  EXPECT_EQ(FLog.Resets, 1);
  Decrypt(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::vector<uint8_t>(20, 0));
}

TEST_F(CipherCallbackTest, OnlyTheBuiltInCipherEnciphersAgainFromABlock) {
  const uint8_t key = 0x10;
  auto context = CryptoInit(&key, 1);
  std::vector<uint8_t> buffer(16, 0);
  EXPECT_FALSE(EncryptFrom(*context, buffer.data(), buffer.size(), 8));
  EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(FLog.Blocks, 0);
}

TEST_F(CipherCallbackTest, ChainIsResetAlsoWhenABlockCallbackFails) {
  const uint8_t key = 0x10;
  auto context = CryptoInit(&key, 1);
  std::vector<uint8_t> buffer(24, 0);
  FLog.ThrowAtBlock = 1;
  EXPECT_THROW(Encrypt(*context, buffer.data(), buffer.size()), std::runtime_error);
  EXPECT_EQ(FLog.Resets, 1);
  EXPECT_EQ(static_cast<TToyContext*>(context->Data())->Counter, 0);
}

TEST_F(CipherCallbackTest, BuiltInBlockOperationRefusesACallbackContext) {
  const uint8_t key = 0x10;
  auto context = CryptoInit(&key, 1);
  SetEncryptBlockCallback(nullptr, nullptr);
  uint8_t block[8] = {};
  EXPECT_THROW(EncryptBlock(*context, block), std::logic_error);
  EXPECT_EQ(FLog.Resets, 0);
}

}  // namespace
}  // namespace cairn
