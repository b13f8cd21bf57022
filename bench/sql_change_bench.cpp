// SQL changes and joins at 10,000 and 100,000 rows, beside the same
// statements in SQLite, both prepared once and executed in the loop. The
// environment variable CAIRN_BENCH_ROWS chooses other sizes of t: a list
// of row counts separated by commas (CAIRN_BENCH_ROWS=1000000).
//
// Tables: t(id, k, v, s) with n rows (id 1..n, the primary key; k a
// scrambled copy of id, indexed; v = id % 100; s a short text) and
// u(id, tid, w) with n / 10 rows (tid = every tenth t.id, indexed;
// w = id % 100). SQLite has the same rows, indexes and an INTEGER PRIMARY
// KEY, in a WAL database file beside the Cairn tables, with 4 MiB of cache;
// Cairn has 4 MiB for each cache. Statements:
// - UpdatePercent: UPDATE t SET v = v + 1 WHERE k BETWEEN x AND x + n/100 - 1
//   (1 % of the rows, through the index on k).
// - DeletePercent: DELETE FROM t WHERE k BETWEEN ... (1 %); the rows are put
//   back outside the timing.
// - InsertSelect: INSERT INTO c SELECT * FROM t (every row); c is emptied
//   outside the timing.
// - InsertAutocommit / InsertTransaction: 10,000 single-row INSERTs with a
//   parameter, each in its own transaction, or all in one.
// - JoinSmallFirst / JoinLargeFirst: u JOIN t and t JOIN u ON t.id = u.tid,
//   in the declared order (NOJOINOPTIMIZE); n / 10 rows.
// - LeftJoin: t LEFT JOIN u (n rows, nine in ten without a match).
// - InSubSelect: t WHERE id IN (SELECT tid FROM u WHERE w < 50).
// - InSubSelectPerRow: the same with id + 0 tested, an expression that no
//   index answers, so that every row of t is tested against the sub-select.
// - InsertRow / UpdateRowByKey: one parameterised INSERT into w, or UPDATE
//   of t by id, per iteration, autocommitted; prepared once, or prepared
//   (and freed) every time.
// The SELECTs read every row of their result; the counter "rows" is the
// number of rows read or changed per iteration, the same on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/cairn_bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"

namespace {

using namespace cairn;

constexpr int32_t kInserts = 10000;

// A scrambled permutation of 1..n: k of row id.
int32_t KeyOf(int32_t id, int32_t n) {
  return static_cast<int32_t>((int64_t{id} * 7919) % n) + 1;
}

class TCairnSide {
 public:
  explicit TCairnSide(int32_t n) : FBench(4 << 20) {
    Run("CREATE TABLE t (id INTEGER, k INTEGER, v INTEGER, s VARCHAR(20), PRIMARY KEY (id))");
    Run("CREATE INDEX ixK ON t (k)");
    Run("CREATE TABLE u (id INTEGER, tid INTEGER, w INTEGER, PRIMARY KEY (id))");
    Run("CREATE INDEX ixTid ON u (tid)");
    Run("CREATE TABLE c (id INTEGER, k INTEGER, v INTEGER, s VARCHAR(20))");
    Run("CREATE TABLE w (id INTEGER, v INTEGER)");
    TQueryStatement* fill = Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    Run("START TRANSACTION");
    for (int32_t id = 1; id <= n; ++id)
      Execute(fill, {id, KeyOf(id, n), id % 100}, "row " + std::to_string(id));
    Run("COMMIT");
    TQueryStatement* fillU = Prepare("INSERT INTO u VALUES (?, ?, ?)");
    Run("START TRANSACTION");
    for (int32_t id = 1; id <= n / 10; ++id) Execute(fillU, {id, id * 10, id % 100});
    Run("COMMIT");
    Free(fill);
    Free(fillU);
  }

  int32_t Run(const std::string& sql) {
    TQueryStatement* statement = Prepare(sql);
    const int32_t rows = Execute(statement, {});
    Free(statement);
    return rows;
  }
  static constexpr const char* kBegin = "START TRANSACTION";
  TQueryStatement* Prepare(const std::string& sql) {
    TQueryStatement& statement = TQueryStatement::Create(FBench.Dir());
    statement.PrepareStatement(sql);
    return &statement;
  }
  static void Free(TQueryStatement* statement) { statement->Free(); }
  std::string File(const std::string& name) const { return FBench.File(name); }

