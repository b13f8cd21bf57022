// Evaluating verified filter conditions row by row, in rows per second, over
// 100,000 in-memory records of a password-book table (name, user name,
// a number, a memo) kept in one block. The source copies each field's value
// bytes from the record, as a cursor does; a memo is read as its whole
// text.
//
// Each case also counts the heap allocations per row ("allocs/row"): the
// global operator new of this program counts them. A condition over fields
// of record types takes none once the nodes' buffers are sized.
//
// Beside each case SQLite counts the same rows with the same condition
// ("SELECT count(*) ... WHERE") over the same table in an in-memory
// database, without an index: its scan decodes and tests every row, which
// bounds from above what a scan costs per row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "engine/storage/index_file_text.h"
#include "platform/text.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Out of line, so that the compiler pairs no new expression with free().
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace cairn;

constexpr int kRows = 100000;

const char* const kWords[] = {"google", "mail",    "bank",   "forum",
                              "shop",   "netflix", "router", "work"};

std::string NameOf(int i) {
  return std::string(kWords[i % 8]) + " account " + std::to_string(i);
}
std::string UserOf(int i) {
  return i % 10 == 0 ? "jane" : "user" + std::to_string(i % 1000);
}
double AmountOf(int i) {
  return (i % 1000) / 10.0;
}
// Every third entry has no notes.
std::string NotesOf(int i) {
  return i % 3 == 0 ? std::string() : "notes of entry " + std::to_string(i);
}

class TBenchTable : public TExpressionSource {
 public:
  TBenchTable() {
    uint16_t offset = 25;
    auto add = [&](const char* name, uint8_t type, uint8_t subType, uint16_t length) {
      TFieldDefinition field;
      field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
      field.FieldName = name;
      field.DataType = type;
      field.SubType = subType;
      field.Length = length;
      field.DataSize = FieldDataSize(type, subType, length);
      field.Offset = offset;
      offset = static_cast<uint16_t>(offset + field.DataSize + 1);
      FFields.push_back(field);
    };
    add("ID", dtInteger, 0, 0);
    add("Name", dtString, 0, 60);
    add("UserName", dtString, 0, 40);
    add("Amount", dtFloat, 0, 0);
    add("Notes", dtBlob, stMemo, 0);
    FRecordLength = (offset + 7u) / 8u * 8u;
    FRecords.assign(static_cast<size_t>(kRows) * FRecordLength, 0);
    for (int i = 0; i < kRows; ++i) {
      uint8_t* record = Record(static_cast<size_t>(i));
      int32_t id = i + 1;
      PutFieldValue(FFields[0], record, reinterpret_cast<const uint8_t*>(&id));
      std::string name = NameOf(i);
      name.resize(61, '\0');
      PutFieldValue(FFields[1], record, reinterpret_cast<const uint8_t*>(name.data()));
      std::string user = UserOf(i);
      user.resize(41, '\0');
      PutFieldValue(FFields[2], record, reinterpret_cast<const uint8_t*>(user.data()));
      double amount = AmountOf(i);
      PutFieldValue(FFields[3], record, reinterpret_cast<const uint8_t*>(&amount));
      FNotes.push_back(NotesOf(i));
    }
    FVerifier.SetFieldCallback(this, Resolve);
    FEvaluator.FSource = this;
  }

  std::unique_ptr<TExpToken> Prepare(const char* condition) {
    auto tree = ParseFilterExpression(condition, "itzarn");
    FVerifier.VerifyExpression(*tree, true, true);
    return tree;
  }

  int Count(TExpToken& tree) {
    int count = 0;
    for (FCurrent = 0; FCurrent < static_cast<size_t>(kRows); ++FCurrent) {
      count += FEvaluator.EvaluateCondition(tree) ? 1 : 0;
    }
    return count;
  }

  bool GetFieldValue(TExpToken& field) override {
    const TFieldDefinition& definition = FFields[field.FFieldNumber - 1u];
    if (definition.DataType == dtBlob) {
      const std::string& text = FNotes[FCurrent];
      field.FValue.assign(text.begin(), text.end());
      return !text.empty();
    }
    return cairn::GetFieldValue(definition, Record(FCurrent), field.FValue.data());
  }

