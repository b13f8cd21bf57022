// The page cache of a buffered file: time per hit, per miss and per change.
// The table file stays in the operating system's page cache, so a miss costs
// its kernel calls and the cache's own work, not the disk.
//
// CacheHit/N: a cycle over N cached units (N = 1: the same unit again, found
//   at the head of the recently-used chain).
// CacheMiss/N: a full cache of N units and a cycle over more units than it
//   holds, so that every access recycles the least recently used buffer and
//   reads one unit: one read call, as in an exclusive table or inside an
//   operation that holds the read lock. Flat in N when finding a unit and
//   recycling a buffer do not depend on how many are cached.
// CacheMissNonStrict: each access one reading operation of a shared table
//   in the default detection mode: the miss takes the table read lock in the
//   lock file, reads the header stamp, reads the unit, and the operation
//   gives the lock back: four kernel calls.
// TransactionChange/First/Count: a transaction on a shared table of 10,000
//   changes, each of which reads one unit and changes another (both misses);
//   the changed units stay dirty in the cache until the transaction ends.
//   Timed are changes First to First + Count - 1; "per_change" is the time of
//   one. Flat in First when the dirty units neither slow down finding a
//   buffer to recycle nor the bookkeeping of the cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/core/directory.h"
#include "engine/core/lock_file.h"
#include "engine/core/session.h"
#include "tests/engine/core/unit_file.h"

namespace {

using namespace cairn;

constexpr int32_t kBlock = 256;
constexpr int32_t kSmallCache = 16;
constexpr int32_t kSmallTable = 256;

// A fresh directory holding the table "t1" of Units units, removed at the
// end.
class TTableDir {
 public:
  explicit TTableDir(int32_t units) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cairn_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    std::string bytes(kFileHeaderSize, '\0');
    const auto ending = static_cast<uint32_t>(units + 1);
    for (size_t i = 0; i < 4; ++i)
      bytes[THeaderImage::kNextEndingOffset + i] = static_cast<char>(ending >> (8 * i));
    bytes.append(static_cast<size_t>(units) * kBlock, '\x5A');
    std::ofstream(TableFile(), std::ios::binary) << bytes;
  }
  ~TTableDir() { std::filesystem::remove_all(FPath); }
  TTableDir(const TTableDir&) = delete;
  TTableDir& operator=(const TTableDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string TableFile() const { return FPath + "/t1.dat"; }

 private:
  std::string FPath;
};

// A shared table whose misses take the read lock in the lock file when it
// is not held, with the change detection that reads the header stamp. With
// no lock entry a miss takes no lock (exclusive table, strict session).
class TTable : public TBufferedFileOwner {
 public:
  TTable(TDataEngine& engine, const TTableDir& dir) : FFile(*this, engine, kBlock) {
    FFile.FFileName = dir.TableFile();
    FFile.OpenFile();
    FFile.ReadHeader();
    FFile.InitializeBuffers();
  }
  bool CacheMissReadLock(TCursorContext* /*cursor*/) override {
    if (!FLocks || !FLocks->ReadLock() || !FFile.CheckForChanges()) return false;
    FFile.FreeBuffers();
    return true;
  }
  // Ends a reading operation.
  void EndRead() {
    if (FLocks) FLocks->ReadUnlock();
  }

  // Reads unit Number, changed when Change; false when no buffer came.
  bool Use(int32_t number, bool change = false) {
    TBuffer* b = FFile.GetBuffer(nullptr, 0, number);
    if (!b) return false;
    benchmark::DoNotOptimize(b->Data()[0]);
    if (change) {
      ++b->Data()[1];
      b->SetDirty();
    }
    FFile.PutBuffer(b);
    return true;
  }

