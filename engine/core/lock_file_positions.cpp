#include "engine/core/lock_file_positions.h"

namespace cairn {

TLockRange DirectoryReadSlotLock(const TLockLayout& layout, uint16_t slot) {
  return {layout.FFileLockByte - 65536 + slot, 1};
}

TLockRange DirectoryWriteLock(const TLockLayout& layout) {
  return {layout.FFileLockByte - layout.FFileLockRange, layout.FFileLockRange};
}

TLockRange TableTransLock(const TLockLayout& layout, int32_t tableId) {
  return {layout.FTransLockByte - tableId, 1};
}

TLockRange DirectoryTransLock(const TLockLayout& layout) {
  return {layout.FTransLockByte - layout.FTransLockRange, layout.FTransLockRange};
}

TLockRange TableReadSlotLock(const TLockLayout& layout, int32_t tableId, uint16_t slot) {
  return {layout.FReadLockByte - layout.FReadLockRange * tableId + slot - 1, 1};
}

TLockRange TableWriteLock(const TLockLayout& layout, int32_t tableId) {
  return {layout.FWriteLockByte - layout.FWriteLockRange * tableId, layout.FWriteLockRange};
}

TLockRange DirectoryTransWriteLock(const TLockLayout& layout) {
  return {layout.FTransWriteLockByte - layout.FTransWriteLockRange, layout.FTransWriteLockRange};
}

TLockRange RecordLock(const TLockLayout& layout, int64_t recordNumber) {
  return {layout.FRecordLockByte - recordNumber, 1};
}

TLockRange TableLock(const TLockLayout& layout) {
  return {layout.FRecordLockByte - layout.FRecordLockRange, layout.FRecordLockRange};
}

TLockRange SemaphoreLock(const TLockLayout& layout, int32_t semaphore) {
  return {layout.FSemaphoreLockByte - semaphore, 1};
}

}  // namespace cairn