  // Executes with integer parameters (and one text after them); the rows
  // affected, or for a SELECT the rows read from its result.
  int32_t Execute(TQueryStatement* statement, const std::vector<int32_t>& integers,
                  const std::string& text = {}) {
    FDefinitions.assign(integers.size() + (text.empty() ? 0 : 1), TFieldDefinition{});
    FBuffer.assign(integers.size() * 5 + text.size() + 2, 0);
    uint16_t offset = 0;
    for (size_t i = 0; i < integers.size(); ++i) {
      FDefinitions[i].DataType = dtInteger;
      FDefinitions[i].DataSize = 4;
      FDefinitions[i].Offset = offset;
      FBuffer[offset] = 1;
      StoreLE<int32_t>(FBuffer.data() + offset + 1, integers[i]);
      offset = static_cast<uint16_t>(offset + 5);
    }
    if (!text.empty()) {
      TFieldDefinition& f = FDefinitions.back();
      f.DataType = dtString;
      f.DataSize = static_cast<uint16_t>(text.size() + 1);
      f.Offset = offset;
      FBuffer[offset] = 1;
      std::copy(text.begin(), text.end(), FBuffer.begin() + offset + 1);
    }
    TDataCursor* result = statement->ExecuteStatement(static_cast<uint32_t>(FDefinitions.size()),
                                                      FDefinitions, FBuffer.data());
    if (result == nullptr) return statement->RowsAffected();
    std::vector<uint8_t> record(result->RecordSize());
    int32_t rows = 0;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++rows;
    return rows;
  }

 private:
  bench::TBench FBench;
  std::vector<TFieldDefinition> FDefinitions;
  std::vector<uint8_t> FBuffer;
};

class TLiteSide {
 public:
  TLiteSide(int32_t n, const std::string& file) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Run(
        "PRAGMA journal_mode = WAL; PRAGMA cache_size = -4096; "
        "CREATE TABLE t (id INTEGER PRIMARY KEY, k INTEGER, v INTEGER, s TEXT); "
        "CREATE INDEX ixK ON t (k); "
        "CREATE TABLE u (id INTEGER PRIMARY KEY, tid INTEGER, w INTEGER); "
        "CREATE INDEX ixTid ON u (tid); "
        "CREATE TABLE c (id INTEGER, k INTEGER, v INTEGER, s TEXT); "
        "CREATE TABLE w (id INTEGER, v INTEGER); BEGIN");
    sqlite3_stmt* fill = Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    for (int32_t id = 1; id <= n; ++id) {
      const std::string text = "row " + std::to_string(id);
      sqlite3_bind_text(fill, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      Execute(fill, {id, KeyOf(id, n), id % 100});
    }
    sqlite3_finalize(fill);
    sqlite3_stmt* fillU = Prepare("INSERT INTO u VALUES (?, ?, ?)");
    for (int32_t id = 1; id <= n / 10; ++id) Execute(fillU, {id, id * 10, id % 100});
    sqlite3_finalize(fillU);
    Run("COMMIT");
  }
  ~TLiteSide() { sqlite3_close(FDb); }
  TLiteSide(const TLiteSide&) = delete;
  TLiteSide& operator=(const TLiteSide&) = delete;

