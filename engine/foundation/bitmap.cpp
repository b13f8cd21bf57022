#include "engine/foundation/bitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace cairn {
namespace {

constexpr int64_t kWordBits = 64;
constexpr uint64_t kAllOnes = ~uint64_t{0};

// The lowest n bits set (n in 0 ... 64).
uint64_t LowMask(int64_t n) {
  return n >= kWordBits ? kAllOnes : (uint64_t{1} << n) - 1;
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t count) {
  count = std::max(count, 0);
  FBitmap.resize(static_cast<size_t>((int64_t{count} + kWordBits - 1) / kWordBits), 0);
  FBitCount = count;
  ClearEdgeBits();
}

void TDataBitmap::ClearEdgeBits() {
  if (FBitmap.empty()) return;
  const int64_t edgeBits = FBitCount % kWordBits;
  if (edgeBits != 0) FBitmap.back() &= LowMask(edgeBits);
}

bool TDataBitmap::BitSet(int32_t value) const {
  if (value < 1 || value > FBitCount) return false;
  const int64_t index = value - 1;
  return (FBitmap[static_cast<size_t>(index / kWordBits)] >> (index % kWordBits)) & 1;
}

void TDataBitmap::SetBit(int32_t value) {
  if (value < 1 || value > FBitCount) throw std::out_of_range("bit outside the set");
  const int64_t index = value - 1;
  FBitmap[static_cast<size_t>(index / kWordBits)] |= uint64_t{1} << (index % kWordBits);
}

void TDataBitmap::ClearBit(int32_t value) {
  if (value < 1 || value > FBitCount) throw std::out_of_range("bit outside the set");
  const int64_t index = value - 1;
  FBitmap[static_cast<size_t>(index / kWordBits)] &= ~(uint64_t{1} << (index % kWordBits));
}

int32_t TDataBitmap::TotalBitsSet() const {
  int32_t total = 0;
  // The words of a sparse set are mostly zero.
  for (uint64_t word : FBitmap) {
    if (word != 0) total += std::popcount(word);
  }
  return total;
}

int32_t TDataBitmap::BitsSetUpTo(int32_t value) const {
  const int64_t end = std::min<int64_t>(value, FBitCount);  // bits 1 ... end
  if (end <= 0) return 0;
  int32_t total = 0;
  const auto whole = static_cast<size_t>(end / kWordBits);
  for (size_t w = 0; w < whole; ++w) {
    if (FBitmap[w] != 0) total += std::popcount(FBitmap[w]);
  }
  if (end % kWordBits != 0) total += std::popcount(FBitmap[whole] & LowMask(end % kWordBits));
  return total;
}

bool TDataBitmap::FindForward(int32_t& value, int32_t numBits, bool wanted) const {
  const int64_t start = std::max<int64_t>(value, 0);  // 0-based index of the first candidate
  if (start >= FBitCount) return false;
  if (numBits <= 0) return true;
  int64_t remaining = numBits;
  const size_t lastWord = FBitmap.size() - 1;
  for (size_t w = static_cast<size_t>(start / kWordBits); w <= lastWord; ++w) {
    uint64_t word = wanted ? FBitmap[w] : ~FBitmap[w];
    if (w == static_cast<size_t>(start / kWordBits)) word &= ~LowMask(start % kWordBits);
    if (w == lastWord) word &= LowMask(FBitCount - static_cast<int64_t>(w) * kWordBits);
    const int found = std::popcount(word);
    if (found < remaining) {
      remaining -= found;
      continue;
    }
    for (; remaining > 1; --remaining) word &= word - 1;  // drop the lowest set bit
    value = static_cast<int32_t>(static_cast<int64_t>(w) * kWordBits + std::countr_zero(word) + 1);
    return true;
  }
  return false;
}

bool TDataBitmap::NextBitsSet(int32_t& value, int32_t numBits) const {
  return FindForward(value, numBits, true);
}

bool TDataBitmap::NextBitsClear(int32_t& value, int32_t numBits) const {
  return FindForward(value, numBits, false);
}

bool TDataBitmap::PriorBitsSet(int32_t& value, int32_t numBits) const {
  // Candidates are the 0-based indexes 0 ... end - 1.
  const int64_t end = std::min<int64_t>(int64_t{value} - 1, FBitCount);
  if (end <= 0) return false;
  if (numBits <= 0) return true;
  int64_t remaining = numBits;
  const size_t firstWord = static_cast<size_t>((end - 1) / kWordBits);
  for (size_t w = firstWord + 1; w-- > 0;) {
    uint64_t word = FBitmap[w];
    if (w == firstWord) word &= LowMask(end - static_cast<int64_t>(w) * kWordBits);
    const int found = std::popcount(word);
    if (found < remaining) {
      remaining -= found;
      continue;
    }
    for (; remaining > 1; --remaining)  // drop the highest set bit
      word &= ~(uint64_t{1} << (kWordBits - 1 - std::countl_zero(word)));
    value = static_cast<int32_t>(static_cast<int64_t>(w) * kWordBits + kWordBits -
                                 std::countl_zero(word));
    return true;
  }
  return false;
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  for (size_t w = 0; w < FBitmap.size(); ++w)
    FBitmap[w] &= w < source.FBitmap.size() ? source.FBitmap[w] : 0;
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  const size_t common = std::min(FBitmap.size(), source.FBitmap.size());
  for (size_t w = 0; w < common; ++w) FBitmap[w] |= source.FBitmap[w];
  ClearEdgeBits();
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  const size_t common = std::min(FBitmap.size(), source.FBitmap.size());
  for (size_t w = 0; w < common; ++w) FBitmap[w] ^= source.FBitmap[w];
  ClearEdgeBits();
}

void TDataBitmap::NotBits() {
  for (uint64_t& word : FBitmap) word = ~word;
  ClearEdgeBits();
}

void TDataBitmap::ClearBits() {
  std::fill(FBitmap.begin(), FBitmap.end(), 0);
}

void TDataBitmap::SetBits() {
  std::fill(FBitmap.begin(), FBitmap.end(), kAllOnes);
  ClearEdgeBits();
}

}  // namespace cairn
