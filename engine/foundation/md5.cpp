#include "engine/foundation/md5.h"

#include <nettle/md5.h>

namespace cairn {
namespace {

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void TMD5Digest::ToBytes(uint8_t out[16]) const {
  PutWord(out, A);
  PutWord(out + 4, B);
  PutWord(out + 8, C);
  PutWord(out + 12, D);
}

TMD5Digest TMD5Digest::FromBytes(const uint8_t in[16]) {
  return {Word(in), Word(in + 4), Word(in + 8), Word(in + 12)};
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

TMD5Digest MD5Digest(const void* data, size_t size) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, size, static_cast<const uint8_t*>(data));
  uint8_t bytes[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof bytes, bytes);
  return TMD5Digest::FromBytes(bytes);
}

TMD5Digest MD5Digest(std::string_view text) { return MD5Digest(text.data(), text.size()); }

}  // namespace cairn