  test::TPlainUnitFile FFile;
  TDataTableLocks* FLocks = nullptr;
};

// An engine whose data cache holds at most Buffers units.
struct TBenchEngine : TDataEngine {
  explicit TBenchEngine(int32_t buffers) {
    Initialize("cairn.lck");
    FMaxDataBufferCount = buffers;
    FMaxDataBufferSize = buffers * (kBlock + kBufferOverhead);
  }
};

// Reads unit number(i) for the i-th iteration, one reading operation each.
template <class TNumber>
void Access(benchmark::State& state, TTable& table, TNumber number) {
  int32_t i = 0;
  for (auto _ : state) {
    if (!table.Use(number(i++))) {
      state.SkipWithError("no buffer");
      break;
    }
    table.EndRead();
  }
}

void CacheHit(benchmark::State& state) {
  const auto span = static_cast<int32_t>(state.range(0));
  TTableDir dir(span);
  TBenchEngine engine(span);
  TTable table(engine, dir);
  for (int32_t n = 1; n <= span; ++n) table.Use(n);
  Access(state, table, [span](int32_t i) { return i % span + 1; });
  if (table.FFile.CacheMisses() != span) state.SkipWithError("a hit missed");
}
BENCHMARK(CacheHit)->Arg(1)->Arg(1000)->Arg(10000)->Arg(100000);

void CacheMiss(benchmark::State& state) {
  const auto cached = static_cast<int32_t>(state.range(0));
  // A cycle over more units than the cache holds misses every time.
  const int32_t units = cached + std::max(kSmallTable, cached / 10);
  TTableDir dir(units);
  TBenchEngine engine(cached);
  TTable table(engine, dir);
  for (int32_t n = 1; n <= cached; ++n) table.Use(n);
  if (table.FFile.CachedBuffers() != cached) state.SkipWithError("the cache is not full");
  Access(state, table, [cached, units](int32_t i) { return (cached + i) % units + 1; });
  if (table.FFile.CacheHits() != 0) state.SkipWithError("a miss hit");
  if (table.FFile.CachedBuffers() != cached) state.SkipWithError("the cache grew");
}
BENCHMARK(CacheMiss)->Arg(kSmallCache)->Arg(1000)->Arg(10000)->Arg(100000);

void CacheMissNonStrict(benchmark::State& state) {
  TTableDir dir(kSmallTable);
  TBenchEngine engine(kSmallCache);
  TDataSession session(engine, "bench");
  TDataDirectory& directory = session.OpenDataDirectory("db", dir.Path(), false, false);
  TTable table(engine, dir);
  table.FLocks = &directory.Locks().AddDataTable("t1");
  Access(state, table, [](int32_t i) { return i % kSmallTable + 1; });
  if (table.FFile.CacheHits() != 0) state.SkipWithError("a miss hit");
}
BENCHMARK(CacheMissNonStrict);

constexpr int32_t kChanges = 10000;
constexpr int32_t kReadUnits = 2000;   // read cyclically, more than stays cached
constexpr int32_t kTransactionCache = 1000;

void TransactionChange(benchmark::State& state) {
  const auto first = static_cast<int32_t>(state.range(0));
  const auto count = static_cast<int32_t>(state.range(1));
  // Units 1 ... kChanges are changed, the ones after them read.
  TTableDir dir(kChanges + kReadUnits);
  TBenchEngine engine(kTransactionCache);
  TTable table(engine, dir);
  auto change = [&](int32_t i) {
    return table.Use(kChanges + 1 + i % kReadUnits) && table.Use(i + 1, true);
  };
  for (auto _ : state) {
    state.PauseTiming();
    table.FInTransaction = true;
    bool ok = true;
    for (int32_t i = 0; i < first && ok; ++i) ok = change(i);
    state.ResumeTiming();
    for (int32_t i = first; i < first + count && ok; ++i) ok = change(i);
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError("no buffer");
      break;
    }
    if (table.FFile.QueuedBuffers() != first + count || table.FFile.Writes() != 0)
      state.SkipWithError("a change was not kept in memory");
    // Rolled back: the changes are dropped, the cache starts again.
    table.FFile.FreeBuffers();
    table.FFile.AdjustBuffers();
    table.FInTransaction = false;
    state.ResumeTiming();
  }
  state.counters["per_change"] = benchmark::Counter(
      static_cast<double>(count) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TransactionChange)
    ->Args({0, 2000})
    ->Args({4000, 2000})
    ->Args({8000, 2000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
