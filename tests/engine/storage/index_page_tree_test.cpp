#include "engine/storage/index_page_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "tests/engine/storage/index_test_support.h"
#include "tests/engine/storage/memory_page_store.h"
#include "tests/support/engine_error.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;
using test::IdentityMap;

using TKey = std::vector<uint8_t>;

// What the tree's own structural check reports.
struct TCheckFindings : TIndexTree::TCheckVisitor {
  void Problem(const std::string& text) override { Problems.push_back(text); }
  void Page(int32_t number) override { Pages.insert(number); }
  void Entry(const uint8_t* key, int32_t recordNumber) override {
    Entries.emplace_back(TKey(key, key + KeySize), recordNumber);
  }
  size_t KeySize = 0;
  std::vector<std::string> Problems;
  std::set<int32_t> Pages;
  std::vector<std::pair<TKey, int32_t>> Entries;
};

// One BYTES(n) key field at record offset 25, as a table with one field lays
// it out; the value is a 32-bit number most significant byte first followed
// by zeros, so neighbouring keys share leading bytes and end in zeros.
struct TTreeConfig {
  const char* Name;
  uint16_t ValueSize;
  bool Unique;
  uint8_t Compression;
  bool NoStatistics;
  int32_t PageSize;
  int Operations;
};

class TTreeModel {
 public:
  explicit TTreeModel(const TTreeConfig& c)
      : FConfig(c),
        FLayout({TKeyField{1, 9, c.ValueSize, 25, false, false}}, c.Unique, false, 0,
                IdentityMap()),
        FFields{test::Field(1, "Value", dtBytes, c.ValueSize)},
        FStore(c.PageSize),
        FTree(DefinedStore(), 1, FFields, 0, IdentityMap()),
        FModel(TKeyLess{&FLayout}) {
    EXPECT_EQ(FTree.Layout().KeySize(), FLayout.KeySize());
  }

