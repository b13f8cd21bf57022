// A growable bit set over record numbers: record locks, semaphores, and the
// records of a filter or range.
//
// Bits are numbered 1 ... BitCount(). Bits beyond the count are always 0, so
// counting and searching never see stale bits. Searches and counts pass over
// whole words of zeros or ones at once and look at single bits only inside
// mixed words.
#pragma once

#include <cstdint>
#include <vector>

namespace cairn {

class TDataBitmap {
 public:
  int32_t BitCount() const { return FBitCount; }
  // Resizes: new bits are 0; when shrinking, the bits beyond the new count
  // are dropped. A negative count is taken as 0.
  void SetBitCount(int32_t count);

  // False for a position outside 1 ... BitCount(): callers ask about record
  // numbers beyond the set's size.
  bool BitSet(int32_t value) const;
  // A position outside 1 ... BitCount() throws std::out_of_range: callers
  // grow the set first.
  void SetBit(int32_t value);
  void ClearBit(int32_t value);

  int32_t TotalBitsSet() const;
  // The set bits among 1 ... value (the place of a set bit among the set
  // ones), counted a word at a time.
  int32_t BitsSetUpTo(int32_t value) const;

  // Move value to the next (previous) set bit after (before) it; false, with
  // value unchanged, when there is none. Start from 0 (from BitCount() + 1)
  // to find the first (last) set bit.
  bool NextBitSet(int32_t& value) const { return NextBitsSet(value, 1); }
  bool PriorBitSet(int32_t& value) const { return PriorBitsSet(value, 1); }
  // Move value to the numBits-th set bit after (before) it; false, with value
  // unchanged, when there are fewer. numBits 0 leaves value where it is.
  bool NextBitsSet(int32_t& value, int32_t numBits) const;
  bool PriorBitsSet(int32_t& value, int32_t numBits) const;
  // The same for clear bits within 1 ... BitCount().
  bool NextBitClear(int32_t& value) const { return NextBitsClear(value, 1); }
  bool NextBitsClear(int32_t& value, int32_t numBits) const;

  // Combine word by word with a set of the same size; bits of a smaller
  // source beyond its count act as 0, a larger source's extra bits are not
  // used.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Copy size and bits.
  void Assign(const TDataBitmap& source) { *this = source; }

 private:
  // Moves value to the numBits-th bit after it that equals wanted.
  bool FindForward(int32_t& value, int32_t numBits, bool wanted) const;
  // Zeroes the bits of the last word beyond FBitCount.
  void ClearEdgeBits();

  std::vector<uint64_t> FBitmap;
  int32_t FBitCount = 0;
};

}  // namespace cairn
