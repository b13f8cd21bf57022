// Optimize and verify of 100,000 rows of the password book's entry table,
// in megabytes of table files per second, beside SQLite's VACUUM and
// PRAGMA integrity_check of the same rows in the same schema.
//
// The entries are the comparison harness's records (bench/harness), as in
// the import and export benchmark: the Cairn table with its primary index
// on PassID and ixName, case-insensitive, on Name, the notes in a memo;
// the SQLite table with an INTEGER PRIMARY KEY, an index on Name with
// NOCASE, the notes as TEXT. Every tenth row is deleted first, so that an
// optimize has slots to drop and VACUUM free pages to give back.
//
// Optimize: the table rewritten in primary order through its swap, without
// backups; it is made again before each iteration (untimed). Verify: the
// verification of the table, every phase, held exclusively. SQLite: VACUUM
// into the same file, and PRAGMA integrity_check, on a database made once.
// The rate is the size of the files before the operation over its time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench/cairn_bench_table.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_repair.h"

namespace {

using namespace cairn;
using cairn::bench::TBench;

constexpr int32_t kRows = 100000;

int64_t FilesSize(const TBench& bench, const std::string& name) {
  int64_t size = 0;
  for (const char* extension : {".dat", ".idx", ".blb"})
    size += static_cast<int64_t>(std::filesystem::file_size(bench.File(name + extension)));
  return size;
}

void Megabytes(benchmark::State& state, int64_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The table with every tenth row deleted.
void MakeTable(TBench& bench, bool encrypted) {
  bench.Create("itzarn", encrypted, kRows);
  TDataCursor& c = bench.Open("itzarn", true);
  TDataTable& t = c.DataTable();
  std::vector<uint8_t> r(t.RecordLength());
  for (int32_t slot = 10; slot <= kRows; slot += 10) t.DeleteRecord(slot, r.data());
  c.Free();
}

TDataCursor& Closed(TBench& bench) {
  TDataCursor& c = bench.Open("itzarn", true);
  c.CloseCursor();
  return c;
}

void Optimize(benchmark::State& state, bool encrypted) {
  TBench bench;
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeTable(bench, encrypted);
    bytes = FilesSize(bench, "itzarn");
    TDataCursor& c = Closed(bench);
    state.ResumeTiming();
    if (OptimizeTable(c, "", true, false) != kRows - kRows / 10)
      state.SkipWithError("rows missing");
    c.Free();
  }
  Megabytes(state, bytes);
}

void Verify(benchmark::State& state, bool encrypted) {
  TBench bench;
  MakeTable(bench, encrypted);
  const int64_t bytes = FilesSize(bench, "itzarn");
  TDataCursor& c = Closed(bench);
  for (auto _ : state)
    if (!VerifyTable(c, false, false)) state.SkipWithError("the table is not sound");
  c.Free();
  Megabytes(state, bytes);
}

void Exec(sqlite3* db, const char* sql, benchmark::State& state) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    state.SkipWithError(sqlite3_errmsg(db));
}

// The same rows, every tenth deleted, in a database file.
sqlite3* MakeSQLite(const std::string& path, benchmark::State& state) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db,
       "CREATE TABLE itzarn (PassID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Username TEXT, "
       "Password1 TEXT, Password2 TEXT, Notes TEXT); "
       "CREATE INDEX ixName ON itzarn (Name COLLATE NOCASE); BEGIN",
       state);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO itzarn VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (int32_t key = 1; key <= kRows; ++key) {
    const bench::TBenchRecord e = bench::MakeRecord(key, {});
    sqlite3_bind_int(insert, 1, key);
    int column = 2;
    for (const std::string* text :
         {&e.FName, &e.FUsername, &e.FPassword1, &e.FPassword2, &e.FNotes})
      sqlite3_bind_text(insert, column++, text->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "DELETE FROM itzarn WHERE PassID % 10 = 0; COMMIT", state);
  return db;
}

void SQLiteVacuum(benchmark::State& state) {
  TBench bench;
  const std::string path = bench.File("peer.db");
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = MakeSQLite(path, state);
    bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    state.ResumeTiming();
    Exec(db, "VACUUM", state);
    sqlite3_close(db);
  }
  Megabytes(state, bytes);
}

void SQLiteIntegrityCheck(benchmark::State& state) {
  TBench bench;
  const std::string path = bench.File("peer.db");
  sqlite3* db = MakeSQLite(path, state);
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    if (sqlite3_step(check) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
      state.SkipWithError("the database is not sound");
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  Megabytes(state, bytes);
}

BENCHMARK_CAPTURE(Optimize, Plain, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Optimize, Encrypted, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, Plain, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, Encrypted, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(SQLiteVacuum)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(SQLiteIntegrityCheck)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
