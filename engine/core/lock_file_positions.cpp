#include "engine/core/lock_file_positions.h"

namespace cairn {

TLockRange DirectoryReadSlotLock(const TDataEngine& engine, uint16_t slot) {
  return {engine.FFileLockByte - 65536 + slot, 1};
}

TLockRange DirectoryWriteLock(const TDataEngine& engine) {
  return {engine.FFileLockByte - engine.FFileLockRange, engine.FFileLockRange};
}

TLockRange TableTransLock(const TDataEngine& engine, int32_t tableId) {
  return {engine.FTransLockByte - tableId, 1};
}

TLockRange DirectoryTransLock(const TDataEngine& engine) {
  return {engine.FTransLockByte - engine.FTransLockRange, engine.FTransLockRange};
}

TLockRange TableReadSlotLock(const TDataEngine& engine, int32_t tableId, uint16_t slot) {
  return {engine.FReadLockByte - engine.FReadLockRange * tableId + slot - 1, 1};
}

TLockRange TableWriteLock(const TDataEngine& engine, int32_t tableId) {
  return {engine.FWriteLockByte - engine.FWriteLockRange * tableId, engine.FWriteLockRange};
}

TLockRange DirectoryTransWriteLock(const TDataEngine& engine) {
  return {engine.FTransWriteLockByte - engine.FTransWriteLockRange, engine.FTransWriteLockRange};
}

TLockRange RecordLock(const TDataEngine& engine, int64_t recordNumber) {
  return {engine.FRecordLockByte - recordNumber, 1};
}

TLockRange TableLock(const TDataEngine& engine) {
  return {engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange};
}

TLockRange SemaphoreLock(const TDataEngine& engine, int32_t semaphore) {
  return {engine.FSemaphoreLockByte - semaphore, 1};
}

}  // namespace cairn
