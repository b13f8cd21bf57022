// The read path through a cursor, at 100,000 rows of the password book's
// record: PassID (integer, the primary index), Name and Username (strings
// of 50), Password1 and Password2 (strings of 30) and Notes (a memo of 100
// to 400 bytes), with the case-insensitive index "ixName" on Name. The rows
// are inserted in key order, as the peers of the comparison harness store
// theirs. One iteration reads one row: the record and its memo.
//
// KeyLookup: Find of a random PassID on the primary index, then the memo.
// NameLookup: Find of the name of a random row, its case swapped, on ixName.
// ScanKey, ScanName: GetNextRecord in primary or in ixName order, then the
//   memo; back to the start at the end of the table.
// ScanBlock: the records alone, without their memos, in primary order, 32 at
//   a time through ReadNextRecordBlock, as the dataset layer fills its
//   buffers; the time is still per row.
//
// Each runs on each configuration: the table plain or encrypted; opened
// exclusively, shared (the default, non-strict change detection: a cache
// miss takes the read lock, each operation gives it back), or shared with
// strict change detection (every operation takes the read lock and reads the
// header stamp); with the engine's default caches (32 KiB data, 64 KiB
// index, 32 KiB blob) or with caches that hold the whole table, warmed
// before the timing starts.
//
// Counters, per row read: "calls" every kernel call the engine makes
// through the platform's TOSCalls (counted by the implementation installed
// here), "reads" the preads among them, "locks" the byte-range lock calls,
// "misses" the cache misses of the three files together, and "allocs" the
// allocations made (every operator new of the program is counted).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cairn_bench_table.h"
#include "bench/counting_os_calls.h"
#include "bench/harness/bench_random.h"
#include "bench/harness/bench_record.h"
#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "platform/os_calls.h"

namespace {

using namespace cairn;
using bench::TCountingOSCalls;

constexpr int32_t kRows = 100000;
constexpr size_t kLookupRing = 8192;
constexpr int32_t kBlockRows = 32;
constexpr uint16_t kPassID = 1, kName = 2, kUsername = 3, kPassword1 = 4, kPassword2 = 5,
                   kNotes = 6;

TCountingOSCalls gCalls;

std::atomic<int64_t> gAllocations{0};

enum class TAccess { kExclusive, kShared, kStrict };
enum class TCaches { kDefault, kWhole };

// The directory of the two tables, "plain" and "secret", made once per
// process and removed at its end.
class TTables {
 public:
  static const std::string& Directory() {
    static TTables tables;
    return tables.FPath;
  }

 private:
  TTables() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cairn-read-path-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    Make("plain", false);
    Make("secret", true);
  }
  ~TTables() { std::filesystem::remove_all(FPath); }

  void Make(const std::string& name, bool encrypted) {
    TDataEngine& engine = Engine();
    engine.Reset();
    engine.Initialize(engine.FLockFileName);
    InstallDataTables();
    TDataSession& session = engine.StartDataSession("make");
    TDataDirectory& dir = session.OpenDataDirectory("db", FPath, false, false);
    TDataTable& t = bench::CreateEntryTable(dir, name, encrypted);
    bench::FillEntryTable(t, kRows);
    dir.CloseDataTable(t, false, false, false, false);
    engine.Reset();
  }

  std::string FPath;
};

// A cursor on one table in one configuration, with the counting calls
// installed. One at a time: the engine's cache settings are the process's.
class TReader {
 public:
  TReader(bool encrypted, TAccess access, TCaches caches) : FScope(gCalls) {
    TDataEngine& engine = Engine();
    engine.Reset();
    if (caches == TCaches::kWhole) {
      engine.FMaxDataBufferSize = engine.FMaxIndexBufferSize = engine.FMaxBlobBufferSize = 1 << 30;
      engine.FMaxDataBufferCount = engine.FMaxIndexBufferCount = engine.FMaxBlobBufferCount = 1
                                                                                              << 20;
    } else {
      TDataEngine defaults;
      engine.FMaxDataBufferSize = defaults.FMaxDataBufferSize;
      engine.FMaxIndexBufferSize = defaults.FMaxIndexBufferSize;
      engine.FMaxBlobBufferSize = defaults.FMaxBlobBufferSize;
      engine.FMaxDataBufferCount = defaults.FMaxDataBufferCount;
      engine.FMaxIndexBufferCount = defaults.FMaxIndexBufferCount;
      engine.FMaxBlobBufferCount = defaults.FMaxBlobBufferCount;
    }
    engine.Initialize(engine.FLockFileName);
    InstallDataTables();
    FSession = &engine.StartDataSession("read");
    FSession->FStrictChangeDetection = access == TAccess::kStrict;
    FSession->AddPassword(bench::kPassword);
    TDataDirectory& dir = FSession->OpenDataDirectory("db", TTables::Directory(), false, false);
    FCursor = &TDataCursor::Create(dir);
    FCursor->SetTableName(encrypted ? "secret" : "plain");
    FCursor->FExclusive = access == TAccess::kExclusive;
    FCursor->OpenCursor();
    FRecord.resize(FCursor->RecordSize());
    FNotes.resize(bench::kMaxNotesSize);
  }
  ~TReader() { Engine().Reset(); }
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  TDataCursor& Cursor() { return *FCursor; }

