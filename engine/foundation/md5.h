// MD5 digests (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nettle/md5.h>

namespace cairn {

// The 16 bytes of a digest in their standard order, read as four 32-bit words
// least significant byte first. Stored in files exactly as these 16 bytes.
struct TMD5Digest {
  uint32_t A = 0;
  uint32_t B = 0;
  uint32_t C = 0;
  uint32_t D = 0;

  bool operator==(const TMD5Digest&) const = default;

  // The 16 bytes, and back.
  void ToBytes(uint8_t out[16]) const;
  static TMD5Digest FromBytes(const uint8_t in[16]);
  // Lower-case hexadecimal text of the 16 bytes.
  std::string ToHex() const;
};

TMD5Digest MD5Digest(const void* data, size_t size);
TMD5Digest MD5Digest(std::string_view text);

// The digest of bytes given in pieces, for data too large to hold at once.
class TMD5Context {
 public:
  TMD5Context() { md5_init(&FContext); }
  void Update(const void* data, size_t size);
  // The digest of everything given so far; the context starts again.
  TMD5Digest Digest();

 private:
  md5_ctx FContext;
};

}  // namespace cairn
