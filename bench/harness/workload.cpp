#include "bench/harness/workload.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/harness/bench_random.h"

namespace cairn::bench {

namespace {

constexpr int32_t kInsertChunk = 10000;
constexpr uint64_t kPlanSeed = 0x436169726E42656EULL;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

template <class TWork>
double Time(TWork work) {
  const TClock::time_point start = TClock::now();
  work();
  return Seconds(start);
}

std::vector<int32_t> RandomKeys(TBenchRandom& random, int64_t count, int32_t first, int32_t last) {
  std::vector<int32_t> keys(static_cast<size_t>(count));
  for (int32_t& key : keys)
    key = first + static_cast<int32_t>(random.Below(static_cast<uint32_t>(last - first + 1)));
  return keys;
}

void Fold(TChecksum& sum, const TBenchRecord& r) {
  sum.AddRecord(r.FKey, r.FName, r.FUsername, r.FPassword1, r.FPassword2, r.FNotes);
}

std::string Hex(uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
  return text;
}

// Throws unless a read returned what the model holds.
void Check(std::string_view operation, const TChecksum& actual, uint64_t expected, int64_t rows,
           int64_t expectedRows) {
  if (rows != expectedRows)
    throw std::runtime_error(std::string(operation) + ": read " + std::to_string(rows) +
                             " records, expected " + std::to_string(expectedRows));
  if (actual.Value() != expected)
    throw std::runtime_error(std::string(operation) + ": checksum " + Hex(actual.Value()) +
                             " differs from the expected " + Hex(expected));
}

}  // namespace

TWorkload::TWorkload(int32_t rows, int64_t batch)
    : FRows(rows), FLastKey(rows + kAutocommitInserts), FBatch(batch) {
  if (rows < kMinRows || rows > kMaxKey - kAutocommitInserts)
    throw std::invalid_argument("the table size must lie between " + std::to_string(kMinRows) +
                                " and " + std::to_string(kMaxKey - kAutocommitInserts) + " rows");
  if (batch < 1) throw std::invalid_argument("the batch size must be at least 1");

  TBenchRandom random(kPlanSeed ^ static_cast<uint64_t>(rows));
  FLookupKeys = RandomKeys(random, kLookups, 1, FLastKey);
  FNameKeys = RandomKeys(random, kLookups, 1, FLastKey);
  FRangeStarts =
      RandomKeys(random, kRangeScans, 1, FLastKey - static_cast<int32_t>(kRangeRows) + 1);

  // Distinct keys for the changes: the head of a partial shuffle.
  std::vector<int32_t> keys(static_cast<size_t>(FLastKey));
  std::iota(keys.begin(), keys.end(), 1);
  const size_t needed = static_cast<size_t>(4 * kChanges + kLargeMemos);
  for (size_t i = 0; i < needed; ++i)
    std::swap(keys[i], keys[i + random.Below(static_cast<uint32_t>(keys.size() - i))]);
  auto take = [&, next = keys.begin()](int64_t count) mutable {
    std::vector<int32_t> part(next, next + count);
    next += count;
    return part;
  };
  FPassword1Keys = take(kChanges);
  FNameChangeKeys = take(kChanges);
  FDeleteKeys = take(kChanges);
  FSmallMemoKeys = take(kChanges);
  FLargeMemoKeys = take(kLargeMemos);

  FVersions.resize(static_cast<size_t>(FLastKey) + 1);
  FLive.resize(static_cast<size_t>(FLastKey) + 1);
}

void TWorkload::ExpectRecord(TChecksum& sum, int32_t key) const {
  Fold(sum, MakeRecord(key, FVersions[static_cast<size_t>(key)]));
}

uint64_t TWorkload::ExpectedKeyScan(int64_t& rows) const {
  TChecksum sum;
  rows = 0;
  for (int32_t key = 1; key <= FLastKey; ++key) {
    if (!FLive[static_cast<size_t>(key)]) continue;
    ExpectRecord(sum, key);
    ++rows;
  }
  return sum.Value();
}

uint64_t TWorkload::ExpectedNameScan(int64_t& rows) const {
  std::vector<std::pair<uint32_t, int32_t>> order;
  for (int32_t key = 1; key <= FLastKey; ++key)
    if (FLive[static_cast<size_t>(key)])
      order.emplace_back(NameOrder(key, FVersions[static_cast<size_t>(key)].FNameChanged), key);
  std::sort(order.begin(), order.end());
  TChecksum sum;
  for (const auto& entry : order) ExpectRecord(sum, entry.second);
  rows = static_cast<int64_t>(order.size());
  return sum.Value();
}

double TWorkload::TimeChanges(TBenchAdapter& adapter, const std::vector<int32_t>& keys,
                              const TChange& change) const {
  const bool batched = FBatch > 1;
  return Time([&] {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (batched && i % static_cast<size_t>(FBatch) == 0) adapter.Begin();
      change(i, keys[i]);
      if (batched && ((i + 1) % static_cast<size_t>(FBatch) == 0 || i + 1 == keys.size()))
        adapter.Commit();
    }
  });
}

