// Lookups and inserts in a B+-tree of 1,000,000 integer keys held entirely
// in the index file's page cache.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "engine/storage/index_file.h"
#include "engine/storage/index_page_tree.h"
#include "engine/storage/key.h"

namespace cairn {
namespace {

constexpr int kKeys = 1000000;

// An INTEGER primary index (KeySize 5) on 4 KB pages.
class TTreeFixture {
 public:
  TTreeFixture() {
    char pattern[] = "/tmp/cairn-index-bench-XXXXXX";
    FDir = mkdtemp(pattern);
    Engine().FMaxIndexBufferCount = 1 << 20;
    Engine().FMaxIndexBufferSize = 1 << 30;
    FOwner.FTableName = "bench";
    FData.UpdateHeader(0, 0, 0, false, {}, "", 4096, 512, 0);
    FFile = std::make_unique<TIndexFile>(FOwner, FData);
    FFile->FFileName = FDir + "/bench.idx";
    FFile->FExclusive = true;
    FFile->CreateFile();
    TIndexDefinition primary = TIndexDefinition::AutoPrimary();
    FFile->SetIndexDefinition(0, primary);
    TLocaleCharMap map{};
    std::iota(map.begin(), map.end(), 0);
    FTree = std::make_unique<TIndexTree>(*FFile, 0, TFieldDefinitions{}, 0, map);
    for (int32_t v = 0; v < kKeys; ++v) Insert(2 * v);
  }
  ~TTreeFixture() {
    FFile->CloseFile();
    std::filesystem::remove_all(FDir);
  }

  void Insert(int32_t v) {
    uint8_t key[5] = {1};
    EncodeKeyInt32(v, key + 1);
    FTree->Insert(key, v + 1);
  }

  bool Find(int32_t v) {
    uint8_t key[5] = {1};
    EncodeKeyInt32(v, key + 1);
    return FTree->Find(key, 5).Found;
  }

 private:
  std::string FDir;
  TTableFileOwner FOwner;
  TDataFile FData{FOwner};
  std::unique_ptr<TIndexFile> FFile;
  std::unique_ptr<TIndexTree> FTree;
};

TTreeFixture& Fixture() {
  static TTreeFixture fixture;
  return fixture;
}

void BM_IndexLookup(benchmark::State& state) {
  TTreeFixture& tree = Fixture();
  std::mt19937 rng(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.Find(2 * static_cast<int32_t>(rng() % kKeys)));
  }
}
BENCHMARK(BM_IndexLookup);

void BM_IndexInsert(benchmark::State& state) {
  TTreeFixture& tree = Fixture();
  // Odd keys fall between the existing even ones, in a scattered order
  // (7919 is prime to kKeys, so no key repeats within kKeys inserts).
  static int64_t next = 0;
  for (auto _ : state) {
    tree.Insert(2 * static_cast<int32_t>(next * 7919 % kKeys) + 1);
    ++next;
  }
}
BENCHMARK(BM_IndexInsert)->Iterations(200000);

}  // namespace
}  // namespace cairn