  TExpTextIndex TextIndexOf(const TExpToken&) override { return {"itzarn", &FText}; }

 private:
  uint8_t* Record(size_t row) { return FRecords.data() + row * FRecordLength; }

  static bool Resolve(void* clientData, TExpToken& field) {
    auto& table = *static_cast<TBenchTable*>(clientData);
    for (const TFieldDefinition& definition : table.FFields) {
      if (!SameName(definition.FieldName, field.FFieldName)) continue;
      field.FFieldNumber = definition.FieldNum;
      field.FDataType = definition.DataType;
      field.FSubType = definition.SubType;
      field.FDataSize = definition.DataSize;
      return true;
    }
    return false;
  }

  TFieldDefinitions FFields;
  uint32_t FRecordLength = 0;
  std::vector<uint8_t> FRecords;  // one block, as the records of a cache
  std::vector<std::string> FNotes;
  size_t FCurrent = 0;
  TTextIndexParams FText = TTextIndexParams::Defaults();
  TExpressionVerifier FVerifier;
  TExpressionEvaluator FEvaluator;
};

TBenchTable& Table() {
  static TBenchTable table;
  return table;
}

void Filter(benchmark::State& state, const char* condition) {
  auto tree = Table().Prepare(condition);
  Table().Count(*tree);  // the buffers meet their largest values
  long allocations = 0;
  int rows = 0;
  for (auto _ : state) {
    const long before = gAllocations.load(std::memory_order_relaxed);
    rows = Table().Count(*tree);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["matches"] = rows;
  state.counters["allocs/row"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kRows);
}

sqlite3* SqliteTable() {
  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    sqlite3_exec(handle,
                 "CREATE TABLE t (ID INTEGER, Name TEXT, UserName TEXT, Amount REAL, Notes TEXT);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = NameOf(i);
      const std::string user = UserOf(i);
      const std::string notes = NotesOf(i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, AmountOf(i));
      if (notes.empty()) {
        sqlite3_bind_null(insert, 5);
      } else {
        sqlite3_bind_text(insert, 5, notes.c_str(), -1, SQLITE_TRANSIENT);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    return handle;
  }();
  return db;
}

void SqliteFilter(benchmark::State& state, const char* condition) {
  sqlite3_stmt* count = nullptr;
  const std::string text = std::string("SELECT count(*) FROM t WHERE ") + condition;
  if (sqlite3_prepare_v2(SqliteTable(), text.c_str(), -1, &count, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite3_prepare_v2 failed");
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    sqlite3_step(count);
    rows = sqlite3_column_int(count, 0);
    sqlite3_reset(count);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(count);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["matches"] = rows;
}

// Each condition in Cairn's and in SQLite's spelling; SQLite's LIKE ignores
// the case of ASCII letters, which these names do not show.
#define CAIRN_EXPR_CASE(name, cairn, sqlite)                             \
  BENCHMARK_CAPTURE(Filter, name, cairn)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(SqliteFilter, name, sqlite)->Unit(benchmark::kMillisecond);

CAIRN_EXPR_CASE(NameEquals, "Name = 'google account 800'", "Name = 'google account 800'")
CAIRN_EXPR_CASE(NamePrefix, "Name LIKE 'go%'", "Name LIKE 'go%'")
CAIRN_EXPR_CASE(NameContains, "Name LIKE '%et%'", "Name LIKE '%et%'")
CAIRN_EXPR_CASE(Range, "ID > 5000 AND ID <= 60000", "ID > 5000 AND ID <= 60000")
CAIRN_EXPR_CASE(FilterRow, "UPPER(Name) LIKE 'GO%' AND UserName = 'jane' OR Amount * 1.5 > 140",
                "upper(Name) LIKE 'GO%' AND UserName = 'jane' OR Amount * 1.5 > 140")
CAIRN_EXPR_CASE(Computed, "SUBSTRING(Name FROM 1 FOR 4) + UserName = 'bankjane'",
                "substr(Name, 1, 4) || UserName = 'bankjane'")
CAIRN_EXPR_CASE(MemoLike, "Notes LIKE '%entry 9%'", "Notes LIKE '%entry 9%'")

}  // namespace
