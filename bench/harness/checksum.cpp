#include "bench/harness/checksum.h"

#include <cstring>

namespace cairn::bench {

namespace {

constexpr uint64_t kMultiplier = 0x9FB21C651E98DF25ULL;

uint64_t Rotate(uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

// A bijection of 64-bit words with good avalanche (every input bit affects
// every output bit).
uint64_t Mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ULL;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ULL;
  return x ^ (x >> 32);
}

uint64_t Load(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Hash of a byte string in four independent lanes of 8 bytes, so that long
// values are hashed at several bytes per cycle. Each step of a lane is a
// bijection of its state for a fixed input word, so any change of the input
// changes the lane it falls into.
uint64_t HashBytes(std::string_view bytes) {
  uint64_t lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                       0x082EFA98EC4E6C89ULL};
  const char* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32)
    for (int i = 0; i < 4; ++i) lanes[i] = Rotate(lanes[i] ^ Load(p + 8 * i), 29) * kMultiplier;
  for (int i = 0; left > 0; i = (i + 1) % 4) {
    char tail[8] = {};
    const size_t n = left < 8 ? left : 8;
    std::memcpy(tail, p, n);
    lanes[i] = Rotate(lanes[i] ^ Load(tail), 29) * kMultiplier;
    p += n;
    left -= n;
  }
  uint64_t hash = Mix(bytes.size());
  for (uint64_t lane : lanes) hash = Mix(hash ^ lane);
  return hash;
}

}  // namespace

void TChecksum::AddWord(uint64_t word) {
  FState = Mix(FState ^ word) + kMultiplier;
}

void TChecksum::AddBytes(std::string_view bytes) {
  AddWord(HashBytes(bytes));
}

void TChecksum::AddRecord(int32_t key, std::string_view name, std::string_view username,
                          std::string_view password1, std::string_view password2,
                          std::string_view notes) {
  AddWord(static_cast<uint64_t>(static_cast<int64_t>(key)));
  AddBytes(name);
  AddBytes(username);
  AddBytes(password1);
  AddBytes(password2);
  AddBytes(notes);
}

void TChecksum::AddNotes(int32_t key, std::string_view notes) {
  AddWord(static_cast<uint64_t>(static_cast<int64_t>(key)) ^ 0x4E4F544553ULL);
  AddBytes(notes);
}

}  // namespace cairn::bench
