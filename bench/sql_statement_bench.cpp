// Data definition by statement beside SQLite: CREATE TABLE of the password
// book's table on its own, and CREATE INDEX over 100,000 rows of it (a
// case-insensitive index on a 50-byte name, the book's ixName). Each CREATE
// INDEX run starts from a fresh copy of the filled table (not timed); the
// time is the statement's whole preparation and execution, including the
// index file copied aside and the records read and keyed. SQLite runs the
// same statements through sqlite3_exec on a database file with its default
// settings (journal DELETE, synchronous FULL) beside the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"

namespace {

namespace fs = std::filesystem;
using namespace cairn;

constexpr int kRows = 100000;
constexpr char kCreateTable[] =
    "CREATE TABLE book (Id INTEGER, Name VARCHAR(50), Url VARCHAR(50), Login VARCHAR(30), "
    "Secret VARCHAR(30), PRIMARY KEY (Id))";
constexpr char kCreateIndex[] = "CREATE NOCASE INDEX ixName ON book (Name)";
constexpr char kSqliteCreateIndex[] = "CREATE INDEX ixName ON book (Name COLLATE NOCASE)";

std::string MakeTempDirectory() {
  std::string pattern = fs::temp_directory_path().string() + "/cairn-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

struct TRemovedAtExit {
  std::string Path;
  ~TRemovedAtExit() { fs::remove_all(Path); }
};

std::string Name(int i) {
  return "Entry " + std::to_string(100000 + i).substr(1) + " \u00e9l\u00e8ve account";
}

// One session on a directory, for the run of one benchmark iteration.
struct TDatabase {
  TDataSession Session{Engine(), "bench"};
  TDataDirectory& Directory;
  explicit TDatabase(const std::string& path)
      : Directory(Session.OpenDataDirectory("bench", path, false, false)) {}
  ~TDatabase() { Session.CloseDataDirectory(&Directory); }
  void Run(const char* sql) {
    TQueryStatement& statement = TQueryStatement::Create(Directory);
    statement.PrepareStatement(sql);
    statement.ExecuteStatement();
    statement.Free();
  }
};

void PutText(const TFieldDefinition& f, uint8_t* record, const std::string& text) {
  std::string value = text;
  value.resize(f.DataSize, '\0');
  PutFieldValue(f, record, reinterpret_cast<const uint8_t*>(value.data()));
}

// The filled book of Cairn, made once per process by statement and the
// table's insert path.
const std::string& CairnBook() {
  static const TRemovedAtExit book{[] {
    InstallDataTables();
    TDataEngine& engine = Engine();
    if (!engine.Initialized()) engine.Initialize("cairn.lck");
    const std::string dir = MakeTempDirectory();
    TDatabase db(dir);
    db.Run(kCreateTable);
    TDataCursor& cursor = TDataCursor::Create(db.Directory);
    cursor.SetTableName("book");
    cursor.FExclusive = true;
    cursor.OpenCursor();
    TDataTable& table = cursor.DataTable();
    const TFieldDefinitions& fields = table.FieldDefinitions();
    std::vector<uint8_t> record(table.RecordLength());
    for (int i = 0; i < kRows; ++i) {
      InitRecord(record.data(), table.RecordLength(), fields);
      uint8_t id[4];
      StoreLE<int32_t>(id, i + 1);
      PutFieldValue(fields[0], record.data(), id);
      PutText(fields[1], record.data(), Name((i * 7919) % kRows));
      PutText(fields[2], record.data(), "https://example.org/accounts/" + std::to_string(i));
      PutText(fields[3], record.data(), "user" + std::to_string(i));
      PutText(fields[4], record.data(), "s3cr3t-" + std::to_string(i));
      table.InsertRecord(record.data(), {});
    }
    cursor.Free();
    return dir;
  }()};
  return book.Path;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

const std::string& SqliteBook() {
  static const TRemovedAtExit book{[] {
    const std::string dir = MakeTempDirectory();
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/book.db").c_str(), &db);
    Exec(db,
         "CREATE TABLE book (Id INTEGER PRIMARY KEY, Name VARCHAR(50), Url VARCHAR(50), "
         "Login VARCHAR(30), Secret VARCHAR(30))");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO book VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = Name((i * 7919) % kRows);
      const std::string url = "https://example.org/accounts/" + std::to_string(i);
      const std::string login = "user" + std::to_string(i);
      const std::string secret = "s3cr3t-" + std::to_string(i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, url.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, login.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, secret.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    return dir;
  }()};
  return book.Path;
}

void CairnCreateTable(benchmark::State& state) {
  CairnBook();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = MakeTempDirectory();
    {
      TDatabase db(dir);
      state.ResumeTiming();
      db.Run(kCreateTable);
      state.PauseTiming();
    }
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void CairnCreateIndex(benchmark::State& state) {
  const std::string& book = CairnBook();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = MakeTempDirectory();
    for (const char* file : {"book.dat", "book.idx"})
      fs::copy_file(book + "/" + file, dir + "/" + file);
    {
      TDatabase db(dir);
      db.Session.SetPrivateDirectory(dir);
      state.ResumeTiming();
      db.Run(kCreateIndex);
      state.PauseTiming();
    }
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteCreateTable(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = MakeTempDirectory();
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/book.db").c_str(), &db);
    state.ResumeTiming();
    Exec(db,
         "CREATE TABLE book (Id INTEGER PRIMARY KEY, Name VARCHAR(50), Url VARCHAR(50), "
         "Login VARCHAR(30), Secret VARCHAR(30))");
    state.PauseTiming();
    sqlite3_close(db);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void SqliteCreateIndex(benchmark::State& state) {
  const std::string& book = SqliteBook();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = MakeTempDirectory();
    fs::copy_file(book + "/book.db", dir + "/book.db");
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/book.db").c_str(), &db);
    state.ResumeTiming();
    Exec(db, kSqliteCreateIndex);
    state.PauseTiming();
    sqlite3_close(db);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(CairnCreateTable)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(SqliteCreateTable)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(CairnCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SqliteCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