  static constexpr const char* kBegin = "BEGIN";
  void Run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error;
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
    return statement;
  }
  static void Free(sqlite3_stmt* statement) { sqlite3_finalize(statement); }
  // Binds the integers first; the rows changed, or the rows read.
  int32_t Execute(sqlite3_stmt* statement, const std::vector<int32_t>& integers) {
    for (size_t i = 0; i < integers.size(); ++i)
      sqlite3_bind_int(statement, static_cast<int>(i + 1), integers[i]);
    int32_t rows = 0;
    int step = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) ++rows;
    if (step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    sqlite3_reset(statement);
    return sqlite3_column_count(statement) == 0 ? sqlite3_changes(FDb) : rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// The two sides of one table size, made once for all benchmarks of the run.
struct TSides {
  TCairnSide Cairn;
  TLiteSide Lite;
  explicit TSides(int32_t n) : Cairn(n), Lite(n, Cairn.File("peer.db")) {}
};

TSides& Sides(int32_t n) {
  static std::map<int32_t, std::unique_ptr<TSides>> sides;
  std::unique_ptr<TSides>& made = sides[n];
  if (!made) made = std::make_unique<TSides>(n);
  return *made;
}

// What one benchmark runs: a statement per side, the integer parameters of
// an iteration, and the work outside the timing after it.
struct TWork {
  std::string Ours;
  std::string Lite;
  std::function<std::vector<int32_t>(int32_t n, int64_t iteration)> Parameters;
  // The same in both dialects; empty for nothing.
  std::string After;
};

TWork WorkOf(int which) {
  const auto none = [](int32_t, int64_t) { return std::vector<int32_t>{}; };
  const auto percent = [](int32_t n, int64_t i) {
    const int32_t width = n / 100;
    const auto from = static_cast<int32_t>((i * width) % (n - width)) + 1;
    return std::vector<int32_t>{from, from + width - 1};
  };
  switch (which) {
    case 0:
      return {"UPDATE t SET v = v + 1 WHERE k BETWEEN ? AND ?",
              "UPDATE t SET v = v + 1 WHERE k BETWEEN ? AND ?", percent, ""};
    case 1:
      return {"DELETE FROM t WHERE k BETWEEN ? AND ?", "DELETE FROM t WHERE k BETWEEN ? AND ?",
              percent, ""};
    case 2:
      return {"INSERT INTO c SELECT * FROM t", "INSERT INTO c SELECT * FROM t", none,
              "DELETE FROM c"};
    case 3:
      return {"SELECT u.w, t.v FROM u JOIN t ON t.id = u.tid NOJOINOPTIMIZE",
              "SELECT u.w, t.v FROM u CROSS JOIN t ON t.id = u.tid", none, ""};
    case 4:
      return {"SELECT u.w, t.v FROM t JOIN u ON t.id = u.tid NOJOINOPTIMIZE",
              "SELECT u.w, t.v FROM t CROSS JOIN u ON t.id = u.tid", none, ""};
    case 5:
      return {"SELECT t.v, u.w FROM t LEFT JOIN u ON t.id = u.tid",
              "SELECT t.v, u.w FROM t LEFT JOIN u ON t.id = u.tid", none, ""};
    case 6:
      return {"SELECT id FROM t WHERE id IN (SELECT tid FROM u WHERE w < 50)",
              "SELECT id FROM t WHERE id IN (SELECT tid FROM u WHERE w < 50)", none, ""};
    default:
      return {"SELECT id FROM t WHERE id + 0 IN (SELECT tid FROM u WHERE w < 50)",
              "SELECT id FROM t WHERE id + 0 IN (SELECT tid FROM u WHERE w < 50)", none, ""};
  }
}

const char* const kNames[] = {"UpdatePercent",  "DeletePercent",    "InsertSelect",
                              "JoinSmallFirst", "JoinLargeFirst",   "LeftJoin",
                              "InSubSelect",    "InSubSelectPerRow"};

// Each benchmark runs the same on both sides (TCairnSide, TLiteSide: Run,
// Prepare, Execute, Free and kBegin); the side is chosen by its type.
template <class TSide>
TSide& SideOf(int32_t n);
template <>
TCairnSide& SideOf<TCairnSide>(int32_t n) {
  return Sides(n).Cairn;
}
template <>
TLiteSide& SideOf<TLiteSide>(int32_t n) {
  return Sides(n).Lite;
}

template <class TSide>
void Statement(benchmark::State& state, int which) {
  const auto n = static_cast<int32_t>(state.range(0));
  TSide& side = SideOf<TSide>(n);
  const TWork work = WorkOf(which);
  auto* statement = side.Prepare(std::is_same_v<TSide, TCairnSide> ? work.Ours : work.Lite);
  // DELETE puts its rows back from c, which holds a copy of t.
  if (which == 1) side.Run("INSERT INTO c SELECT * FROM t");
  int64_t rows = 0;
  int64_t iteration = 0;
  for (auto _ : state) {
    const std::vector<int32_t> parameters = work.Parameters(n, iteration++);
    rows += side.Execute(statement, parameters);
    state.PauseTiming();
    if (which == 1) {
      side.Run("INSERT INTO t SELECT * FROM c WHERE k BETWEEN " + std::to_string(parameters[0]) +
               " AND " + std::to_string(parameters[1]));
    } else if (!work.After.empty()) {
      side.Run(work.After);
    }
    state.ResumeTiming();
  }
  if (which == 1) side.Run("DELETE FROM c");
  TSide::Free(statement);
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows) / static_cast<double>(state.iterations()));
}