  TKey MakeKey(uint32_t value, int32_t recordId) const {
    std::vector<uint8_t> record(26 + FConfig.ValueSize, 0);
    StoreLE<int32_t>(record.data() + 5, recordId);
    record[25] = 1;
    for (int i = 0; i < 4 && i < FConfig.ValueSize; ++i) {
      record[26 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    TKey key(FLayout.KeySize());
    FLayout.BuildKey(record.data(), key.data());
    return key;
  }

  void Insert(const TKey& key, int32_t recordNumber) {
    FTree.Insert(key.data(), recordNumber);
    FModel.emplace(key, recordNumber);
    FKeys.push_back(key);
  }

  void DeleteAt(size_t i) {
    FTree.Delete(FKeys[i].data());
    FModel.erase(FKeys[i]);
    FKeys[i] = FKeys.back();
    FKeys.pop_back();
  }

  // Walks the whole tree and checks every invariant against the model.
  void Check() {
    ASSERT_EQ(FStore.Pins(), 0);
    std::vector<std::vector<int32_t>> levels;
    std::vector<std::pair<TKey, int32_t>> leaves;
    std::set<int32_t> treePages;
    int32_t root = FStore.GetRootPageNumber(1);
    FLeafDepth = kNoDepth;
    if (root != 0) {
      int32_t count = Walk(root, 0, levels, leaves, treePages);
      EXPECT_EQ(static_cast<size_t>(count), FModel.size());
    }
    // Every level is linked left to right with 0 at both ends, and keys
    // ascend strictly along it.
    for (const auto& level : levels) {
      for (size_t i = 0; i < level.size(); ++i) {
        TPage& p = FStore.Page(level[i]);
        EXPECT_EQ(p.FHeader.LeftNumber, i == 0 ? 0 : level[i - 1]);
        EXPECT_EQ(p.FHeader.RightNumber, i + 1 == level.size() ? 0 : level[i + 1]);
        if (i > 0) {
          TPage& prev = FStore.Page(level[i - 1]);
          EXPECT_LT(FLayout.Compare(prev.Key(prev.Count() - 1), p.Key(0), FLayout.KeySize()), 0);
        }
      }
    }
    // The leaves hold exactly the model, in its order.
    ASSERT_EQ(leaves.size(), FModel.size());
    auto it = FModel.begin();
    for (const auto& [key, number] : leaves) {
      ASSERT_EQ(key, it->first);
      EXPECT_EQ(number, it->second);
      ++it;
    }
    // Pages not in the tree are exactly the free chain.
    std::set<int32_t> freePages;
    for (int32_t n = FStore.NextFreePage(); n != 0; n = FStore.Page(n).FHeader.RightNumber) {
      ASSERT_TRUE(freePages.insert(n).second) << "free chain loops";
      EXPECT_EQ(FStore.Page(n).Count(), 0);
      EXPECT_EQ(treePages.count(n), 0u);
    }
    EXPECT_EQ(treePages.size() + freePages.size(), static_cast<size_t>(FStore.PageCount()));
    // The tree's own check agrees with this walk.
    TCheckFindings findings = CheckedByTree();
    EXPECT_TRUE(findings.Problems.empty()) << ::testing::PrintToString(findings.Problems);
    EXPECT_EQ(findings.Pages, treePages);
    EXPECT_TRUE(findings.Entries == leaves);
    EXPECT_EQ(FStore.Pins(), 0);
  }

  TCheckFindings CheckedByTree() {
    TCheckFindings findings;
    findings.KeySize = FLayout.KeySize();
    FTree.Check(findings);
    return findings;
  }

  void CheckFind(std::mt19937& rng) {
    for (int i = 0; i < 20; ++i) {
      TKey key = MakeKey(rng() % 4000, static_cast<int32_t>(rng() % 3));
      auto result = FTree.Find(key.data(), FLayout.KeySize());
      auto at = FModel.lower_bound(key);
      EXPECT_EQ(result.Found, at != FModel.end() && at->first == key);
      if (at != FModel.end()) {
        EXPECT_EQ(result.RecordNumber, at->second);
      }
      if (!FConfig.NoStatistics) {
        EXPECT_EQ(result.Position, std::distance(FModel.begin(), at));
      }
    }
  }

  // The walks of a reader: both ends, a seek below and above random keys,
  // a seek by position, and whole-index steps both ways, against the model.
  void CheckWalks(std::mt19937& rng) {
    ASSERT_EQ(FStore.Pins(), 0);
    const int size = FLayout.KeySize();
    TKey key(size);
    TIndexTree::TEntry at;
    ASSERT_EQ(FTree.First(at, key.data()), !FModel.empty());
    if (!FModel.empty()) {
      EXPECT_EQ(key, FModel.begin()->first);
      std::vector<TKey> forward{key};
      while (FTree.Step(at, true, key.data())) forward.push_back(key);
      ASSERT_EQ(forward.size(), FModel.size());
      EXPECT_TRUE(std::equal(forward.begin(), forward.end(), FModel.begin(),
                             [](const TKey& k, const auto& m) { return k == m.first; }));
      ASSERT_TRUE(FTree.Last(at, key.data()));
      EXPECT_EQ(key, FModel.rbegin()->first);
      size_t backward = 1;
      for (auto it = FModel.rbegin(); FTree.Step(at, false, key.data()); ++backward) {
        EXPECT_EQ(key, (++it)->first);
      }
      EXPECT_EQ(backward, FModel.size());
    }
    for (int i = 0; i < 20; ++i) {
      // A partial key: the indicator and the first value byte.
      TKey sought = MakeKey(rng() % 4000, 0);
      const int length = 2;
      for (const bool after : {false, true}) {
        auto expected = FModel.begin();
        while (expected != FModel.end()) {
          const int order = FLayout.Compare(expected->first.data(), sought.data(), length);
          if (order > 0 || (order == 0 && !after)) break;
          ++expected;
        }
        EXPECT_EQ(FTree.Seek(sought.data(), length, after, at, key.data()),
                  expected != FModel.end());
        if (expected != FModel.end()) {
          EXPECT_EQ(key, expected->first);
          EXPECT_EQ(at.RecordNumber, expected->second);
        }
        if (!FConfig.NoStatistics) {
          EXPECT_EQ(at.Position, std::distance(FModel.begin(), expected));
        }
      }
      if (FConfig.NoStatistics || FModel.empty()) continue;
      const auto position = static_cast<int32_t>(rng() % (FModel.size() + 1));
      ASSERT_EQ(FTree.SeekPosition(position, at, key.data()),
                static_cast<size_t>(position) < FModel.size());
      EXPECT_EQ(at.Position, position);
      if (static_cast<size_t>(position) < FModel.size()) {
        EXPECT_EQ(key, std::next(FModel.begin(), position)->first);
      }
    }
    if (!FConfig.NoStatistics) {
      EXPECT_EQ(FTree.Count(), static_cast<int32_t>(FModel.size()));
    }
    EXPECT_EQ(FStore.Pins(), 0);
  }

  size_t Size() const { return FKeys.size(); }
  bool Contains(const TKey& key) const { return FModel.count(key) != 0; }
  TIndexTree& Tree() { return FTree; }
  test::TMemoryPageStore& Store() { return FStore; }

 private:
  struct TKeyLess {
    const TKeyLayout* Layout;
    bool operator()(const TKey& a, const TKey& b) const {
      return Layout->Compare(a.data(), b.data(), Layout->KeySize()) < 0;
    }
  };

  // Returns the number of leaf entries under page n.
  int32_t Walk(int32_t n, size_t depth, std::vector<std::vector<int32_t>>& levels,
               std::vector<std::pair<TKey, int32_t>>& leaves, std::set<int32_t>& pages) {
    EXPECT_TRUE(pages.insert(n).second) << "page " << n << " appears twice";
    if (levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(n);
    TPage& p = FStore.Page(n);
    EXPECT_GT(p.Count(), 0);
    EXPECT_EQ(p.IsRoot(), depth == 0);
    EXPECT_FALSE(p.Overflows());
    CheckRoundTrip(p);
    for (int i = 1; i < p.Count(); ++i) {
      EXPECT_LT(FLayout.Compare(p.Key(i - 1), p.Key(i), FLayout.KeySize()), 0);
    }
    if (p.IsLeaf()) {
      // Uniform depth: every leaf is on the level of the first one.
      if (FLeafDepth == kNoDepth) FLeafDepth = depth;
      EXPECT_EQ(depth, FLeafDepth);
      for (int i = 0; i < p.Count(); ++i) {
        leaves.emplace_back(TKey(p.Key(i), p.Key(i) + FLayout.KeySize()), p.Number(i));
      }
      return p.Count();
    }
    int32_t total = 0;
    for (int i = 0; i < p.Count(); ++i) {
      TPage& child = FStore.Page(p.Number(i));
      EXPECT_EQ(std::memcmp(p.Key(i), child.Key(0), FLayout.KeySize()), 0)
          << "parent key differs from the first key of page " << p.Number(i);
      int32_t count = Walk(p.Number(i), depth + 1, levels, leaves, pages);
      if (!FConfig.NoStatistics) {
        EXPECT_EQ(p.LowerCount(i), count);
      }
      total += count;
    }
    return total;
  }

  void CheckRoundTrip(const TPage& p) {
    std::vector<uint8_t> bytes(FConfig.PageSize);
    p.Pack(bytes.data());
    TPage copy(FConfig.PageSize);
    copy.Initialize(TPageFormat::Of(FStore.GetIndexDefinition(1)));
    ASSERT_TRUE(copy.Unpack(bytes.data()));
    ASSERT_EQ(copy.Count(), p.Count());
    EXPECT_EQ(copy.FHeader.CompressedSize, p.FHeader.CompressedSize);
    for (int i = 0; i < p.Count(); ++i) {
      EXPECT_EQ(std::memcmp(copy.Key(i), p.Key(i), FLayout.KeySize()), 0);
      EXPECT_EQ(copy.Number(i), p.Number(i));
      if (!p.IsLeaf() && !FConfig.NoStatistics) {
        EXPECT_EQ(copy.LowerCount(i), p.LowerCount(i));
      }
    }
  }

  // The store with the definition of index 1, which the tree takes its
  // layout from.
  test::TMemoryPageStore& DefinedStore() {
    FFields[0].Offset = 25;
    TIndexDefinition d;
    d.IndexName = "ix";
    d.KeySize = FLayout.KeySize();
    d.KeyUnique = FConfig.Unique;
    d.KeyCompressionType = FConfig.Compression;
    d.NoKeyStatistics = FConfig.NoStatistics;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    FStore.SetDefinition(1, d);
    return FStore;
  }

  TTreeConfig FConfig;
  TKeyLayout FLayout;
  TFieldDefinitions FFields;
  test::TMemoryPageStore FStore;
  TIndexTree FTree;
  std::map<TKey, int32_t, TKeyLess> FModel;
  std::vector<TKey> FKeys;
  static constexpr size_t kNoDepth = ~size_t{0};
  size_t FLeafDepth = kNoDepth;
};

void PrintTo(const TTreeConfig& c, std::ostream* out) {
  *out << c.Name;
}

class IndexTreeModel : public ::testing::TestWithParam<TTreeConfig> {};

// Random inserts and deletes against an ordered model: the tree grows during
// the first half and shrinks back during the second, so splits, leaf frees,
// internal merges, redistribution and root collapse all happen.
TEST_P(IndexTreeModel, RandomOperationsKeepInvariants) {
  const TTreeConfig& c = GetParam();
  TTreeModel model(c);
  std::mt19937 rng(20240607);
  int32_t nextRecord = 1;
  const int kBatch = 2000;
  for (int op = 1; op <= c.Operations; ++op) {
    int insertPercent = op <= c.Operations / 2 ? 70 : 25;
    if (model.Size() == 0 || static_cast<int>(rng() % 100) < insertPercent) {
      TKey key = model.MakeKey(rng() % 4000, c.Unique ? 0 : static_cast<int32_t>(rng() % 3));
      if (model.Contains(key)) {
        EXPECT_EQ(ErrorCodeOf([&] { model.Tree().Insert(key.data(), 1); }), CAIRN_KEYVIOL);
      } else {
        model.Insert(key, nextRecord++);
      }
    } else {
      model.DeleteAt(rng() % model.Size());
    }
    if (op % kBatch == 0) {
      model.Check();
      model.CheckFind(rng);
      model.CheckWalks(rng);
      if (::testing::Test::HasFailure()) FAIL() << "after operation " << op;
    }
  }
  while (model.Size() > 0) model.DeleteAt(model.Size() - 1);
  model.Check();
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, IndexTreeModel,
    ::testing::Values(TTreeConfig{"UniqueUncompressed", 40, true, icNone, false, 1024, 100000},
                      TTreeConfig{"NonUniqueFull", 12, false, icFull, false, 1024, 30000},
                      TTreeConfig{"UniqueDuplicateByteNoStatistics", 20, true, icDuplicateByte,
                                  true, 1024, 30000},
                      TTreeConfig{"NonUniqueTrailingByte", 8, false, icTrailingByte, false, 1024,
                                  30000},
                      TTreeConfig{"BigKeysFewPerPage", 200, true, icNone, false, 1024, 10000}),
    [](const ::testing::TestParamInfo<TTreeConfig>& param) {
      return std::string(param.param.Name);
    });

// A BYTES(99) primary index on 4 KB pages: a leaf holds 4083 / 104 = 39 keys.
TEST(IndexTree, Bytes99SplitAndCollapse) {
  TTreeModel model(TTreeConfig{"bytes99", 99, true, icNone, false, 4096, 0});
  test::TMemoryPageStore& store = model.Store();
  for (uint32_t v = 1; v <= 39; ++v) model.Insert(model.MakeKey(v, 0), static_cast<int32_t>(v));
  ASSERT_EQ(store.PageCount(), 1);
  EXPECT_EQ(store.Page(1).FHeader.PageType, ptRootLeaf);
  EXPECT_EQ(store.Page(1).Count(), 39);
  model.Insert(model.MakeKey(40, 0), 40);
  ASSERT_EQ(store.PageCount(), 3);
  EXPECT_EQ(kIndexFileHeaderSize + store.PageCount() * 4096, 37376);
  int32_t root = store.GetRootPageNumber(1);
  EXPECT_EQ(root, 3);
  TPage& top = store.Page(root);
  EXPECT_EQ(top.FHeader.PageType, ptRootInternal);
  ASSERT_EQ(top.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    TPage& leaf = store.Page(top.Number(i));
    EXPECT_EQ(leaf.FHeader.PageType, ptLeaf);
    EXPECT_EQ(leaf.Count(), 20);
    EXPECT_EQ(top.LowerCount(i), 20);
  }
  model.Check();
  for (int i = 0; i < 20; ++i) model.DeleteAt(model.Size() - 1);  // keys 40 down to 21
  model.Check();
  root = store.GetRootPageNumber(1);
  EXPECT_EQ(root, 1);
  EXPECT_EQ(store.Page(root).FHeader.PageType, ptRootLeaf);
  EXPECT_EQ(store.Page(root).Count(), 20);
  EXPECT_EQ(store.PageCount(), 3);  // the other two pages are on the free chain
  // The last deletion empties the tree and frees its page too.
  while (model.Size() > 0) model.DeleteAt(model.Size() - 1);
  EXPECT_EQ(store.GetRootPageNumber(1), 0);
  EXPECT_EQ(store.NextFreePage(), 1);
  model.Check();
}

// Each kind of damage to a tree of three levels gives its problem line;
// the check gives no page back changed and none pinned.
TEST(IndexTree, TheCheckReportsEachKindOfDamage) {
  using TStore = test::TMemoryPageStore;
  // The page a number of levels below page n along first entries.
  const auto down = [](TStore& store, int32_t n, int levels) {
    for (int i = 0; i < levels; ++i) n = store.Page(n).Number(0);
    return n;
  };
  const struct {
    const char* What;
    std::function<void(TStore&, int32_t)> Damage;
    const char* Line;
  } cases[] = {
      {"a leaf's right link",
       [&](TStore& s, int32_t root) { s.Page(down(s, root, 2)).FHeader.RightNumber = 0; },
       " links right to 0 instead of "},
      {"a level's left link",
       [&](TStore& s, int32_t root) { s.Page(s.Page(root).Number(1)).FHeader.LeftNumber = root; },
       " links left to "},
      {"a lower-key count", [](TStore& s, int32_t root) { s.Page(root).SetLowerCount(0, 3); },
       "entry 1 counts 3 entries under page "},
      {"a parent key",
       [&](TStore& s, int32_t root) {
         TPage& leaf = s.Page(down(s, root, 2));
         s.Page(down(s, root, 1)).SetKey(0, leaf.Key(1));
       },
       " does not begin with the key of its entry in page "},
      {"keys out of order",
       [&](TStore& s, int32_t root) {
         TPage& leaf = s.Page(down(s, root, 2));
         TKey first(leaf.Key(0), leaf.Key(0) + leaf.FKeySize);
         leaf.SetKey(1, first.data());
       },
       "entry 2: the key is not above the key before it"},
      {"a link outside the file", [](TStore& s, int32_t root) { s.Page(root).SetNumber(1, 999); },
       "page 999 (entry 2 of page "},
      {"a page in two places",
       [](TStore& s, int32_t root) { s.Page(root).SetNumber(1, s.Page(root).Number(0)); },
       " is reached a second time"},
      {"a root mark below the root",
       [&](TStore& s, int32_t root) { s.Page(down(s, root, 2)).FHeader.PageType = ptRootLeaf; },
       " is marked as a root below the root"},
      {"a freed page in the tree",
       [&](TStore& s, int32_t root) { s.Page(down(s, root, 2)).FHeader.NumberOfKeys = 0; },
       " has no entries"},
      {"leaves at two depths",
       [&](TStore& s, int32_t root) { s.Page(root).SetNumber(0, down(s, root, 2)); },
       " is a leaf at depth 3, the first leaf lies at depth 2"},
  };
  for (const auto& c : cases) {
    TTreeModel model(TTreeConfig{"damage", 200, true, icNone, false, 1024, 0});
    for (uint32_t v = 1; v <= 40; ++v) model.Insert(model.MakeKey(v, 0), static_cast<int32_t>(v));
    TStore& store = model.Store();
    const int32_t root = store.GetRootPageNumber(1);
    ASSERT_FALSE(store.Page(down(store, root, 1)).IsLeaf()) << "three levels";
    ASSERT_TRUE(model.CheckedByTree().Problems.empty()) << c.What;
    c.Damage(store, root);
    std::vector<std::string> pages;
    for (int32_t n = 1; n <= store.PageCount(); ++n) {
      std::vector<uint8_t> bytes(1024);
      store.Page(n).Pack(bytes.data());
      pages.emplace_back(bytes.begin(), bytes.end());
    }
    const std::vector<std::string> problems = model.CheckedByTree().Problems;
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [&](const std::string& p) { return p.find(c.Line) != p.npos; }))
        << c.What << ": " << ::testing::PrintToString(problems);
    EXPECT_EQ(store.Pins(), 0) << c.What;
    for (int32_t n = 1; n <= store.PageCount(); ++n) {
      std::vector<uint8_t> bytes(1024);
      store.Page(n).Pack(bytes.data());
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == pages[n - 1]) << c.What;
    }
  }
}

