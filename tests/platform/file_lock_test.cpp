#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace cairn {
namespace {

// The table against a plain list of the ranges held: ranges taken in an
// order unlike their order in the file, refused where they overlap one
// held, and given back in yet another order.
TEST(LockRanges, AgreeWithTheRangesHeld) {
  const int owner = 0, other = 0;
  TLockRanges ranges;
  std::vector<std::pair<int64_t, int64_t>> held;
  const auto overlapsHeld = [&](int64_t first, int64_t last) {
    for (const auto& [f, l] : held)
      if (first <= l && f <= last) return true;
    return false;
  };
  for (int64_t i = 0; i < 200; ++i) {
    const int64_t first = (i * 7919) % 1000 * 3;
    const int64_t last = first + i % 4;
    const bool expected = !overlapsHeld(first, last);
    ASSERT_EQ(ranges.Overlaps(first, last), !expected) << first;
    ASSERT_EQ(ranges.Add(first, last, &owner), expected) << first;
    if (expected) held.emplace_back(first, last);
  }
  for (size_t i = 0; i < held.size(); i += 2) {
    const auto [first, last] = held[i];
    EXPECT_TRUE(ranges.Holds(first, last, &owner));
    EXPECT_FALSE(ranges.Holds(first, last, &other));
    EXPECT_FALSE(ranges.Remove(first, last + 1, &owner)) << "only the exact range";
    EXPECT_FALSE(ranges.Remove(first, last, &other)) << "only by its owner";
    EXPECT_TRUE(ranges.Remove(first, last, &owner));
    EXPECT_FALSE(ranges.Overlaps(first, last));
  }
  for (size_t i = 1; i < held.size(); i += 2)
    EXPECT_TRUE(ranges.Overlaps(held[i].first, held[i].second));
  ranges.RemoveOwner(&owner);
  for (const auto& [first, last] : held) EXPECT_FALSE(ranges.Overlaps(first, last));
}

}  // namespace
}  // namespace cairn
