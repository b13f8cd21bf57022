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

// Large sets take other forms than the words (a list of a few set bits,
// every bit set): a model of each set follows random operations between
// sets of different sizes, densities and forms, and every query agrees.
TEST(BitmapTest, LargeSetsOfEveryFormAgreeWithAModel) {
  std::mt19937 random(11);
  using TModel = std::vector<bool>;
  const auto randomCount = [&] {
    return static_cast<int32_t>(random() % 2 ? random() % 300 : 1000 + random() % 60000);
  };
  // A set of count bits: a few set, every one but a few, or about half.
  const auto make = [&](TDataBitmap& bitmap, TModel& model, int32_t count) {
    bitmap.SetBitCount(count);
    bitmap.ClearBits();
    model.assign(static_cast<size_t>(count) + 1, false);
    const unsigned kind = random() % 3;
    if (kind == 1) {
      bitmap.SetBits();
      model.assign(model.size(), true);
      model[0] = false;
    }
    // Half of the full sets stay full.
    const int32_t changes = kind == 2                        ? count
                            : kind == 1 && random() % 2 == 0 ? 0
                                                             : static_cast<int32_t>(random() % 40);
    for (int32_t i = 0; count > 0 && i < changes; ++i) {
      const int32_t bit = static_cast<int32_t>(random() % static_cast<unsigned>(count)) + 1;
      const bool on = kind == 2 ? random() % 2 == 0 : kind == 0;
      on ? bitmap.SetBit(bit) : bitmap.ClearBit(bit);
      model[static_cast<size_t>(bit)] = on;
    }
  };
  const auto check = [&](const TDataBitmap& bitmap, const TModel& model, int round) {
    const auto count = static_cast<int32_t>(model.size()) - 1;
    ASSERT_EQ(bitmap.BitCount(), count) << round;
    std::vector<int32_t> set;
    for (int32_t bit = 1; bit <= count; ++bit) {
      ASSERT_EQ(bitmap.BitSet(bit), model[static_cast<size_t>(bit)]) << round << " bit " << bit;
      if (model[static_cast<size_t>(bit)]) set.push_back(bit);
    }
    ASSERT_EQ(bitmap.TotalBitsSet(), static_cast<int32_t>(set.size())) << round;
    for (int probe = 0; probe < 30; ++probe) {
      const int32_t from = static_cast<int32_t>(random() % (static_cast<unsigned>(count) + 2));
      const int32_t n = static_cast<int32_t>(random() % 5) + 1;
      const auto below = std::upper_bound(set.begin(), set.end(), from) - set.begin();
      ASSERT_EQ(bitmap.BitsSetUpTo(from), below) << round;
      int32_t value = from;
      const bool next = below + n - 1 < static_cast<int64_t>(set.size());
      ASSERT_EQ(bitmap.NextBitsSet(value, n), next) << round << " from " << from;
      ASSERT_EQ(value, next ? set[static_cast<size_t>(below + n - 1)] : from) << round;
      value = from;
      const auto before = std::lower_bound(set.begin(), set.end(), from) - set.begin();
      ASSERT_EQ(bitmap.PriorBitsSet(value, n), before >= n) << round << " from " << from;
      ASSERT_EQ(value, before >= n ? set[static_cast<size_t>(before - n)] : from) << round;
      int32_t clear = -1;
      for (int32_t bit = from + 1, left = n; bit <= count; ++bit) {
        if (!model[static_cast<size_t>(bit)] && --left == 0) {
          clear = bit;
          break;
        }
      }
      value = from;
      ASSERT_EQ(bitmap.NextBitsClear(value, n), clear != -1) << round << " from " << from;
      ASSERT_EQ(value, clear != -1 ? clear : from) << round;
    }
  };
  for (int round = 0; round < 120; ++round) {
    TDataBitmap bitmap, other;
    TModel model, otherModel;
    make(bitmap, model, randomCount());
    make(other, otherModel, random() % 2 ? static_cast<int32_t>(model.size()) - 1 : randomCount());
    const auto otherAt = [&](size_t i) { return i < otherModel.size() && otherModel[i]; };
    switch (random() % 7) {
      case 0:
        bitmap.AndBits(other);
        for (size_t i = 1; i < model.size(); ++i) model[i] = model[i] && otherAt(i);
        break;
      case 1:
        bitmap.OrBits(other);
        for (size_t i = 1; i < model.size(); ++i) model[i] = model[i] || otherAt(i);
        break;
      case 2:
        bitmap.XorBits(other);
        for (size_t i = 1; i < model.size(); ++i) model[i] = model[i] != otherAt(i);
        break;
      case 3:
        bitmap.NotBits();
        for (size_t i = 1; i < model.size(); ++i) model[i] = !model[i];
        break;
      case 4: {
        const int32_t count = randomCount();
        bitmap.SetBitCount(count);
        model.resize(static_cast<size_t>(count) + 1, false);
        break;
      }
      case 5:
        bitmap = other;
        model = otherModel;
        break;
      default:
        break;
    }
    check(bitmap, model, round);
    // A bit set and one cleared afterwards.
    if (model.size() > 1) {
      const auto bit = static_cast<int32_t>(random() % (model.size() - 1)) + 1;
      const auto cleared = static_cast<int32_t>(random() % (model.size() - 1)) + 1;
      bitmap.SetBit(bit);
      model[static_cast<size_t>(bit)] = true;
      bitmap.ClearBit(cleared);
      model[static_cast<size_t>(cleared)] = false;
      check(bitmap, model, round);
    }
  }
}

}  // namespace
}  // namespace cairn
