// Cursor filters over 100,000 entries of the password book, beside the same
// WHERE in SQLite.
//
// The Cairn table is the entry table of bench/cairn_bench_table.h (ixName,
// case-insensitive, on Name), opened shared as the password book opens it,
// in ixName order, with 4 MiB for each of its caches (data, index, blobs);
// the SQLite table has the same rows, an INTEGER PRIMARY KEY and an index on
// Name COLLATE NOCASE, in a database file beside it (WAL, 4 MiB of cache). One iteration is one
// filter: Cairn adds a filter (case- insensitive, costs calculated), activates it, reads every
// visible record and drops the filter; SQLite steps a prepared SELECT of the same columns through
// every row. Conditions:
// - Equality: Name = one entry's name (one row): the index gives the row.
// - Prefix: Name LIKE 'go%' (about 150 rows): the index's range of the prefix.
// - Contains: Name LIKE '%et%': every record is read and tested.
// - Range: PassID > 50000 AND PassID <= 51000 (1,000 rows): the primary
//   index's range, the rows in name order.
// The counter "rows" is the number of rows read; both read the same number.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/cairn_bench_table.h"

namespace {

using namespace cairn;
using cairn::bench::TBench;

constexpr int32_t kRows = 100000;

struct TCondition {
  std::string Filter;
  std::string Where;
};

TCondition Condition(int which) {
  const std::string name = bench::MakeName(kRows / 2, false);
  switch (which) {
    case 0:
      return {"Name = '" + name + "'", "Name = '" + name + "' COLLATE NOCASE"};
    case 1:
      return {"Name LIKE 'go%'", "Name LIKE 'go%'"};
    case 2:
      return {"Name LIKE '%et%'", "Name LIKE '%et%'"};
    default:
      return {"PassID > 50000 AND PassID <= 51000", "PassID > 50000 AND PassID <= 51000"};
  }
}

// The tables, made once for all benchmarks of the run.
struct TTables {
  // 4 MiB of cache each, as SQLite has.
  TBench Bench{4 << 20};
  sqlite3* Peer = nullptr;

  TTables() {
    Bench.Create("plain", false, kRows);
    Bench.Create("encrypted", true, kRows);
    if (sqlite3_open(Bench.File("peer.db").c_str(), &Peer) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open");
    Exec(
        "PRAGMA journal_mode = WAL; PRAGMA cache_size = -4096; "
        "CREATE TABLE itzarn (PassID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Username TEXT, "
        "Password1 TEXT, Password2 TEXT, Notes TEXT); "
        "CREATE INDEX ixName ON itzarn (Name COLLATE NOCASE); BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Peer, "INSERT INTO itzarn VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t key = 1; key <= kRows; ++key) {
      const bench::TBenchRecord e = bench::MakeRecord(key, {});
      sqlite3_bind_int(insert, 1, key);
      int column = 2;
      for (const std::string* text :
           {&e.FName, &e.FUsername, &e.FPassword1, &e.FPassword2, &e.FNotes}) {
        sqlite3_bind_text(insert, column++, text->c_str(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
      }
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite3 insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT; ANALYZE");
  }
  ~TTables() { sqlite3_close(Peer); }
  TTables(const TTables&) = delete;
  TTables& operator=(const TTables&) = delete;

  void Exec(const char* sql) {
    if (sqlite3_exec(Peer, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Peer));
  }
};

TTables& Tables() {
  static TTables tables;
  return tables;
}

void CairnFilter(benchmark::State& state, int which, bool encrypted) {
  const TCondition condition = Condition(which);
  TDataCursor& c = Tables().Bench.Open(encrypted ? "encrypted" : "plain", false);
  c.SetIndexName("ixName");
  std::vector<uint8_t> record(c.RecordSize());
  int rows = 0;
  TOptimizeLevel level = olNone;
  double activation = 0;
  for (auto _ : state) {
    TFilterParams params;
    params.FilterExpr = condition.Filter;
    params.CaseInsensitive = true;
    params.CalculateCosts = true;
    const TFilterHandle handle = c.AddFilter(std::move(params));
    c.ActivateFilter(handle);
    activation += c.FilterExecutionTime();
    level = c.GetFilter(handle).OptimizeLevel();
    rows = 0;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) ++rows;
    c.DropFilter(handle);
  }
  c.Free();
  state.counters["rows"] = rows;
  state.counters["level"] = level;
  // The share of the time that building the filter's bitmaps and keys takes.
  state.counters["activation"] = benchmark::Counter(activation, benchmark::Counter::kAvgIterations);
}

void SQLiteWhere(benchmark::State& state, int which) {
  const TCondition condition = Condition(which);
  sqlite3* db = Tables().Peer;
  sqlite3_stmt* select = nullptr;
  const std::string sql =
      "SELECT PassID, Name, Username, Password1, Password2, Notes FROM itzarn WHERE " +
      condition.Where;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
      ++rows;
    }
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.counters["rows"] = rows;
}

BENCHMARK_CAPTURE(CairnFilter, Equality, 0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CairnFilter, EqualityEncrypted, 0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SQLiteWhere, Equality, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CairnFilter, Prefix, 1, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CairnFilter, PrefixEncrypted, 1, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SQLiteWhere, Prefix, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CairnFilter, Contains, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairnFilter, ContainsEncrypted, 2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SQLiteWhere, Contains, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairnFilter, Range, 3, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CairnFilter, RangeEncrypted, 3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SQLiteWhere, Range, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