TEST(IndexTree, DeletingAMissingKeyIsCorruption) {
  TTreeModel model(TTreeConfig{"t", 8, true, icNone, false, 1024, 0});
  model.Insert(model.MakeKey(5, 0), 1);
  TKey missing = model.MakeKey(6, 0);
  EXPECT_EQ(ErrorCodeOf([&] { model.Tree().Delete(missing.data()); }), CAIRN_INDEXCORRUPT);
  model.Check();
}

// A damaged header or definition must not make the tree hand out or misread
// live pages.
TEST(IndexTree, FreeChainHeadNamingALivePageIsCorruption) {
  TTreeModel model(TTreeConfig{"t", 8, true, icNone, false, 1024, 0});
  for (uint32_t v = 1; v <= 3; ++v) model.Insert(model.MakeKey(v, 0), static_cast<int32_t>(v));
  test::TMemoryPageStore& store = model.Store();
  const int32_t root = store.GetRootPageNumber(1);
  store.SetNextFreePageNumber(root);
  EXPECT_EQ(ErrorCodeOf([&] { store.TakePage(1); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(store.Page(root).Count(), 3);
  store.SetNextFreePageNumber(0);
  model.Check();
}

// Lower-key counts come from the file: a sum beyond the range of a count is
// corruption, not an overflow that gives a wrong place.
TEST(IndexTree, CountsBeyondTheRangeOfACountAreCorruption) {
  TTreeModel model(TTreeConfig{"t", 200, true, icNone, false, 1024, 0});
  for (uint32_t v = 1; v <= 8; ++v) model.Insert(model.MakeKey(v, 0), static_cast<int32_t>(v));
  test::TMemoryPageStore& store = model.Store();
  TPage& root = store.Page(store.GetRootPageNumber(1));
  ASSERT_FALSE(root.IsLeaf());
  ASSERT_GE(root.Count(), 2);
  TIndexTree& tree = model.Tree();
  TIndexTree::TEntry at;
  TKey key(tree.Layout().KeySize());
  root.SetLowerCount(0, INT32_MAX);
  EXPECT_EQ(ErrorCodeOf([&] { tree.Count(); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { tree.Last(at, key.data()); }), CAIRN_INDEXCORRUPT);
  // Nothing lies before the first entry, so its place is still known.
  ASSERT_TRUE(tree.First(at, key.data()));
  EXPECT_EQ(at.Position, 0);
  root.SetLowerCount(0, INT32_MAX - 1);
  EXPECT_EQ(ErrorCodeOf([&] { tree.Insert(model.MakeKey(0, 0).data(), 99); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(store.Pins(), 0);
}

// A leaf link that does not lead on in key order is damage; followed, it
// could walk a cycle for ever.
TEST(IndexTree, ALeafLinkOutOfKeyOrderIsCorruption) {
  TTreeModel model(TTreeConfig{"t", 200, true, icNone, false, 1024, 0});
  for (uint32_t v = 1; v <= 8; ++v) model.Insert(model.MakeKey(v, 0), static_cast<int32_t>(v));
  test::TMemoryPageStore& store = model.Store();
  TIndexTree& tree = model.Tree();
  TKey key(tree.Layout().KeySize());
  TIndexTree::TEntry first, last;
  ASSERT_TRUE(tree.First(first, key.data()));
  ASSERT_TRUE(tree.Last(last, key.data()));
  ASSERT_NE(first.PageNumber, last.PageNumber);
  for (const bool forward : {true, false}) {
    // The leaf at the end of the walk links back to the one it started on,
    // or to itself.
    TPage& end = store.Page(forward ? last.PageNumber : first.PageNumber);
    int32_t& link = forward ? end.FHeader.RightNumber : end.FHeader.LeftNumber;
    for (const int32_t target : {forward ? first.PageNumber : last.PageNumber, end.FNumber}) {
      link = target;
      TIndexTree::TEntry at = forward ? first : last;
      int steps = 0;
      const uint16_t code = ErrorCodeOf([&] {
        while (tree.Step(at, forward, key.data()) && steps < 100) ++steps;
      });
      EXPECT_EQ(code, CAIRN_INDEXCORRUPT) << forward << ' ' << target;
      EXPECT_EQ(steps, 7) << forward << ' ' << target;
      link = 0;
    }
  }
  EXPECT_EQ(store.Pins(), 0);
  model.Check();
}

TEST(IndexTree, DefinitionKeySizeOtherThanTheKeysIsCorruption) {
  test::TMemoryPageStore store(1024);
  TIndexDefinition d;
  d.IndexName = "ix";
  d.KeySize = 9;  // the stored value; the key field makes 41-byte keys
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = 1;
  store.SetDefinition(1, d);
  TFieldDefinitions fields{test::Field(1, "Value", dtBytes, 40)};
  fields[0].Offset = 25;
  TIndexTree tree(store, 1, fields, 0, IdentityMap());
  std::vector<uint8_t> key(tree.Layout().KeySize(), 0);
  for (int i = 0; i < 3; ++i) {
    key[1] = static_cast<uint8_t>(i);
    EXPECT_EQ(ErrorCodeOf([&] { tree.Insert(key.data(), i + 1); }), CAIRN_INDEXCORRUPT) << i;
  }
  EXPECT_EQ(store.Pins(), 0);
}

}  // namespace
}  // namespace cairn
