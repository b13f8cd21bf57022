// SQL queries at 10,000, 100,000 and 1,000,000 rows, beside the same
// queries in SQLite.
//
// The table q(id, k, g, v, s): id 1 ... n, unique and indexed (the primary
// index); k = id mod 1000, indexed; g = id mod 100 and v, a number from 0
// to 9999 spread over the rows, not indexed; s a text of 12 to 20
// characters. SQLite has the same rows, an INTEGER PRIMARY KEY and an index
// on k, in a database file beside the Cairn tables (WAL, the default
// cache). Each statement is prepared once, in both; one iteration executes
// it and reads every row of its result (Cairn: the canned result the
// statement gives, SQLite: the rows it steps through). The counter "rows"
// is the number of rows read, the same in both.
//
// Queries:
// - point: WHERE id = n / 2 (one row, by the primary index);
// - range: WHERE k BETWEEN 10 AND 14 (0.5% of the rows, by the index on k);
// - filter: WHERE v < 100 (1% of the rows, every row tested);
// - count: COUNT(*);
// - min and max: MIN(k), MAX(k) (an end of the index on k);
// - top: TOP 10 against LIMIT 10;
// - group: g, SUM(v) GROUP BY g (100 groups);
// - distinct: DISTINCT g (100 rows).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"

namespace {

using namespace cairn;

struct TQuery {
  const char* Name;
  std::string Ours;
  std::string Theirs;
};

std::vector<TQuery> Queries(int32_t rows) {
  const std::string middle = std::to_string(rows / 2);
  return {{"point", "SELECT * FROM q WHERE id = " + middle, "SELECT * FROM q WHERE id = " + middle},
          {"range", "SELECT * FROM q WHERE k BETWEEN 10 AND 14",
           "SELECT * FROM q WHERE k BETWEEN 10 AND 14"},
          {"filter", "SELECT * FROM q WHERE v < 100", "SELECT * FROM q WHERE v < 100"},
          {"count", "SELECT COUNT(*) FROM q", "SELECT COUNT(*) FROM q"},
          {"min", "SELECT MIN(k) FROM q", "SELECT MIN(k) FROM q"},
          {"max", "SELECT MAX(k) FROM q", "SELECT MAX(k) FROM q"},
          {"top", "SELECT * FROM q TOP 10", "SELECT * FROM q LIMIT 10"},
          {"group", "SELECT g, SUM(v) FROM q GROUP BY g", "SELECT g, SUM(v) FROM q GROUP BY g"},
          {"distinct", "SELECT DISTINCT g FROM q", "SELECT DISTINCT g FROM q"}};
}

TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  return f;
}

int32_t ValueOf(int32_t id) {
  return static_cast<int32_t>((static_cast<int64_t>(id) * 7919) % 10000);
}

std::string TextOf(int32_t id) {
  return "entry " + std::to_string(id * 31) + std::string(static_cast<size_t>(id % 9), 'x');
}

// The tables of one size, in both engines, made on first use.
class TTables {
 public:
  explicit TTables(int32_t rows) {
    char pattern[] = "/tmp/cairn-sql-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    FPath = pattern;
    FEngine.Initialize("cairn.lck");
    InstallDataTables();
    FDir = &FSession.OpenDataDirectory("bench", FPath, false, false);
    FSession.SetPrivateDirectory(FPath);
    MakeOurs(rows);
    MakeTheirs(rows);
  }
  ~TTables() {
    for (auto& [sql, statement] : FStatements) statement->Free();
    FSession.CloseDataDirectory(FDir);
    for (auto& [sql, statement] : FPeerStatements) sqlite3_finalize(statement);
    sqlite3_close(FPeer);
    std::filesystem::remove_all(FPath);
  }
  TTables(const TTables&) = delete;
  TTables& operator=(const TTables&) = delete;

  TQueryStatement& Ours(const std::string& sql) {
    TQueryStatement*& statement = FStatements[sql];
    if (statement == nullptr) {
      statement = &TQueryStatement::Create(*FDir);
      statement->PrepareStatement(sql);
    }
    return *statement;
  }
  sqlite3_stmt* Theirs(const std::string& sql) {
    sqlite3_stmt*& statement = FPeerStatements[sql];
    if (statement == nullptr &&
        sqlite3_prepare_v2(FPeer, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(FPeer));
    }
    return statement;
  }

