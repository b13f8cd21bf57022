// The write path through a cursor, on a table of the password book's record
// (as the read path's: PassID, the primary index; Name and Username of 50;
// Password1 and Password2 of 30; Notes, a memo of 100 to 400 bytes; the
// case-insensitive index "ixName" on Name) opened shared, with SQLite beside
// it. One iteration is one change:
//
// Insert: a new row with its memo, appended (AppendRecord).
// UpdatePlain: Find of a random PassID, the read for the edit, a new
//   Password1 (no key field), ModifyRecord.
// UpdateKey: the same with a new Name, the key of ixName.
// Delete: Find of a random PassID, DeleteRecord.
// BulkInsert: one row of 100,000 inserted into an empty table in one
//   transaction, whose commit is part of the last iteration.
//
// Outside BulkInsert every change is committed on its own: it takes the
// table write lock and the record lock, makes its checks, writes, flushes
// (every dirty unit and header to the operating system, no sync) and gives
// the locks back. Those run on a copy of a table of 100,000 rows made
// afresh for each run, 10,000 changes a run, with the engine's default
// caches (32 KiB data, 64 KiB index, 32 KiB blob) or with caches that hold
// the whole table, warmed before the timing; plain and encrypted. A Find
// or a read for the edit costs what it costs in a program: it is timed.
//
// SQLite (WAL, synchronous=NORMAL, 4 MiB of page cache, shared locking,
// statements prepared once; the comparison harness's adapter) runs the
// same changes as statements: INSERT, UPDATE ... SET Password1, UPDATE ...
// SET Name and DELETE, each by PassID and autocommitted, and the bulk
// insert inside BEGIN ... COMMIT.
//
// Counters, per change: "calls" every kernel call the engine makes through
// the platform's TOSCalls, and among them "reads" (pread), "writes"
// (pwrite), "locks" (byte-range lock calls) and "syncs"; "misses" the cache
// misses of the three files together.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/cairn_bench_table.h"
#include "bench/counting_os_calls.h"
#include "bench/harness/bench_random.h"
#include "bench/harness/bench_record.h"
#include "bench/harness/sqlite_adapter.h"
#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"

namespace {

using namespace cairn;
namespace fs = std::filesystem;
using bench::TCountingOSCalls;

constexpr int32_t kRows = 100000;
constexpr int64_t kChangesPerRun = 10000;
constexpr uint16_t kPassID = 1, kName = 2, kUsername = 3, kPassword1 = 4, kPassword2 = 5,
                   kNotes = 6;

TCountingOSCalls gCalls;

enum class TOperation { kInsert, kUpdatePlain, kUpdateKey, kDelete, kBulkInsert };
enum class TCaches { kDefault, kWhole };

// The benchmark's directory, with the tables of 100,000 rows each run
// starts from ("plain", "secret"; SQLite's in "sqlite/"), made once per
// process and removed at its end.
class TTemplates {
 public:
  static TTemplates& Get() {
    static TTemplates templates;
    return templates;
  }
  const std::string& Directory() const { return FPath; }
  // A fresh directory for one run's SQLite table.
  std::string SqliteRun() const { return FPath + "/sqlite-run"; }
  std::string SqliteTemplate() const { return FPath + "/sqlite"; }

  // Copies the template of a table to the table "work".
  void CopyToWork(bool encrypted) const {
    for (const char* extension : {".dat", ".idx", ".blb"})
      fs::copy_file(FPath + "/" + (encrypted ? "secret" : "plain") + extension,
                    FPath + "/work" + extension, fs::copy_options::overwrite_existing);
  }
  void CopySqliteToRun() const {
    fs::remove_all(SqliteRun());
    fs::copy(SqliteTemplate(), SqliteRun());
  }


 private:
  TTemplates() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cairn-write-path-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    Make("plain", false);
    Make("secret", true);
    MakeSqlite();
  }
  ~TTemplates() { fs::remove_all(FPath); }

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

  void MakeSqlite() {
    fs::create_directory(SqliteTemplate());
    bench::TBenchSettings settings;
    settings.FDirectory = SqliteTemplate();
    auto sqlite = bench::MakeSqliteAdapter(settings, bench::TSqliteCipher::kNone);
    sqlite->Create();
    sqlite->Begin();
    for (int32_t key = 1; key <= kRows; ++key) sqlite->Insert(bench::MakeRecord(key, {}));
    sqlite->Commit();
    sqlite->Close();
  }

