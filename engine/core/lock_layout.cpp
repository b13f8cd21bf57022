#include "engine/core/lock_layout.h"

namespace cairn {

TLockLayout::TLockLayout(bool largeFileSupport)
    : FMaximumFileSize(largeFileSupport ? 128000000000LL : 4000000000LL),
      FMaximumNumRecords(largeFileSupport ? 1000000000 : 200000000),
      FFileLockByte(largeFileSupport ? 9223372036854775807LL : 4294967295LL),
      FRecordLockByte(FFileLockByte),
      FRecordLockRange(FMaximumNumRecords),
      FTransLockByte(FFileLockByte - FFileLockRange),
      FReadLockByte(FTransLockByte - FTransLockRange),
      FWriteLockByte(FReadLockByte),
      FTransWriteLockByte(FReadLockByte),
      FSemaphoreLockByte(FRecordLockByte - FRecordLockRange) {}

}  // namespace cairn