  // Before the first row of an index order.
  void Start(const char* index) {
    FCursor->SetIndexName(index);
    FCursor->SetToBegin();
    FBlockCount = FBlockNext = 0;
  }

  // The memo of the row just read; its length.
  uint32_t ReadNotes() {
    uint32_t size = 0, read = 0;
    FCursor->OpenBlob(kNotes, FRecord.data(), kBlobReadOnly, false, true, size);
    if (size > FNotes.size()) FNotes.resize(size);
    FCursor->GetBlob(kNotes, FRecord.data(), 0, FNotes.data(), size, read, false);
    FCursor->FreeBlob(kNotes, FRecord.data(), false);
    benchmark::DoNotOptimize(FNotes.data());
    return read;
  }

  // The search record of the row of key for the current index: its PassID
  // on the primary index, its name with the case swapped on ixName.
  void SearchFor(int32_t key, std::vector<uint8_t>& search) {
    search.resize(FCursor->RecordSize());
    FCursor->InitRecord(search.data());
    if (FCursor->IndexPos() == 0) {
      uint8_t bytes[4];
      StoreLE<int32_t>(bytes, key);
      FCursor->PutField(kPassID, search.data(), bytes);
    } else {
      std::string name = bench::SwapCase(bench::MakeName(key, false));
      name.resize(bench::kNameSize + 1, '\0');
      FCursor->PutField(kName, search.data(), reinterpret_cast<const uint8_t*>(name.data()));
    }
  }

  // Finds the row of key through the current index with its search record.
  bool Find(int32_t key, const std::vector<uint8_t>& search) {
    if (!FCursor->Find(false, search.data(), 0, false, 0, FRecord.data())) return false;
    uint8_t bytes[4];
    FCursor->GetField(kPassID, FRecord.data(), bytes);
    return LoadLE<int32_t>(bytes) == key && ReadNotes() >= bench::kMinNotesSize;
  }

  // The next row of the current order, from the start again after the end.
  bool Next() {
    if (FCursor->GetNextRecord(FRecord.data()) != 0) {
      FCursor->SetToBegin();
      if (FCursor->GetNextRecord(FRecord.data()) != 0) return false;
    }
    return ReadNotes() >= bench::kMinNotesSize;
  }

  // The next record of a record block in the current order; a new block
  // when this one is used up, from the start again after the end.
  bool NextFromBlock() {
    const size_t size = FCursor->RecordSize();
    if (FBlockNext == FBlockCount) {
      FBlock.resize(size * kBlockRows);
      int32_t n = kBlockRows;
      FCursor->ReadNextRecordBlock(n, FBlock.data(), nullptr);
      if (n == 0) {
        FCursor->SetToBegin();
        n = kBlockRows;
        FCursor->ReadNextRecordBlock(n, FBlock.data(), nullptr);
      }
      FBlockCount = n;
      FBlockNext = 0;
      if (n == 0) return false;
    }
    uint8_t bytes[4];
    FCursor->GetField(kPassID, FBlock.data() + size * static_cast<size_t>(FBlockNext++), bytes);
    return LoadLE<int32_t>(bytes) > 0;
  }

  int64_t Misses() const {
    const TTableStatistics s = FCursor->DataTable().Statistics();
    return int64_t{s.Data.CacheMisses} + s.Index.CacheMisses + s.Blob.CacheMisses;
  }

 private:
  TOSCallsScope FScope;
  TDataSession* FSession = nullptr;
  TDataCursor* FCursor = nullptr;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FNotes;
  std::vector<uint8_t> FBlock;
  int32_t FBlockCount = 0;
  int32_t FBlockNext = 0;
};

enum class TOperation { kKeyLookup, kNameLookup, kScanKey, kScanName, kScanBlock };

struct TConfiguration {
  TOperation Operation;
  bool Encrypted;
  TAccess Access;
  TCaches Caches;
};