  std::string FPath;
};

// A shared cursor on the table "work" of the benchmark's directory, with
// the counting calls installed. One at a time: the engine's cache settings
// are the process's.
class TWriter {
 public:
  explicit TWriter(TCaches caches) : FScope(gCalls) {
    TDataEngine& engine = Engine();
    engine.Reset();
    const TDataEngine defaults;
    const bool whole = caches == TCaches::kWhole;
    engine.FMaxDataBufferSize = whole ? 1 << 30 : defaults.FMaxDataBufferSize;
    engine.FMaxIndexBufferSize = whole ? 1 << 30 : defaults.FMaxIndexBufferSize;
    engine.FMaxBlobBufferSize = whole ? 1 << 30 : defaults.FMaxBlobBufferSize;
    engine.FMaxDataBufferCount = whole ? 1 << 20 : defaults.FMaxDataBufferCount;
    engine.FMaxIndexBufferCount = whole ? 1 << 20 : defaults.FMaxIndexBufferCount;
    engine.FMaxBlobBufferCount = whole ? 1 << 20 : defaults.FMaxBlobBufferCount;
    engine.Initialize(engine.FLockFileName);
    InstallDataTables();
    FSession = &engine.StartDataSession("write");
    FSession->AddPassword(bench::kPassword);
    FDirectory = &FSession->OpenDataDirectory("db", TTemplates::Get().Directory(), false, false);
  }
  ~TWriter() { Engine().Reset(); }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  TDataDirectory& Directory() { return *FDirectory; }
  TDataCursor& Cursor() { return *FCursor; }

  void Open() {
    FCursor = &TDataCursor::Create(*FDirectory);
    FCursor->SetTableName("work");
    FCursor->OpenCursor();
    FRecord.resize(FCursor->RecordSize());
  }

  // Reads every record with its memo and looks up keys spread over the
  // table, so that a cache that can hold it all holds it all.
  void Warm() {
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(FRecord.data()) == 0) {
      uint32_t size = 0;
      FCursor->OpenBlob(kNotes, FRecord.data(), kBlobReadOnly, false, true, size);
      FCursor->FreeBlob(kNotes, FRecord.data(), false);
    }
    for (int32_t key = 1; key <= kRows; key += 16) Seek(key);
    FCursor->SetIndexName("ixName");
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(FRecord.data()) == 0) {
    }
    FCursor->SetIndexName("");
  }

  void Insert(const bench::TBenchRecord& r) {
    TDataCursor& c = *FCursor;
    c.InitRecord(FRecord.data());
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, r.FKey);
    c.PutField(kPassID, FRecord.data(), bytes);
    PutText(kName, r.FName);
    PutText(kUsername, r.FUsername);
    PutText(kPassword1, r.FPassword1);
    PutText(kPassword2, r.FPassword2);
    uint32_t size = 0;
    c.OpenBlob(kNotes, FRecord.data(), kBlobReadWrite, false, false, size);
    c.PutBlob(kNotes, FRecord.data(), 0, reinterpret_cast<const uint8_t*>(r.FNotes.data()),
              static_cast<int64_t>(r.FNotes.size()), false);
    c.AppendRecord(FRecord.data());
    c.FreeBlob(kNotes, FRecord.data(), false);
  }

  // A new text in one field of the row with that key.
  void Update(int32_t key, uint16_t field, const std::string& text) {
    if (!Seek(key) || FCursor->GetCurrentRecord(FRecord.data(), true) != 0)
      throw std::runtime_error("no row " + std::to_string(key));
    PutText(field, text);
    FCursor->ModifyRecord(FRecord.data());
  }

  void Delete(int32_t key) {
    if (!Seek(key)) throw std::runtime_error("no row " + std::to_string(key));
    FCursor->DeleteRecord(FRecord.data());
  }

  int64_t Misses() const {
    const TTableStatistics s = FCursor->DataTable().Statistics();
    return int64_t{s.Data.CacheMisses} + s.Index.CacheMisses + s.Blob.CacheMisses;
  }

 private:
  // The row with that key made current and read; false when there is none.
  bool Seek(int32_t key) {
    TDataCursor& c = *FCursor;
    c.InitRecord(FRecord.data());
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, key);
    c.PutField(kPassID, FRecord.data(), bytes);
    return c.Find(false, FRecord.data(), 0, false, 0, FRecord.data());
  }

  void PutText(uint16_t field, const std::string& text) {
    FText = text;
    FText.resize(FCursor->GetFieldDefinition(field).DataSize, '\0');
    FCursor->PutField(field, FRecord.data(), reinterpret_cast<const uint8_t*>(FText.data()));
  }

  TOSCallsScope FScope;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  TDataCursor* FCursor = nullptr;
  std::vector<uint8_t> FRecord;
  std::string FText;
};

