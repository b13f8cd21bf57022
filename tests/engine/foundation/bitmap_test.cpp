#include "engine/foundation/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace cairn {
namespace {

TDataBitmap Bitmap(int32_t count, std::initializer_list<int32_t> bits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(count);
  for (int32_t bit : bits) bitmap.SetBit(bit);
  return bitmap;
}

TEST(BitmapTest, SearchesFromTheEnds) {
  TDataBitmap bitmap = Bitmap(40, {1});
  int32_t value = 0;
  EXPECT_TRUE(bitmap.NextBitSet(value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(bitmap.NextBitSet(value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(bitmap.PriorBitSet(value));
  value = 41;
  EXPECT_TRUE(bitmap.PriorBitSet(value));
  EXPECT_EQ(value, 1);

  TDataBitmap several = Bitmap(12, {2, 5, 9, 12});
  value = 0;
  EXPECT_TRUE(several.NextBitsSet(value, 3));
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(several.NextBitsSet(value, 2));
  EXPECT_EQ(value, 9);
  value = 13;
  EXPECT_TRUE(several.PriorBitsSet(value, 3));
  EXPECT_EQ(value, 5);
  value = 0;
  EXPECT_TRUE(several.NextBitsClear(value, 3));
  EXPECT_EQ(value, 4);
  value = 11;
  EXPECT_FALSE(several.NextBitClear(value));  // 12 is set and nothing follows
}

TEST(BitmapTest, ResizingClearsNewAndDroppedBits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(33);
  bitmap.SetBits();
  bitmap.SetBitCount(40);
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  for (int32_t bit = 34; bit <= 40; ++bit) EXPECT_FALSE(bitmap.BitSet(bit)) << bit;
  bitmap.SetBits();
  bitmap.SetBitCount(33);
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  bitmap.SetBitCount(40);
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  EXPECT_FALSE(bitmap.BitSet(34));
}

TEST(BitmapTest, BitsSetUpToCountsThePlaceOfEachSetBit) {
  // Bits on both sides of word edges, and the last bit of the set.
  TDataBitmap bitmap;
  bitmap.SetBitCount(200);
  const std::vector<int32_t> set = {1, 63, 64, 65, 128, 129, 200};
  for (const int32_t bit : set) bitmap.SetBit(bit);
  for (const int32_t upTo : {-1, 0, 1, 2, 63, 64, 65, 127, 128, 199, 200, 500}) {
    const auto expected =
        std::count_if(set.begin(), set.end(), [&](int32_t bit) { return bit <= upTo; });
    EXPECT_EQ(bitmap.BitsSetUpTo(upTo), expected) << upTo;
  }
}

TEST(BitmapTest, NotBitsSetsExactlyTheCountedBits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(33);
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  int32_t value = 0;
  EXPECT_TRUE(bitmap.NextBitsSet(value, 33));
  EXPECT_EQ(value, 33);
  EXPECT_FALSE(bitmap.NextBitSet(value));
  EXPECT_FALSE(bitmap.NextBitClear(value = 0));
}

TEST(BitmapTest, PositionsOutsideTheSet) {
  TDataBitmap bitmap = Bitmap(10, {10});
  for (int32_t outside : {-1, 0, 11, 1'000'000'000}) {
    EXPECT_FALSE(bitmap.BitSet(outside)) << outside;
    EXPECT_THROW(bitmap.SetBit(outside), std::out_of_range) << outside;
    EXPECT_THROW(bitmap.ClearBit(outside), std::out_of_range) << outside;
  }
  int32_t value = 10;
  EXPECT_FALSE(bitmap.NextBitSet(value));
  value = -5;
  EXPECT_TRUE(bitmap.NextBitSet(value));
  EXPECT_EQ(value, 10);
  TDataBitmap empty;
  value = 0;
  EXPECT_FALSE(empty.NextBitSet(value));
  EXPECT_FALSE(empty.NextBitClear(value));
  EXPECT_FALSE(empty.PriorBitSet(value = 1));
  EXPECT_EQ(empty.TotalBitsSet(), 0);
}

TEST(BitmapTest, CombiningSetsOfOtherSizesKeepsBitsBeyondTheCountClear) {
  TDataBitmap small = Bitmap(5, {1, 5});
  TDataBitmap large = Bitmap(70, {1, 2, 6, 70});
  TDataBitmap combined = small;
  combined.OrBits(large);
  EXPECT_EQ(combined.TotalBitsSet(), 3);  // 1, 2, 5
  combined.XorBits(large);
  EXPECT_EQ(combined.TotalBitsSet(), 1);  // 5
  TDataBitmap wide = large;
  wide.AndBits(small);
  EXPECT_EQ(wide.TotalBitsSet(), 1);  // 1
  wide.Assign(small);
  EXPECT_EQ(wide.BitCount(), 5);
  EXPECT_TRUE(wide.BitSet(5));
}

// Every operation against a plain vector<bool> over sets that span several
// words, mixed words and full ones.
TEST(BitmapTest, AgreesWithASimpleModel) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int32_t count = static_cast<int32_t>(random() % 300);
    TDataBitmap bitmap, other;
    bitmap.SetBitCount(count);
    other.SetBitCount(count);
    std::vector<bool> model(static_cast<size_t>(count) + 1), otherModel(model.size());
    const unsigned density = random() % 4;  // sparse ... mostly full
    for (int32_t bit = 1; bit <= count; ++bit) {
      if (random() % 4 < density) {
        bitmap.SetBit(bit);
        model[static_cast<size_t>(bit)] = true;
      }
      if (random() % 2) {
        other.SetBit(bit);
        otherModel[static_cast<size_t>(bit)] = true;
      }
    }
    switch (random() % 4) {
      case 0:
        bitmap.AndBits(other);
        for (size_t i = 1; i < model.size(); ++i) model[i] = model[i] && otherModel[i];
        break;
      case 1:
        bitmap.XorBits(other);
        for (size_t i = 1; i < model.size(); ++i) model[i] = model[i] != otherModel[i];
        break;
      case 2:
        bitmap.NotBits();
        for (size_t i = 1; i < model.size(); ++i) model[i] = !model[i];
        break;
      default:
        break;
    }
    int32_t total = 0;
    for (int32_t bit = 1; bit <= count; ++bit) {
      ASSERT_EQ(bitmap.BitSet(bit), model[static_cast<size_t>(bit)]);
      total += model[static_cast<size_t>(bit)];
    }
    ASSERT_EQ(bitmap.TotalBitsSet(), total);

    for (int probe = 0; probe < 20; ++probe) {
      const int32_t from = static_cast<int32_t>(random() % (static_cast<unsigned>(count) + 2));
      const int32_t n = static_cast<int32_t>(random() % 70) + 1;
      auto modelSearch = [&](int32_t step, bool wanted) {
        int32_t left = n;
        for (int32_t bit = from + step; bit >= 1 && bit <= count; bit += step)
          if (model[static_cast<size_t>(bit)] == wanted && --left == 0) return bit;
        return -1;
      };
      struct TSearch {
        bool (TDataBitmap::*Search)(int32_t&, int32_t) const;
        int32_t Step;
        bool Wanted;
      };
      for (const TSearch& s : {TSearch{&TDataBitmap::NextBitsSet, 1, true},
                               TSearch{&TDataBitmap::PriorBitsSet, -1, true},
                               TSearch{&TDataBitmap::NextBitsClear, 1, false}}) {
        int32_t value = from;
        const int32_t expected = modelSearch(s.Step, s.Wanted);
        ASSERT_EQ((bitmap.*s.Search)(value, n), expected != -1)
            << "count " << count << " from " << from << " n " << n << " step " << s.Step;
        ASSERT_EQ(value, expected != -1 ? expected : from);
      }
    }
  }
}

}  // namespace
}  // namespace cairn
