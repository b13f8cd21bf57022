// The buffers a file's cache holds, by unit number: one array of slots with
// open addressing, each slot the number and the buffer it owns.
//
// Finding a unit reads one slot (and, rarely, its neighbours) and then the
// buffer, where a node-based map reads its bucket, a node before and the
// node itself first: on a large cache whose buffers have left the
// processor's caches, each of those reads is a wait for memory. Groups of
// eight consecutive numbers are spread over the slots by a multiplicative
// hash, so that units with a common stride do not crowd into one run of
// slots, while a walk in file order still finds its slots side by side. The array holds at most
// half as many buffers as slots, grows by doubling, and never shrinks
// (removal shifts the run back into place, leaving no marks); so once grown
// to a cache's size, taking units in and out allocates nothing.
//
// Used by one buffered file, so by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cairn {

template <class T>
class TUnitMap {
 public:
  size_t Size() const { return FSize; }

  // The buffer of a unit, or nullptr.
  T* Find(int32_t number) const {
    if (FSize == 0) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Value) return nullptr;
      if (slot.Number == number) return slot.Value.get();
    }
  }

  // Takes the buffer under its number; false (and the buffer given back
  // destroyed) when the number is taken.
  bool Insert(int32_t number, std::unique_ptr<T> value) {
    if (2 * (FSize + 1) > FSlots.size()) Grow();
    size_t i = Home(number);
    for (; FSlots[i].Value; i = (i + 1) & FMask)
      if (FSlots[i].Number == number) return false;
    FSlots[i] = {number, std::move(value)};
    ++FSize;
    return true;
  }

  // Gives up the buffer of a unit; nullptr when there is none.
  std::unique_ptr<T> Remove(int32_t number) {
    if (FSize == 0) return nullptr;
    size_t i = Home(number);
    for (; FSlots[i].Value; i = (i + 1) & FMask)
      if (FSlots[i].Number == number) break;
    if (!FSlots[i].Value) return nullptr;
    std::unique_ptr<T> value = std::move(FSlots[i].Value);
    --FSize;
    // Later slots of the run move up when the hole lies between their home
    // and them, so that every search still meets no empty slot before its
    // unit.
    for (size_t hole = i, j = (i + 1) & FMask; FSlots[j].Value; j = (j + 1) & FMask) {
      const size_t home = Home(FSlots[j].Number);
      if (((j - home) & FMask) >= ((j - hole) & FMask)) {
        FSlots[hole] = std::move(FSlots[j]);
        hole = j;
      }
    }
    return value;
  }

  // Calls f(number, std::unique_ptr<T>&) for every buffer, in no order.
  // f may take the buffer (leaving a null pointer), but must not otherwise
  // change the map; Clear afterwards.
  template <class F>
  void ForEach(F&& f) {
    for (TSlot& slot : FSlots)
      if (slot.Value) f(slot.Number, slot.Value);
  }

  // Drops every buffer; the slots stay allocated.
  void Clear() {
    for (TSlot& slot : FSlots) slot.Value.reset();
    FSize = 0;
  }

 private:
  struct TSlot {
    int32_t Number = 0;
    std::unique_ptr<T> Value;
  };

  // Eight consecutive units share a group of eight consecutive slots, so
  // that a walk in file order reads the slots in order; the groups are
  // spread by the hash.
  size_t Home(int32_t number) const {
    const uint64_t group = static_cast<uint32_t>(number) >> kGroupBits;
    const size_t spread = static_cast<size_t>((group * 0x9E3779B97F4A7C15ULL) >> FShift);
    return ((spread << kGroupBits) | (static_cast<uint32_t>(number) & kGroupMask)) & FMask;
  }

  void Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    const size_t slotCount = old.empty() ? 16 : 2 * old.size();
    FSlots = std::vector<TSlot>(slotCount);
    FMask = slotCount - 1;
    // 64 minus the bits of the number of groups.
    FShift = 64 + kGroupBits;
    for (size_t s = slotCount; s > 1; s >>= 1) --FShift;
    FSize = 0;
    for (TSlot& slot : old)
      if (slot.Value) Insert(slot.Number, std::move(slot.Value));
  }

  static constexpr unsigned kGroupBits = 3;
  static constexpr uint32_t kGroupMask = (1u << kGroupBits) - 1;

  std::vector<TSlot> FSlots;
  size_t FSize = 0;
  size_t FMask = 0;
  unsigned FShift = 64;
};

}  // namespace cairn
