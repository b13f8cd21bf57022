// The one interface through which the comparison workload drives an engine.
//
// An adapter owns one table "itzarn" of the password book's records (an
// integer key "PassID"; the strings "Name" and "Username" of up to 50
// characters, "Password1" and "Password2" of up to 30; the memo "Notes")
// with a case-insensitive secondary index "ixName" on the name, in a
// directory of its own. The workload decides every transaction boundary, so
// that batch sizes are the same for every engine: a change made outside
// Begin/Commit is committed on its own (autocommit). Reads fold every record
// they return into the caller's checksum (checksum.h), complete with all five
// fields, in the order the operation defines.
//
// Every failure throws (std::runtime_error, or the engine's own exception
// type derived from std::exception); nothing is reported as a result code.
// A change that finds no record with its key is a failure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bench/harness/bench_record.h"
#include "bench/harness/checksum.h"

namespace cairn::bench {

// When a commit counts as done. kFull: it has reached the disk before the
// change returns (SQLite's synchronous=FULL; Cairn's forced buffer flushing).
// kNormal: it has reached the operating system, which writes it later
// (synchronous=NORMAL; Cairn without forced flushing).
enum class TDurability { kNormal, kFull };

// kShared: the table is opened for sharing with other sessions and
// processes, and pays for the locking and change detection that needs.
// kExclusive: opened for this process alone.
enum class TAccess { kShared, kExclusive };

// The knobs held equal between the engines compared.
struct TBenchSettings {
  std::string FDirectory;  // exists and is empty when the adapter is made
  TDurability FDurability = TDurability::kNormal;
  TAccess FAccess = TAccess::kShared;
  // Memory for the engine's own cache of table pages (SQLite's page cache;
  // Cairn's data, index and blob buffers together).
  int64_t FCacheBytes = 4 * 1024 * 1024;
  // Key material for encrypted configurations, random for every run and
  // never printed: SQLCipher takes it as its raw key; an engine that wants
  // a password derives one from it.
  std::array<uint8_t, 32> FKey{};
};

class TBenchAdapter {
 public:
  virtual ~TBenchAdapter() = default;

  // Creates the empty table with its index in the settings' directory and
  // leaves it open.
  virtual void Create() = 0;
  // Opens the table made by Create after a Close.
  virtual void Open() = 0;
  // Closes the table; everything committed stays on disk.
  virtual void Close() = 0;

  virtual void Begin() = 0;
  virtual void Commit() = 0;

  // Adds a record; its key is not in the table yet.
  virtual void Insert(const TBenchRecord& record) = 0;
  virtual void UpdatePassword1(int32_t key, std::string_view password1) = 0;
  // Changes the indexed column.
  virtual void UpdateName(int32_t key, std::string_view name) = 0;
  // Writes the memo, compressed where the engine can compress memos.
  virtual void UpdateNotes(int32_t key, std::string_view notes) = 0;
  virtual void Delete(int32_t key) = 0;

  // Folds the record with this key; false when there is none.
  virtual bool ReadByKey(int32_t key, TChecksum& sum) = 0;
  // Folds every record whose name equals this one ignoring case, through
  // the index "ixName"; returns how many there were.
  virtual int64_t ReadByName(std::string_view name, TChecksum& sum) = 0;
  // Folds every record in key order, or in the order of "ixName"; returns
  // how many there were.
  virtual int64_t ScanByKey(TChecksum& sum) = 0;
  virtual int64_t ScanByName(TChecksum& sum) = 0;
  // Folds up to count records in key order, beginning with the first whose
  // key is at least firstKey; returns how many there were.
  virtual int64_t ReadRange(int32_t firstKey, int64_t count, TChecksum& sum) = 0;
  // Folds the notes alone (TChecksum::AddNotes); false when there is no
  // record with this key.
  virtual bool ReadNotes(int32_t key, TChecksum& sum) = 0;
};

// One way of running an engine that a harness program offers, such as
// SQLCipher with HMAC. Durability, access and cache size come from the
// settings; the configuration fixes the rest.
struct TBenchConfiguration {
  std::string FName;    // "sqlcipher-hmac"
  std::string FEngine;  // "sqlcipher": the results of one engine share it
  bool FEncrypted = false;
  std::string FDescription;  // printed with the results
  std::function<std::unique_ptr<TBenchAdapter>(const TBenchSettings&)> FMake;
};

}  // namespace cairn::bench
