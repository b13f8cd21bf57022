// The page cache of a buffered file: nanoseconds per hit and per miss. The
// table file is small and stays in the operating system's page cache, so a
// miss costs its kernel calls and the cache's own work, not the disk.
//
// CacheHit: the same unit again (found at the head of the recently-used
//   chain), or a cycle over 256 cached units (mostly found in the sorted
//   list).
// CacheMiss: a cycle over 256 units through a cache of 16 buffers, so that
//   every access recycles a buffer and reads one unit: one read call, as in
//   an exclusive table or inside an operation that holds the read lock.
// CacheMissNonStrict: each access one reading operation of a shared table
//   in the default detection mode: the miss takes the table read lock in the
//   lock file, reads the header stamp, reads the unit, and the operation
//   gives the lock back: four kernel calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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
constexpr int32_t kUnits = 256;
constexpr int32_t kSmallCache = 16;

// A fresh directory holding the table "t1" of kUnits units, removed at the
// end.
class TTableDir {
 public:
  TTableDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cairn_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    std::string bytes(kFileHeaderSize, '\0');
    bytes[THeaderImage::kNextEndingOffset] = static_cast<char>((kUnits + 1) & 0xFF);
    bytes[THeaderImage::kNextEndingOffset + 1] = static_cast<char>((kUnits + 1) >> 8);
    bytes.append(static_cast<size_t>(kUnits) * kBlock, '\x5A');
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
    TBuffer* b = table.FFile.GetBuffer(nullptr, 0, number(i++));
    if (!b) {
      state.SkipWithError("no buffer");
      break;
    }
    benchmark::DoNotOptimize(b->Data()[0]);
    table.FFile.PutBuffer(b);
    table.EndRead();
  }
}

void CacheHit(benchmark::State& state) {
  const auto span = static_cast<int32_t>(state.range(0));
  TTableDir dir;
  TBenchEngine engine(kUnits);
  TTable table(engine, dir);
  for (int32_t n = 1; n <= span; ++n) table.FFile.PutBuffer(table.FFile.GetBuffer(nullptr, 0, n));
  Access(state, table, [span](int32_t i) { return i % span + 1; });
  if (table.FFile.CacheMisses() != span) state.SkipWithError("a hit missed");
}
BENCHMARK(CacheHit)->Arg(1)->Arg(kUnits);

void CacheMiss(benchmark::State& state) {
  TTableDir dir;
  TBenchEngine engine(kSmallCache);
  TTable table(engine, dir);
  Access(state, table, [](int32_t i) { return i % kUnits + 1; });
  if (table.FFile.CacheHits() != 0) state.SkipWithError("a miss hit");
}
BENCHMARK(CacheMiss);

void CacheMissNonStrict(benchmark::State& state) {
  TTableDir dir;
  TBenchEngine engine(kSmallCache);
  TDataSession session(engine, "bench");
  TDataDirectory& directory = session.OpenDataDirectory("db", dir.Path(), false, false);
  TTable table(engine, dir);
  table.FLocks = &directory.Locks().AddDataTable("t1");
  Access(state, table, [](int32_t i) { return i % kUnits + 1; });
  if (table.FFile.CacheHits() != 0) state.SkipWithError("a miss hit");
}
BENCHMARK(CacheMissNonStrict);

}  // namespace
