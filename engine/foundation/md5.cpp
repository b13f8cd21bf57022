#include "engine/foundation/md5.h"

#include "engine/foundation/byte_order.h"

namespace cairn {

void TMD5Digest::ToBytes(uint8_t out[16]) const {
  StoreLE<uint32_t>(out, A);
  StoreLE<uint32_t>(out + 4, B);
  StoreLE<uint32_t>(out + 8, C);
  StoreLE<uint32_t>(out + 12, D);
}

TMD5Digest TMD5Digest::FromBytes(const uint8_t in[16]) {
  return {LoadLE<uint32_t>(in), LoadLE<uint32_t>(in + 4), LoadLE<uint32_t>(in + 8),
          LoadLE<uint32_t>(in + 12)};
}

std::string TMD5Digest::ToHex() const {
  static const char kHex[] = "0123456789abcdef";
  uint8_t bytes[16];
  ToBytes(bytes);
  std::string text;
  for (uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

void TMD5Context::Update(const void* data, size_t size) {
  md5_update(&FContext, size, static_cast<const uint8_t*>(data));
}

TMD5Digest TMD5Context::Digest() {
  uint8_t bytes[MD5_DIGEST_SIZE];
  md5_digest(&FContext, sizeof bytes, bytes);
  return TMD5Digest::FromBytes(bytes);
}

TMD5Digest MD5Digest(const void* data, size_t size) {
  TMD5Context context;
  context.Update(data, size);
  return context.Digest();
}

TMD5Digest MD5Digest(std::string_view text) { return MD5Digest(text.data(), text.size()); }

}  // namespace cairn