 private:
  void MakeOurs(int32_t rows) {
    TTableDescription d;
    d.Fields = {Field("id", dtInteger), Field("k", dtInteger), Field("g", dtInteger),
                Field("v", dtInteger), Field("s", dtString, 20)};
    for (size_t i = 0; i < d.Fields.size(); ++i)
      d.Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    d.Indexes[0].KeyFields[0] = 1;
    d.Indexes[0].KeyFieldCount = 1;
    d.Indexes[0].KeyUnique = true;
    d.IndexCount = 1;
    d.Indexes[1].IndexName = "ixK";
    d.Indexes[1].KeyFields[0] = 2;
    d.Indexes[1].KeyFieldCount = 1;
    d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
    ApplyTableDescriptionRules(d, "q");
    TDataTable& t = AsDataTable(FDir->CreateDataTable(
        "q", false, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
    const TFieldDefinitions& f = t.FieldDefinitions();
    std::vector<uint8_t> r(t.RecordLength());
    for (int32_t id = 1; id <= rows; ++id) {
      InitRecord(r.data(), t.RecordLength(), f);
      const int32_t values[] = {id, id % 1000, id % 100, ValueOf(id)};
      for (size_t i = 0; i < 4; ++i) {
        uint8_t bytes[4];
        StoreLE<int32_t>(bytes, values[i]);
        PutFieldValue(f[i], r.data(), bytes);
      }
      std::string text = TextOf(id);
      text.resize(f[4].DataSize, '\0');
      PutFieldValue(f[4], r.data(), reinterpret_cast<const uint8_t*>(text.data()));
      t.InsertRecord(r.data(), {});
    }
    FDir->CloseDataTable(t, false, false, false, false);
  }

  void MakeTheirs(int32_t rows) {
    if (sqlite3_open((FPath + "/peer.db").c_str(), &FPeer) != SQLITE_OK) {
      throw std::runtime_error("sqlite3_open");
    }
    sqlite3_exec(FPeer,
                 "PRAGMA journal_mode = WAL; CREATE TABLE q (id INTEGER PRIMARY KEY, k INTEGER, "
                 "g INTEGER, v INTEGER, s TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FPeer, "INSERT INTO q VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t id = 1; id <= rows; ++id) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, id % 1000);
      sqlite3_bind_int(insert, 3, id % 100);
      sqlite3_bind_int(insert, 4, ValueOf(id));
      const std::string text = TextOf(id);
      sqlite3_bind_text(insert, 5, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite3 insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(FPeer, "COMMIT; CREATE INDEX ixK ON q (k); ANALYZE", nullptr, nullptr, nullptr);
  }

  std::string FPath;
  TDataEngine FEngine;
  TDataSession FSession{FEngine, "bench"};
  TDataDirectory* FDir = nullptr;
  sqlite3* FPeer = nullptr;
  std::map<std::string, TQueryStatement*> FStatements;
  std::map<std::string, sqlite3_stmt*> FPeerStatements;
};

TTables& Tables(int32_t rows) {
  // One size at a time on disk.
  static std::unique_ptr<TTables> tables;
  static int32_t made = 0;
  if (made != rows) {
    tables.reset();
    tables = std::make_unique<TTables>(rows);
    made = rows;
  }
  return *tables;
}

void Cairn(benchmark::State& state, size_t which) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  TQueryStatement& statement = Tables(rows).Ours(Queries(rows)[which].Ours);
  int64_t read = 0;
  for (auto _ : state) {
    TDataCursor* result = statement.ExecuteStatement();
    std::vector<uint8_t> record(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++read;
  }
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}

void SQLite(benchmark::State& state, size_t which) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  sqlite3_stmt* statement = Tables(rows).Theirs(Queries(rows)[which].Theirs);
  int64_t read = 0;
  for (auto _ : state) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        benchmark::DoNotOptimize(sqlite3_column_value(statement, i));
      }
      ++read;
    }
    sqlite3_reset(statement);
  }
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}

// Sizes outermost, so that each size's tables are made once.
const bool kRegistered = [] {
  for (int64_t rows : {10000, 100000, 1000000}) {
    const std::vector<TQuery> queries = Queries(static_cast<int32_t>(rows));
    for (size_t i = 0; i < queries.size(); ++i) {
      benchmark::RegisterBenchmark((std::string("Cairn/") + queries[i].Name).c_str(), Cairn, i)
          ->Arg(rows)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string("SQLite/") + queries[i].Name).c_str(), SQLite, i)
          ->Arg(rows)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
