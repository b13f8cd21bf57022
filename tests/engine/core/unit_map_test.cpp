#include "engine/core/unit_map.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace cairn {
namespace {

struct TUnit {
  int32_t Number;
};

// The map against a plain model through a long run of insertions and
// removals: dense numbers, numbers with a common stride, growth, and
// removals in the middle of runs of slots.
TEST(UnitMap, AgreesWithAPlainMapThroughInsertionsAndRemovals) {
  for (const int32_t stride : {1, 64, 4096}) {
    SCOPED_TRACE(stride);
    TUnitMap<TUnit> map;
    std::map<int32_t, TUnit*> model;
    std::mt19937 random(static_cast<unsigned>(stride));
    for (int step = 0; step < 20000; ++step) {
      const int32_t number = 1 + static_cast<int32_t>(random() % 3000) * stride;
      if (random() % 3 != 0) {
        auto unit = std::make_unique<TUnit>(TUnit{number});
        TUnit* raw = unit.get();
        const bool fresh = model.count(number) == 0;
        ASSERT_EQ(map.Insert(number, std::move(unit)), fresh);
        if (fresh) model[number] = raw;
      } else {
        std::unique_ptr<TUnit> removed = map.Remove(number);
        const auto it = model.find(number);
        ASSERT_EQ(removed.get(), it == model.end() ? nullptr : it->second);
        if (it != model.end()) model.erase(it);
      }
      ASSERT_EQ(map.Size(), model.size());
      if (step % 1000 == 0) {
        for (const auto& [n, unit] : model) ASSERT_EQ(map.Find(n), unit);
        ASSERT_EQ(map.Find(0), nullptr);
      }
    }
    size_t seen = 0;
    map.ForEach([&](int32_t number, std::unique_ptr<TUnit>& unit) {
      EXPECT_EQ(unit->Number, number);
      EXPECT_EQ(model.at(number), unit.get());
      ++seen;
    });
    EXPECT_EQ(seen, model.size());
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(model.begin()->first), nullptr);
  }
}

}  // namespace
}  // namespace cairn