// 10,000 single-row INSERTs into w, autocommitted or in one transaction;
// w is emptied outside the timing.
template <class TSide>
void Inserts(benchmark::State& state, bool oneTransaction) {
  TSide& side = SideOf<TSide>(static_cast<int32_t>(state.range(0)));
  auto* insert = side.Prepare("INSERT INTO w VALUES (?, ?)");
  for (auto _ : state) {
    if (oneTransaction) side.Run(TSide::kBegin);
    for (int32_t i = 1; i <= kInserts; ++i) side.Execute(insert, {i, i % 100});
    if (oneTransaction) side.Run("COMMIT");
    state.PauseTiming();
    side.Run("DELETE FROM w");
    state.ResumeTiming();
  }
  TSide::Free(insert);
  state.counters["rows"] = kInserts;
}

// One parameterised single-row change per iteration, autocommitted:
// an INSERT into w, or an UPDATE of t by its key; the statement prepared
// once for the run, or prepared and freed in every iteration.
const char* const kSingleRow[] = {"INSERT INTO w VALUES (?, ?)", "UPDATE t SET v = ? WHERE id = ?"};

template <class TSide>
void SingleRow(benchmark::State& state, int which, bool prepareEachTime) {
  const auto n = static_cast<int32_t>(state.range(0));
  TSide& side = SideOf<TSide>(n);
  auto* statement = prepareEachTime ? nullptr : side.Prepare(kSingleRow[which]);
  int32_t i = 0;
  for (auto _ : state) {
    ++i;
    auto* run = prepareEachTime ? side.Prepare(kSingleRow[which]) : statement;
    side.Execute(run, {i % 100, which == 0 ? i : i % n + 1});
    if (prepareEachTime) TSide::Free(run);
  }
  if (statement != nullptr) TSide::Free(statement);
  if (which == 0) side.Run("DELETE FROM w");
}

// The sizes of t: CAIRN_BENCH_ROWS, or 10,000 and 100,000.
std::vector<int64_t> TableSizes() {
  const char* chosen = std::getenv("CAIRN_BENCH_ROWS");
  if (chosen == nullptr || *chosen == '\0') return {10000, 100000};
  std::vector<int64_t> sizes;
  std::stringstream list(chosen);
  for (std::string item; std::getline(list, item, ',');) {
    const int64_t rows = std::stoll(item);
    // u has a tenth of t's rows, and the 1 % changes need 100 rows or more.
    if (rows < 100 || rows > 100'000'000) throw std::invalid_argument("CAIRN_BENCH_ROWS: " + item);
    sizes.push_back(rows);
  }
  return sizes;
}

void Register() {
  const std::vector<int64_t> sizes = TableSizes();
  for (int which = 0; which < 2; ++which) {
    for (const bool each : {false, true}) {
      const std::string name = std::string(which == 0 ? "InsertRow" : "UpdateRowByKey") +
                               (each ? "PreparedEachTime" : "PreparedOnce");
      const auto cairn = [which, each](benchmark::State& state) {
        SingleRow<TCairnSide>(state, which, each);
      };
      const auto lite = [which, each](benchmark::State& state) {
        SingleRow<TLiteSide>(state, which, each);
      };
      benchmark::RegisterBenchmark(("Cairn" + name).c_str(), cairn)
          ->ArgsProduct({sizes})
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("SQLite" + name).c_str(), lite)
          ->ArgsProduct({sizes})
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (int which = 0; which < 8; ++which) {
    const std::string name = kNames[which];
    benchmark::RegisterBenchmark(("Cairn" + name).c_str(), Statement<TCairnSide>, which)
        ->ArgsProduct({sizes})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SQLite" + name).c_str(), Statement<TLiteSide>, which)
        ->ArgsProduct({sizes})
        ->Unit(benchmark::kMillisecond);
  }
  for (const bool one : {false, true}) {
    const std::string name = one ? "InsertTransaction" : "InsertAutocommit";
    benchmark::RegisterBenchmark(("Cairn" + name).c_str(), Inserts<TCairnSide>, one)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("SQLite" + name).c_str(), Inserts<TLiteSide>, one)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