// The rows a run changes: new keys above the table's for inserts, distinct
// random keys of the table otherwise; with the records their changes need,
// made before the timing.
struct TWork {
  std::vector<int32_t> Keys;
  std::vector<bench::TBenchRecord> Records;

  TWork(TOperation operation, int64_t count) {
    if (operation == TOperation::kInsert || operation == TOperation::kBulkInsert) {
      const int32_t first = operation == TOperation::kInsert ? kRows + 1 : 1;
      for (int64_t i = 0; i < count; ++i)
        Records.push_back(bench::MakeRecord(first + static_cast<int32_t>(i), {}));
      return;
    }
    std::vector<int32_t> all(kRows);
    for (int32_t i = 0; i < kRows; ++i) all[static_cast<size_t>(i)] = i + 1;
    bench::TBenchRandom random(0x5772697465506174ULL);
    for (int64_t i = 0; i < count; ++i) {
      const size_t pick = i + random.Below(static_cast<uint64_t>(kRows - i));
      std::swap(all[static_cast<size_t>(i)], all[pick]);
      Keys.push_back(all[static_cast<size_t>(i)]);
      const bench::TRecordVersion changed{operation == TOperation::kUpdateKey,
                                          operation == TOperation::kUpdatePlain};
      if (operation != TOperation::kDelete)
        Records.push_back(bench::MakeRecord(Keys.back(), changed));
    }
  }
};

// The counters of one benchmark, from the counts at its start.
class TCounts {
 public:
  TCounts() { Take(FStart); }
  void Report(benchmark::State& state, int64_t misses) const {
    std::array<int64_t, TCountingOSCalls::kKinds + 1> now;
    Take(now);
    const auto perChange = benchmark::Counter::kAvgIterations;
    const char* const names[] = {"reads", "writes", "locks", "syncs"};
    for (int k = 0; k < 4; ++k)
      state.counters[names[k]] =
          benchmark::Counter(static_cast<double>(now[k] - FStart[k]), perChange);
    state.counters["calls"] = benchmark::Counter(
        static_cast<double>(now[TCountingOSCalls::kKinds] - FStart[TCountingOSCalls::kKinds]),
        perChange);
    state.counters["misses"] = benchmark::Counter(static_cast<double>(misses), perChange);
  }

 private:
  static void Take(std::array<int64_t, TCountingOSCalls::kKinds + 1>& counts) {
    for (int k = 0; k < TCountingOSCalls::kKinds; ++k)
      counts[k] = gCalls.Count(static_cast<TCountingOSCalls::TKind>(k));
    counts[TCountingOSCalls::kKinds] = gCalls.Total();
  }
  std::array<int64_t, TCountingOSCalls::kKinds + 1> FStart;
};

