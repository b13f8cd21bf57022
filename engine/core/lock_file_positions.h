// Positions of every byte-range lock of a database directory and its tables.
//
// The locks lie far beyond the contents of the files, at absolute positions
// derived from the engine's lock layout (lock_layout.h), so that every
// process with the same large-file setting takes them at the same bytes.
// Write F for the file lock byte, T = F - 65,535 for the transaction lock
// byte, R = T - 4,096 for the read (= write) lock byte, D for the record lock
// byte (= F) and M for the record lock range (the maximum number of records).
//
// In the lock file:
//   directory read slot s      F - 65,536 + s                  1
//   directory write lock       F - 65,535                      65,535
//   table t transaction byte   T - t                           1
//   directory transaction lock T - 4,096                       4,096
//   table t read slot s        R - 65,535 t + s - 1            1
//   table t write lock         R - 65,535 t                    65,535
//   directory trans write lock R - 4,096 x 65,535              4,096 x 65,535
// In the data file of a table:
//   record n (1 ... M)         D - n                           1
//   table lock                 D - M                           M
//   semaphore k (1 ... 1,024)  D - M - k                       1
//
// A write lock covers exactly the slots of its table's readers, and each
// directory-wide lock covers exactly the per-table locks of its kind, so one
// kind of holder excludes the other by the overlap rule alone.
#pragma once

#include <cstdint>

#include "engine/core/lock_layout.h"

namespace cairn {

// One byte range: its first byte and its length.
struct TLockRange {
  int64_t Offset = 0;
  int64_t Length = 0;
  bool operator==(const TLockRange&) const = default;
};

// Read slots are 1 ... kMaxLockSlot.
constexpr uint16_t kMaxLockSlot = 65534;
// Table identifiers are 1 ... kMaxLockFileTables.
constexpr int32_t kMaxLockFileTables = 4096;
// Semaphores are 1 ... kMaxSemaphore.
constexpr int32_t kMaxSemaphore = 1024;

// Lock file.
TLockRange DirectoryReadSlotLock(const TLockLayout& layout, uint16_t slot);
TLockRange DirectoryWriteLock(const TLockLayout& layout);
TLockRange TableTransLock(const TLockLayout& layout, int32_t tableId);
TLockRange DirectoryTransLock(const TLockLayout& layout);
TLockRange TableReadSlotLock(const TLockLayout& layout, int32_t tableId, uint16_t slot);
TLockRange TableWriteLock(const TLockLayout& layout, int32_t tableId);
TLockRange DirectoryTransWriteLock(const TLockLayout& layout);

// Data file. Record numbers must lie in 1 ... FRecordLockRange: a larger one
// would land on a semaphore byte.
TLockRange RecordLock(const TLockLayout& layout, int64_t recordNumber);
TLockRange TableLock(const TLockLayout& layout);
TLockRange SemaphoreLock(const TLockLayout& layout, int32_t semaphore);

}  // namespace cairn
