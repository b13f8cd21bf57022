// Little-endian integers and IEEE doubles, as every table file, the lock
// file and streams store them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cairn {

template <class T>
T LoadLE(const uint8_t* p) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(LoadLE<uint64_t>(p));
  } else {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | U{p[i]} << (8 * i));
    return static_cast<T>(v);
  }
}

template <class T>
void StoreLE(uint8_t* p, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    StoreLE<uint64_t>(p, std::bit_cast<uint64_t>(value));
  } else {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

}  // namespace cairn
