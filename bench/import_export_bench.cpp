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
#include <stdexcept>
#include <string>

#include "bench/harness/bench_record.h"
#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"

namespace {

using namespace cairn;

constexpr int32_t kRows = 100000;
constexpr const char* kPassword = "bench password";

TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0,
                       uint8_t subType = stNone) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

TTableDescription EntryTable(bool encrypted) {
  TTableDescription d;
  d.Fields = {Field("PassID", dtInteger),       Field("Name", dtString, 50),
              Field("Username", dtString, 50),  Field("Password1", dtString, 30),
              Field("Password2", dtString, 30), Field("Notes", dtBlob, 0, stMemo)};
  for (size_t i = 0; i < d.Fields.size(); ++i) d.Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  d.Indexes[0].KeyFields[0] = 1;
  d.Indexes[0].KeyFieldCount = 1;
  d.IndexCount = 1;
  d.Indexes[1].IndexName = "ixName";
  d.Indexes[1].KeyFields[0] = 2;
  d.Indexes[1].KeyFieldCount = 1;
  d.Indexes[1].KeyCaseInsensitive = true;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  d.Encrypted = encrypted;
  d.Password = kPassword;
  return d;
}

void PutText(const TFieldDefinition& f, std::vector<uint8_t>& r, const std::string& text) {
  std::string value = text;
  value.resize(f.DataSize, '\0');
  PutFieldValue(f, r.data(), reinterpret_cast<const uint8_t*>(value.data()));
}

// A directory of its own with the engine and one session.
class TBench {
 public:
  TBench() {
    char pattern[] = "/tmp/cairn-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    FPath = pattern;
    FEngine.Initialize("cairn.lck");
    InstallDataTables();
    FSession.AddPassword(kPassword);
    FDir = &FSession.OpenDataDirectory("bench", FPath, false, false);
  }
  ~TBench() {
    FSession.CloseDataDirectory(FDir);
    std::filesystem::remove_all(FPath);
  }
  TBench(const TBench&) = delete;
  TBench& operator=(const TBench&) = delete;

  std::string File(const std::string& name) const { return FPath + "/" + name; }

  // A new table of the entries, filled with the first `rows` records.
  void Create(const std::string& name, bool encrypted, int32_t rows) {
    Drop(name);
    TTableDescription d = EntryTable(encrypted);
    ApplyTableDescriptionRules(d, name);
    TDataTable& t = AsDataTable(FDir->CreateDataTable(
        name, false, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
    const TFieldDefinitions& f = t.FieldDefinitions();
    std::vector<uint8_t> r(t.RecordLength());
    for (int32_t key = 1; key <= rows; ++key) {
      const bench::TBenchRecord e = bench::MakeRecord(key, {});
      InitRecord(r.data(), t.RecordLength(), f);
      uint8_t id[4];
      StoreLE<int32_t>(id, key);
      PutFieldValue(f[0], r.data(), id);
      PutText(f[1], r, e.FName);
      PutText(f[2], r, e.FUsername);
      PutText(f[3], r, e.FPassword1);
      PutText(f[4], r, e.FPassword2);
      TBlobBuffer notes;
      notes.FFieldDefinition = f[5];
      notes.FBuffer.assign(e.FNotes.begin(), e.FNotes.end());
      notes.FIsDirty = true;
      notes.FOpenMode = 2;
      TBlobBuffer* blobs[] = {&notes};
      t.InsertRecord(r.data(), blobs);
    }
    FDir->CloseDataTable(t, false, false, false, false);
  }
  void Drop(const std::string& name) {
    for (const char* extension : {".dat", ".idx", ".blb"})
      std::filesystem::remove(File(name + extension));
  }
  TDataCursor& Open(const std::string& name, bool exclusive) {
    TDataCursor& c = TDataCursor::Create(*FDir);
    c.SetTableName(name);
    c.FExclusive = exclusive;
    c.OpenCursor();
    return c;
  }

 private:
  std::string FPath;
  TDataEngine FEngine;
  TDataSession FSession{FEngine, "bench"};
  TDataDirectory* FDir = nullptr;
};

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
