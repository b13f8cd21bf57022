// The size limits and the byte-range lock layout of the engine.
//
// Both follow from one setting, large-file support, and are computed from it
// when the engine starts (TDataEngine::Initialize). The engine hands them out
// read-only: every process that shares a database must take its locks at the
// same positions, so nothing changes them while the engine runs.
// lock_file_positions.h turns the layout into the range of each lock.
#pragma once

#include <cstdint>

namespace cairn {

struct TLockLayout {
  explicit TLockLayout(bool largeFileSupport);

  // Size limits.
  int64_t FMaximumFileSize;
  int32_t FMaximumNumRecords;

  // The highest byte of the lock-file locks and of the record locks.
  int64_t FFileLockByte;
  int64_t FRecordLockByte;

  // Lengths of the lock kinds.
  int64_t FFileLockRange = 65535;
  int64_t FTransLockRange = 4096;
  int64_t FReadLockRange = 65535;
  int64_t FWriteLockRange = 65535;
  int64_t FTransWriteLockRange = 4096LL * 65535;
  int64_t FRecordLockRange;
  int64_t FSemaphoreLockRange = 1024;

  // Derived in this order: each lies below the one before.
  int64_t FTransLockByte;
  int64_t FReadLockByte;
  int64_t FWriteLockByte;  // = FReadLockByte: a write lock covers its readers' slots
  int64_t FTransWriteLockByte;
  int64_t FSemaphoreLockByte;
};

}  // namespace cairn