// The reader of the configuration running, kept across the runs Google
// Benchmark makes of its cases, so that opening and warming happen once per
// configuration. Made after the tables and the engine, so that it goes
// before them at the end.
TReader& ReaderFor(const TConfiguration& c, const std::string& configuration) {
  TTables::Directory();
  static std::unique_ptr<TReader> reader;
  static std::string current;
  if (current == configuration) return *reader;
  reader.reset();
  current.clear();
  reader = std::make_unique<TReader>(c.Encrypted, c.Access, c.Caches);
  if (c.Caches == TCaches::kWhole) {
    // Every record, blob and leaf through the scans of both orders, the
    // inner pages through lookups spread over the keys.
    TDataCursor& cursor = reader->Cursor();
    for (const char* index : {"ixName", ""}) {
      cursor.SetIndexName(index);
      cursor.SetToBegin();
      for (int32_t i = 0; i < kRows; ++i) reader->Next();
      std::vector<uint8_t> search;
      for (int32_t key = 1; key <= kRows; key += 16) {
        reader->SearchFor(key, search);
        reader->Find(key, search);
      }
    }
  }
  current = configuration;
  return *reader;
}

void ReadRows(benchmark::State& state, const TConfiguration& c, const std::string& configuration) {
  TReader& reader = ReaderFor(c, configuration);
  const bool byName =
      c.Operation == TOperation::kNameLookup || c.Operation == TOperation::kScanName;
  reader.Start(byName ? "ixName" : "");
  const bool lookup =
      c.Operation == TOperation::kKeyLookup || c.Operation == TOperation::kNameLookup;
  // The rows to look up, random, with their search records made before the
  // timing.
  std::vector<int32_t> keys(lookup ? kLookupRing : 0);
  std::vector<std::vector<uint8_t>> searches(keys.size());
  bench::TBenchRandom random(0x5265616450617468ULL);
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<int32_t>(random.Below(kRows)) + 1;
    reader.SearchFor(keys[i], searches[i]);
  }
  size_t next = 0;
  const int64_t calls = gCalls.Total();
  const int64_t reads = gCalls.Count(TCountingOSCalls::kRead);
  const int64_t locks = gCalls.Count(TCountingOSCalls::kLock);
  const int64_t misses = reader.Misses();
  const int64_t allocations = gAllocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    bool ok;
    if (lookup) {
      ok = reader.Find(keys[next], searches[next]);
      next = (next + 1) % keys.size();
    } else if (c.Operation == TOperation::kScanBlock) {
      ok = reader.NextFromBlock();
    } else {
      ok = reader.Next();
    }
    if (!ok) {
      state.SkipWithError("a row was not found or read wrong");
      break;
    }
  }
  const auto perRow = benchmark::Counter::kAvgIterations;
  state.counters["calls"] = benchmark::Counter(static_cast<double>(gCalls.Total() - calls), perRow);
  state.counters["reads"] = benchmark::Counter(
      static_cast<double>(gCalls.Count(TCountingOSCalls::kRead) - reads), perRow);
  state.counters["locks"] = benchmark::Counter(
      static_cast<double>(gCalls.Count(TCountingOSCalls::kLock) - locks), perRow);
  state.counters["misses"] =
      benchmark::Counter(static_cast<double>(reader.Misses() - misses), perRow);
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(gAllocations.load(std::memory_order_relaxed) - allocations), perRow);
}

// Every operation on every configuration, one benchmark each, named
// Operation/cipher/access/caches.
const bool gRegistered = [] {
  const struct {
    TOperation Operation;
    const char* Name;
  } operations[] = {{TOperation::kKeyLookup, "KeyLookup"},
                    {TOperation::kNameLookup, "NameLookup"},
                    {TOperation::kScanKey, "ScanKey"},
                    {TOperation::kScanName, "ScanName"},
                    {TOperation::kScanBlock, "ScanBlock"}};
  const struct {
    TAccess Access;
    const char* Name;
  } accesses[] = {{TAccess::kExclusive, "exclusive"},
                  {TAccess::kShared, "shared"},
                  {TAccess::kStrict, "strict"}};
  for (const TCaches caches : {TCaches::kDefault, TCaches::kWhole}) {
    for (const bool encrypted : {false, true}) {
      for (const auto& access : accesses) {
        for (const auto& operation : operations) {
          const std::string configuration = std::string(encrypted ? "encrypted" : "plain") + "/" +
                                            access.Name + "/" +
                                            (caches == TCaches::kWhole ? "whole" : "default");
          const TConfiguration c{operation.Operation, encrypted, access.Access, caches};
          benchmark::RegisterBenchmark(
              (std::string(operation.Name) + "/" + configuration).c_str(),
              [c, configuration](benchmark::State& state) { ReadRows(state, c, configuration); });
        }
      }
    }
  }
  return true;
}();

}  // namespace

// Counts the allocations of the whole program.
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t /*size*/) noexcept {
  std::free(p);
}
