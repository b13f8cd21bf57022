// A second computation of the engine's buffer cipher for the tests: nettle's
// own CBC mode over a key schedule made directly with nettle, with a zero
// initial vector and the tail of the buffer left plain.
#pragma once

#include <nettle/blowfish.h>
#include <nettle/cbc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cairn::test {

inline void NettleBlowfishEncrypt(const void* ctx, size_t length, uint8_t* dst,
                                  const uint8_t* src) {
  blowfish_encrypt(static_cast<const blowfish_ctx*>(ctx), length, dst, src);
}

inline std::vector<uint8_t> ReferenceCbcEncrypt(const std::vector<uint8_t>& key,
                                                std::vector<uint8_t> data) {
  blowfish_ctx schedule;
  static_cast<void>(blowfish_set_key(&schedule, key.size(), key.data()));
  uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
  const size_t whole = data.size() / BLOWFISH_BLOCK_SIZE * BLOWFISH_BLOCK_SIZE;
  cbc_encrypt(&schedule, NettleBlowfishEncrypt, BLOWFISH_BLOCK_SIZE, iv, whole, data.data(),
              data.data());
  return data;
}

inline void NettleBlowfishDecrypt(const void* ctx, size_t length, uint8_t* dst,
                                  const uint8_t* src) {
  blowfish_decrypt(static_cast<const blowfish_ctx*>(ctx), length, dst, src);
}

inline std::vector<uint8_t> ReferenceCbcDecrypt(const std::vector<uint8_t>& key,
                                                std::vector<uint8_t> data) {
  blowfish_ctx schedule;
  static_cast<void>(blowfish_set_key(&schedule, key.size(), key.data()));
  uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
  const size_t whole = data.size() / BLOWFISH_BLOCK_SIZE * BLOWFISH_BLOCK_SIZE;
  cbc_decrypt(&schedule, NettleBlowfishDecrypt, BLOWFISH_BLOCK_SIZE, iv, whole, data.data(),
              data.data());
  return data;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace cairn::test
