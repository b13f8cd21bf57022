// A set of the values of a small enumeration (at most 32 values, numbered
// from 0), for options and flags: locate and filter options, resync modes,
// component states.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace cairn {

template <class E>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }

  constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(E value) { FBits |= Bit(value); }
  constexpr void Exclude(E value) { FBits &= ~Bit(value); }
  constexpr void Set(E value, bool on) { on ? Include(value) : Exclude(value); }

  friend constexpr bool operator==(TSmallSet a, TSmallSet b) { return a.FBits == b.FBits; }

 private:
  static constexpr uint32_t Bit(E value) { return uint32_t{1} << static_cast<unsigned>(value); }

  uint32_t FBits = 0;
};

}  // namespace cairn
