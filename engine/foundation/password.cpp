#include "engine/foundation/password.h"

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace cairn {

bool ValidTablePassword(std::string_view password) {
  const std::string_view trimmed = Trim(password);
  // Every UTF-8 character has exactly one byte that is not a continuation byte.
  const auto characters =
      static_cast<size_t>(std::count_if(trimmed.begin(), trimmed.end(), [](char c) {
        return (static_cast<uint8_t>(c) & 0xc0) != 0x80;
      }));
  return characters >= 1 && characters <= kMaxTablePasswordLength;
}

void TDataPassword::Initialize(std::string_view password) {
  TMD5Digest digest = MD5Digest(password);
  uint8_t key[16];
  digest.ToBytes(key);
  FData = CryptoInit(key, sizeof key);
  FPassword = password;
  FDigest = digest;
}

TMD5Digest TDataPassword::EncipheredDigest() const {
  uint8_t bytes[16];
  FDigest.ToBytes(bytes);
  Encrypt(bytes, sizeof bytes);
  return TMD5Digest::FromBytes(bytes);
}

bool TDataPassword::CompareDigest(const TMD5Digest& storedDigest) const {
  uint8_t bytes[16];
  storedDigest.ToBytes(bytes);
  Decrypt(bytes, sizeof bytes);
  return TMD5Digest::FromBytes(bytes) == FDigest;
}

}  // namespace cairn
