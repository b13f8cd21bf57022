// A growable bit set over record numbers: record locks, semaphores, and the
// records of a filter or range.
//
// Bits are numbered 1 ... BitCount(). Bits beyond the count are always 0, so
// counting and searching never see stale bits.
//
// The set takes one of three forms, chosen by what it holds, so that the
// cost of an operation follows the bits set rather than the count: a sorted
// list of the set bits while they are few in a large set, every bit set
// (after SetBits, until a bit is cleared), or words of 64 bits. Changing the
// count or combining sets never needs a pass over the words of a set that
// is not in the word form. In the word form, searches and counts pass over
// whole words of zeros or ones at once and look at single bits only inside
// mixed words; counts use the processor's population count where it has
// one.
#pragma once

#include <cstddef>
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
  // ones).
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

  // Combine bit by bit with a set of any size: bits of a smaller source
  // beyond its count act as 0, a larger source's extra bits are not used.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Copy size and bits.
  void Assign(const TDataBitmap& source) { *this = source; }

 private:
  enum class TForm : uint8_t { List, All, Words };

  // The most set bits kept as a list for the current count: none for a set
  // of a few words, where the words cost less than the list.
  size_t ListLimit() const;
  // Into the word form, holding the same bits.
  void ToWords();
  // Into the list form with these bits (sorted, within the count), or the
  // word form when they are too many for a list.
  void FromList(std::vector<int32_t> bits);
  bool FindListClear(int32_t& value, int32_t numBits) const;
  // Moves value to the numBits-th bit after it that equals wanted, over the
  // words.
  bool FindForward(int32_t& value, int32_t numBits, bool wanted) const;
  // Zeroes the bits of the last word beyond FBitCount.
  void ClearEdgeBits();

  TForm FForm = TForm::List;
  // The word form's words (empty in the others).
  std::vector<uint64_t> FBitmap;
  // The list form's set bits, ascending (empty in the others).
  std::vector<int32_t> FList;
  int32_t FBitCount = 0;
};

}  // namespace cairn
