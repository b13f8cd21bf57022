// Evaluating verified filter conditions row by row, in rows per second, over
// 100,000 in-memory records of a password-book table (name, user name,
// a number, a memo) kept in one block. The source copies each field's value
// bytes from the record, as a cursor does; a memo is read as its whole
// text.
//
// Each case also counts the heap allocations per row ("allocs/row"): the
// global operator new of this program counts them. A condition over fields
// of record types takes none once the nodes' buffers are sized.
#include <benchmark/benchmark.h>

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
    const char* words[] = {"google", "mail", "bank", "forum", "shop", "netflix", "router", "work"};
    for (int i = 0; i < kRows; ++i) {
      uint8_t* record = Record(static_cast<size_t>(i));
      int32_t id = i + 1;
      PutFieldValue(FFields[0], record, reinterpret_cast<const uint8_t*>(&id));
      std::string name = std::string(words[i % 8]) + " account " + std::to_string(i);
      name.resize(61, '\0');
      PutFieldValue(FFields[1], record, reinterpret_cast<const uint8_t*>(name.data()));
      std::string user = i % 10 == 0 ? "jane" : "user" + std::to_string(i % 1000);
      user.resize(41, '\0');
      PutFieldValue(FFields[2], record, reinterpret_cast<const uint8_t*>(user.data()));
      double amount = (i % 1000) / 10.0;
      PutFieldValue(FFields[3], record, reinterpret_cast<const uint8_t*>(&amount));
      FNotes.push_back(i % 3 == 0 ? std::string() : "notes of entry " + std::to_string(i));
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

BENCHMARK_CAPTURE(Filter, NameEquals, "Name = 'google account 800'")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, NamePrefix, "Name LIKE 'go%'")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, NameContains, "Name LIKE '%et%'")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, Range, "ID > 5000 AND ID <= 60000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, FilterRow,
                  "UPPER(Name) LIKE 'GO%' AND UserName = 'jane' OR Amount * 1.5 > 140")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, Computed, "SUBSTRING(Name FROM 1 FOR 4) + UserName = 'bankjane'")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Filter, MemoLike, "Notes LIKE '%entry 9%'")->Unit(benchmark::kMillisecond);

}  // namespace
