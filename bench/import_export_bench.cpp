// Export and import of 100,000 rows of the password book's entry table as
// delimited text, in rows per second, beside the SQLite shell's .import of
// the same file into the same schema.
//
// The entries are the comparison harness's records (bench/harness): PassID,
// Name and Username of up to 50 characters, two passwords of up to 30 and
// notes as a memo, which an export writes empty. The Cairn table has the
// primary index on PassID and ixName, case-insensitive, on Name; the SQLite
// table the same (an INTEGER PRIMARY KEY and an index with NOCASE).
//
// Export: the whole table in primary order into a new file. Import: the file
// into an empty table, exclusive (the changes stay in the caches until the
// table is closed, which is timed too) or shared (each record flushed
// through to the files under the table write lock, as other users would see
// it); plain and encrypted. SQLite: a fresh database file with the schema,
// then `sqlite3 DB ".import --csv --skip 1 FILE itzarn"` in one process,
// which runs the import in one transaction.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/cairn_bench_table.h"

namespace {

using namespace cairn;
using cairn::bench::TBench;

constexpr int32_t kRows = 100000;

void Rate(benchmark::State& state) {
  state.counters["rows/s"] =
      benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void Export(benchmark::State& state, bool encrypted) {
  TBench bench;
  bench.Create("itzarn", encrypted, kRows);
  TDataCursor& c = bench.Open("itzarn", false);
  for (auto _ : state) {
    if (c.ExportTable(bench.File("itzarn.csv"), {}, true, c.FieldDefinitions()) != kRows)
      state.SkipWithError("rows missing");
  }
  Rate(state);
}

void Import(benchmark::State& state, bool encrypted, bool exclusive) {
  TBench bench;
  bench.Create("itzarn", encrypted, kRows);
  {
    TDataCursor& c = bench.Open("itzarn", false);
    c.ExportTable(bench.File("itzarn.csv"), {}, true, c.FieldDefinitions());
    c.Free();
  }
  for (auto _ : state) {
    state.PauseTiming();
    bench.Create("target", encrypted, 0);
    TDataCursor& c = bench.Open("target", exclusive);
    state.ResumeTiming();
    if (c.ImportTable(bench.File("itzarn.csv"), {}, {}, true) != kRows)
      state.SkipWithError("rows missing");
    c.Free();
  }
  Rate(state);
}

void SQLiteShellImport(benchmark::State& state) {
  TBench bench;
  bench.Create("itzarn", false, kRows);
  {
    TDataCursor& c = bench.Open("itzarn", false);
    c.ExportTable(bench.File("itzarn.csv"), {}, true, c.FieldDefinitions());
    c.Free();
  }
  const std::string db = bench.File("peer.db");
  const std::string schema =
      "sqlite3 " + db +
      " 'CREATE TABLE itzarn (PassID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Username TEXT, "
      "Password1 TEXT, Password2 TEXT, Notes TEXT); "
      "CREATE INDEX ixName ON itzarn (Name COLLATE NOCASE);'";
  const std::string import =
      "sqlite3 " + db + " '.import --csv --skip 1 " + bench.File("itzarn.csv") + " itzarn'";
  const std::string count = "sqlite3 " + db + " 'SELECT count(*) FROM itzarn'";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(db);
    if (std::system(schema.c_str()) != 0) state.SkipWithError("sqlite3 schema");
    state.ResumeTiming();
    if (std::system(import.c_str()) != 0) state.SkipWithError("sqlite3 .import");
  }
  FILE* out = popen(count.c_str(), "r");
  int rows = 0;
  if (out == nullptr || std::fscanf(out, "%d", &rows) != 1 || rows != kRows)
    state.SkipWithError("SQLite imported another number of rows");
  if (out != nullptr) pclose(out);
  Rate(state);
}

BENCHMARK_CAPTURE(Export, Plain, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Export, Encrypted, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Import, PlainExclusive, false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Import, EncryptedExclusive, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Import, PlainShared, false, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(SQLiteShellImport)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