void CairnChanges(benchmark::State& state, TOperation operation, bool encrypted, TCaches caches) {
  TTemplates& templates = TTemplates::Get();
  const bool bulk = operation == TOperation::kBulkInsert;
  const TWork work(operation, bulk ? kRows : kChangesPerRun);
  TWriter writer(caches);
  if (bulk) {
    for (const char* extension : {".dat", ".idx", ".blb"})
      fs::remove(templates.Directory() + "/work" + extension);
    TDataTable& made = bench::CreateEntryTable(writer.Directory(), "work", encrypted);
    writer.Directory().CloseDataTable(made, false, false, false, false);
  } else {
    templates.CopyToWork(encrypted);
  }
  writer.Open();
  if (caches == TCaches::kWhole) writer.Warm();
  if (bulk) writer.Directory().StartTransaction({"work"});
  const int64_t misses = writer.Misses();
  const TCounts counts;
  size_t i = 0;
  for (auto _ : state) {
    switch (operation) {
      case TOperation::kInsert:
        writer.Insert(work.Records[i]);
        break;
      case TOperation::kBulkInsert:
        writer.Insert(work.Records[i]);
        if (i + 1 == work.Records.size()) writer.Directory().CommitTransaction(false, true);
        break;
      case TOperation::kUpdatePlain:
        writer.Update(work.Keys[i], kPassword1, work.Records[i].FPassword1);
        break;
      case TOperation::kUpdateKey:
        writer.Update(work.Keys[i], kName, work.Records[i].FName);
        break;
      case TOperation::kDelete:
        writer.Delete(work.Keys[i]);
        break;
    }
    ++i;
  }
  counts.Report(state, writer.Misses() - misses);
  if (writer.Cursor().TotalRecordCount() !=
      kRows + (operation == TOperation::kInsert ? static_cast<int32_t>(i) : 0) -
          (operation == TOperation::kDelete ? static_cast<int32_t>(i) : 0))
    state.SkipWithError("the table does not hold the rows it should");
}

void SqliteChanges(benchmark::State& state, TOperation operation) {
  TTemplates& templates = TTemplates::Get();
  const bool bulk = operation == TOperation::kBulkInsert;
  const TWork work(operation, bulk ? kRows : kChangesPerRun);
  bench::TBenchSettings settings;
  settings.FDirectory = templates.SqliteRun();
  if (bulk) {
    fs::remove_all(settings.FDirectory);
    fs::create_directory(settings.FDirectory);
  } else {
    templates.CopySqliteToRun();
  }
  auto sqlite = bench::MakeSqliteAdapter(settings, bench::TSqliteCipher::kNone);
  if (bulk) {
    sqlite->Create();
    sqlite->Begin();
  } else {
    sqlite->Open();
  }
  size_t i = 0;
  for (auto _ : state) {
    switch (operation) {
      case TOperation::kInsert:
        sqlite->Insert(work.Records[i]);
        break;
      case TOperation::kBulkInsert:
        sqlite->Insert(work.Records[i]);
        if (i + 1 == work.Records.size()) sqlite->Commit();
        break;
      case TOperation::kUpdatePlain:
        sqlite->UpdatePassword1(work.Keys[i], work.Records[i].FPassword1);
        break;
      case TOperation::kUpdateKey:
        sqlite->UpdateName(work.Keys[i], work.Records[i].FName);
        break;
      case TOperation::kDelete:
        sqlite->Delete(work.Keys[i]);
        break;
    }
    ++i;
  }
  sqlite->Close();
}

const bool gRegistered = [] {
  const struct {
    TOperation Operation;
    const char* Name;
  } operations[] = {{TOperation::kInsert, "Insert"},
                    {TOperation::kUpdatePlain, "UpdatePlain"},
                    {TOperation::kUpdateKey, "UpdateKey"},
                    {TOperation::kDelete, "Delete"},
                    {TOperation::kBulkInsert, "BulkInsert"}};
  for (const auto& operation : operations) {
    const int64_t iterations =
        operation.Operation == TOperation::kBulkInsert ? kRows : kChangesPerRun;
    for (const TCaches caches : {TCaches::kDefault, TCaches::kWhole}) {
      for (const bool encrypted : {false, true}) {
        const std::string name = std::string(operation.Name) + "/" +
                                 (encrypted ? "encrypted" : "plain") + "/" +
                                 (caches == TCaches::kWhole ? "whole" : "default");
        benchmark::RegisterBenchmark(
            name.c_str(),
            [o = operation.Operation, encrypted, caches](benchmark::State& state) {
              CairnChanges(state, o, encrypted, caches);
            })
            ->Iterations(iterations)
            ->Unit(benchmark::kMicrosecond);
      }
    }
    benchmark::RegisterBenchmark(
        (std::string(operation.Name) + "/sqlite").c_str(),
        [o = operation.Operation](benchmark::State& state) { SqliteChanges(state, o); })
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
