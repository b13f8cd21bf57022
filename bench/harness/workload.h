// The comparison workload: one fixed sequence of operations on a table of
// the password book's records, the same for every engine, with every read
// checked against the workload's own model of the table.
//
// The sequence, with the unit each time is divided by:
//   bulk-insert        the table's rows in one transaction, in key order; per row
//   open               10 times: open the table and read the record with key 1; per open
//   insert-autocommit  1,000 inserts, each committed on its own; per insert
//   key-lookup         10,000 records by random key; per lookup
//   name-lookup        10,000 records by random name, its case swapped; per lookup
//   scan-key           every record in key order; per row
//   scan-name          every record in the order of the name index; per row
//   range-100          1,000 reads of 100 records from a random key; per range
//   update-plain       1,000 changes of Password1; per change
//   update-indexed     1,000 changes of the indexed Name; per change
//   delete             1,000 deletes by key; per delete
//   memo-write-4k      1,000 memos of 4 KiB written; per memo
//   memo-read-4k       the same memos read back; per memo
//   memo-write-1m      16 memos of 1 MiB written; per memo
//   memo-read-1m       the same memos read back; per memo
// The changes of one kind touch distinct records, none of them deleted, and
// are committed in batches of the batch size (1: each change on its own).
// Finally the whole table is read in both orders, untimed, and compared with
// the model, which checks that every change arrived.
//
// Only the engine's work is timed: the records and values are made before
// the clock runs (the bulk insert makes them in chunks between timed
// stretches), and the expected checksums are computed after it stops. A
// result that differs from the model throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/harness/adapter.h"
#include "bench/harness/bench_record.h"
#include "bench/harness/checksum.h"

namespace cairn::bench {

constexpr int64_t kOpens = 10;
constexpr int32_t kAutocommitInserts = 1000;
constexpr int64_t kLookups = 10000;
constexpr int64_t kRangeScans = 1000;
constexpr int64_t kRangeRows = 100;
constexpr int64_t kChanges = 1000;  // of each kind, and memos of 4 KiB
constexpr int64_t kLargeMemos = 16;
constexpr int32_t kMinRows = 5000;

struct TOperationResult {
  std::string_view FName;  // "key-lookup"
  int64_t FCount = 0;      // the units FSeconds covers
  double FSeconds = 0;
  std::optional<uint64_t> FChecksum;  // of a read
};

class TWorkload {
 public:
  // Rows: kMinRows up to kMaxKey - kAutocommitInserts; batch at least 1.
  // Throws std::invalid_argument otherwise.
  TWorkload(int32_t rows, int64_t batch);

  // Runs the sequence on a new adapter, from Create to the final Close,
  // reporting each operation as soon as it has been checked.
  void Run(TBenchAdapter& adapter, const std::function<void(const TOperationResult&)>& report);

 private:
  using TChange = std::function<void(size_t index, int32_t key)>;

  void BulkInsert(TBenchAdapter& adapter,
                  const std::function<void(const TOperationResult&)>& report);
  // Times change over keys, committed in batches.
  double TimeChanges(TBenchAdapter& adapter, const std::vector<int32_t>& keys,
                     const TChange& change) const;

  void ExpectRecord(TChecksum& sum, int32_t key) const;
  uint64_t ExpectedKeyScan(int64_t& rows) const;
  uint64_t ExpectedNameScan(int64_t& rows) const;

  int32_t FRows;
  int32_t FLastKey;  // after the autocommit inserts
  int64_t FBatch;

  // The plan, fixed by the table size.
  std::vector<int32_t> FLookupKeys;
  std::vector<int32_t> FNameKeys;
  std::vector<int32_t> FRangeStarts;
  std::vector<int32_t> FPassword1Keys, FNameChangeKeys, FDeleteKeys, FSmallMemoKeys, FLargeMemoKeys;

  // The model: what each key holds now.
  std::vector<TRecordVersion> FVersions;
  std::vector<bool> FLive;
};

}  // namespace cairn::bench
