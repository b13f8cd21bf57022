// The workload's random numbers: splitmix64, fully determined by its seed on
// every platform (unlike the standard distributions), fast, and well mixed
// even for seeds that differ in one bit, so consecutive keys give unrelated
// values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cairn::bench {

class TBenchRandom {
 public:
  explicit TBenchRandom(uint64_t seed) : FState(seed) {}

  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n), n > 0.
  uint32_t Below(uint32_t n) {
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32);
  }
  // Uniform in [low, high].
  size_t Between(size_t low, size_t high) {
    return low + Below(static_cast<uint32_t>(high - low + 1));
  }

 private:
  uint64_t FState;
};

}  // namespace cairn::bench