void TWorkload::BulkInsert(TBenchAdapter& adapter,
                           const std::function<void(const TOperationResult&)>& report) {
  double seconds = Time([&] { adapter.Begin(); });
  std::vector<TBenchRecord> chunk;
  for (int32_t first = 1; first <= FRows; first += kInsertChunk) {
    const int32_t last = std::min(FRows, first + kInsertChunk - 1);
    chunk.clear();
    for (int32_t key = first; key <= last; ++key) chunk.push_back(MakeRecord(key, {}));
    seconds += Time([&] {
      for (const TBenchRecord& record : chunk) adapter.Insert(record);
    });
  }
  seconds += Time([&] { adapter.Commit(); });
  for (int32_t key = 1; key <= FRows; ++key) FLive[static_cast<size_t>(key)] = true;
  report({"bulk-insert", FRows, seconds, std::nullopt});
}

void TWorkload::Run(TBenchAdapter& adapter,
                    const std::function<void(const TOperationResult&)>& report) {
  adapter.Create();
  BulkInsert(adapter, report);
  adapter.Close();

  // Compares what a read operation folded into sum, and the number of
  // records it returned, with what expect computes; then reports it.
  auto checkRead = [&](std::string_view name, int64_t units, double seconds, const TChecksum& sum,
                       int64_t rows, auto expect) {
    int64_t expectedRows = 0;
    const uint64_t expected = expect(expectedRows);
    Check(name, sum, expected, rows, expectedRows);
    report({name, units, seconds, sum.Value()});
  };
  // A read operation: times read, which folds into sum and returns how
  // many records it read.
  auto timedRead = [&](std::string_view name, int64_t units, auto read, auto expect) {
    TChecksum sum;
    int64_t rows = 0;
    const double seconds = Time([&] { rows = read(sum); });
    checkRead(name, units, seconds, sum, rows, expect);
  };
  auto expectKeys = [&](std::vector<int32_t> keys) {
    return [this, keys = std::move(keys)](int64_t& rows) {
      TChecksum sum;
      for (int32_t key : keys) ExpectRecord(sum, key);
      rows = static_cast<int64_t>(keys.size());
      return sum.Value();
    };
  };

  {
    // Each open reads a record, so that an engine that opens lazily does
    // its work inside the time too; the closes between are not timed.
    TChecksum sum;
    int64_t rows = 0;
    double seconds = 0;
    for (int64_t i = 0; i < kOpens; ++i) {
      if (i > 0) adapter.Close();
      seconds += Time([&] {
        adapter.Open();
        rows += adapter.ReadByKey(1, sum) ? 1 : 0;
      });
    }
    checkRead("open", kOpens, seconds, sum, rows,
              expectKeys(std::vector<int32_t>(static_cast<size_t>(kOpens), 1)));
  }

  {
    std::vector<TBenchRecord> records;
    for (int32_t key = FRows + 1; key <= FLastKey; ++key) records.push_back(MakeRecord(key, {}));
    const double seconds = Time([&] {
      for (const TBenchRecord& record : records) adapter.Insert(record);
    });
    for (int32_t key = FRows + 1; key <= FLastKey; ++key) FLive[static_cast<size_t>(key)] = true;
    report({"insert-autocommit", kAutocommitInserts, seconds, std::nullopt});
  }

  timedRead(
      "key-lookup", kLookups,
      [&](TChecksum& sum) {
        int64_t found = 0;
        for (int32_t key : FLookupKeys) found += adapter.ReadByKey(key, sum) ? 1 : 0;
        return found;
      },
      expectKeys(FLookupKeys));

  {
    std::vector<std::string> names;
    for (int32_t key : FNameKeys) names.push_back(SwapCase(MakeName(key, false)));
    timedRead(
        "name-lookup", kLookups,
        [&](TChecksum& sum) {
          int64_t found = 0;
          for (const std::string& name : names) found += adapter.ReadByName(name, sum);
          return found;
        },
        expectKeys(FNameKeys));
  }

  const int64_t liveRows = FLastKey;
  timedRead(
      "scan-key", liveRows, [&](TChecksum& sum) { return adapter.ScanByKey(sum); },
      [&](int64_t& rows) { return ExpectedKeyScan(rows); });
  timedRead(
      "scan-name", liveRows, [&](TChecksum& sum) { return adapter.ScanByName(sum); },
      [&](int64_t& rows) { return ExpectedNameScan(rows); });

  timedRead(
      "range-100", kRangeScans,
      [&](TChecksum& sum) {
        int64_t rows = 0;
        for (int32_t start : FRangeStarts) rows += adapter.ReadRange(start, kRangeRows, sum);
        return rows;
      },
      [&](int64_t& rows) {
        // No record is deleted yet: a range is its start and the 99 keys after it.
        TChecksum sum;
        for (int32_t start : FRangeStarts)
          for (int32_t key = start; key < start + kRangeRows; ++key) ExpectRecord(sum, key);
        rows = kRangeScans * kRangeRows;
        return sum.Value();
      });

  // A change operation: its values are made before the clock runs, the
  // model follows once the changes are done.
  auto timedChanges = [&](std::string_view name, const std::vector<int32_t>& keys, auto value,
                          auto change, auto mark) {
    std::vector<std::string> values;
    for (int32_t key : keys) values.push_back(value(key));
    const double seconds = TimeChanges(
        adapter, keys, [&](size_t i, int32_t key) { change(key, std::string_view(values[i])); });
    for (int32_t key : keys) mark(key);
    report({name, static_cast<int64_t>(keys.size()), seconds, std::nullopt});
  };
  auto version = [&](int32_t key) -> TRecordVersion& {
    return FVersions[static_cast<size_t>(key)];
  };

  timedChanges(
      "update-plain", FPassword1Keys, [](int32_t key) { return MakePassword1(key, true); },
      [&](int32_t key, std::string_view value) { adapter.UpdatePassword1(key, value); },
      [&](int32_t key) { version(key).FPassword1Changed = true; });
  timedChanges(
      "update-indexed", FNameChangeKeys, [](int32_t key) { return MakeName(key, true); },
      [&](int32_t key, std::string_view value) { adapter.UpdateName(key, value); },
      [&](int32_t key) { version(key).FNameChanged = true; });
  timedChanges(
      "delete", FDeleteKeys, [](int32_t) { return std::string(); },
      [&](int32_t key, std::string_view) { adapter.Delete(key); },
      [&](int32_t key) { FLive[static_cast<size_t>(key)] = false; });

  auto memos = [&](std::string_view writeName, std::string_view readName,
                   const std::vector<int32_t>& keys, TNotesKind kind) {
    timedChanges(
        writeName, keys, [kind](int32_t key) { return MakeNotes(key, kind); },
        [&](int32_t key, std::string_view value) { adapter.UpdateNotes(key, value); },
        [&](int32_t key) { version(key).FNotes = kind; });
    timedRead(
        readName, static_cast<int64_t>(keys.size()),
        [&](TChecksum& sum) {
          int64_t found = 0;
          for (int32_t key : keys) found += adapter.ReadNotes(key, sum) ? 1 : 0;
          return found;
        },
        [&](int64_t& rows) {
          TChecksum sum;
          for (int32_t key : keys) sum.AddNotes(key, MakeNotes(key, kind));
          rows = static_cast<int64_t>(keys.size());
          return sum.Value();
        });
  };
  memos("memo-write-4k", "memo-read-4k", FSmallMemoKeys, TNotesKind::kSmallMemo);
  memos("memo-write-1m", "memo-read-1m", FLargeMemoKeys, TNotesKind::kLargeMemo);

  // Every change arrived, and nothing else changed.
  for (const bool byName : {false, true}) {
    TChecksum sum;
    const int64_t rows = byName ? adapter.ScanByName(sum) : adapter.ScanByKey(sum);
    int64_t expectedRows = 0;
    const uint64_t expected =
        byName ? ExpectedNameScan(expectedRows) : ExpectedKeyScan(expectedRows);
    Check(byName ? "final table in name order" : "final table in key order", sum, expected, rows,
          expectedRows);
  }
  adapter.Close();
}

}  // namespace cairn::bench
