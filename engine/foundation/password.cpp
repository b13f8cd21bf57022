#include "engine/foundation/password.h"

#include <cstdint>

namespace cairn {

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
