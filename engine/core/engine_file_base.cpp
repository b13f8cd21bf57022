#include "engine/core/engine_file_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/foundation/errors.h"
#include "platform/file_system.h"

namespace cairn {

static_assert(kShareModeRefused == kSharingViolation,
              "the platform's share refusal is the engine's sharing violation");

namespace {

int32_t Failed(int systemError) { return -OSError(systemError); }

// -1 after recording a failed transfer.
int32_t TransferFailed(int systemError) {
  OSError(systemError);
  return -1;
}

// The last byte of a lock range, or -1 for an empty or overflowing range.
int64_t LastByte(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0 || offset > INT64_MAX - (length - 1)) return -1;
  return offset + length - 1;
}

}  // namespace

// ---- TBaseFile

int32_t TBaseFile::AddHandle() {
  TSectionGuard guard(FFileSection);
  FHandlesList.push_back({++FLastHandle, 0});
  ++FUseCount;
  return FLastHandle;
}

TBaseFile::THandleEntry* TBaseFile::FindHandle(int32_t fileHandle) {
  for (THandleEntry& entry : FHandlesList) {
    if (entry.Handle == fileHandle) return &entry;
  }
  return nullptr;
}

int32_t TBaseFile::Close(int32_t fileHandle) {
  TSectionGuard guard(FFileSection);
  auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                         [fileHandle](const THandleEntry& e) { return e.Handle == fileHandle; });
  if (it == FHandlesList.end()) return -CAIRN_OSENOENT;
  FHandlesList.erase(it);
  --FUseCount;
  return 0;
}

// ---- TPhysicalFile

int64_t TPhysicalFile::FileSize() {
  TSectionGuard guard(FFileSection);
  int64_t size = -1;
  if (!FPhysicalHandle) return TransferFailed(EBADF);
  if (int error = FPhysicalHandle->Size(size)) return TransferFailed(error);
  return size;
}

int32_t TPhysicalFile::Create() {
  std::unique_ptr<TPlatformFile> handle;
  int error = TPlatformFile::Create(FFileName,
                                    FTemporary ? TPlatformFile::TCreateMode::ReplaceNoFollow
                                               : TPlatformFile::TCreateMode::Replace,
                                    handle);
  if (error != 0) return Failed(error);
  TSectionGuard guard(FFileSection);
  FPhysicalHandle = std::move(handle);
  FPosition = 0;
  FReadOnly = false;
  FMarkedReadOnly = false;
  return AddHandle();
}

int32_t TPhysicalFile::Open() {
  if (FUseCount == 0) {
    FMarkedReadOnly = false;
    TFileStatus status;
    if (int error = GetFileStatus(FFileName, status)) return Failed(error);
    if (!status.Regular) return Failed(EISDIR);
    if (status.MarkedReadOnly) FReadOnly = FMarkedReadOnly = true;
    std::unique_ptr<TPlatformFile> handle;
    int error = TPlatformFile::Open(FFileName, FReadOnly, FExclusive, handle);
    if (!FReadOnly && (error == EACCES || error == EPERM || error == EROFS)) {
      // A medium or a file that refuses writing: open it for reading only.
      error = TPlatformFile::Open(FFileName, true, FExclusive, handle);
      if (error == 0) FReadOnly = true;
    }
    if (error != 0) return Failed(error);
    TSectionGuard guard(FFileSection);
    FPhysicalHandle = std::move(handle);
    FPosition = 0;
  }
  return AddHandle();
}

int32_t TPhysicalFile::Close(int32_t fileHandle) {
  TSectionGuard guard(FFileSection);
  int32_t result = TBaseFile::Close(fileHandle);
  if (result == 0 && FUseCount == 0) FPhysicalHandle.reset();
  return result;
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  if (int error = RenameDiskFile(FFileName, newName)) return Failed(error);
  FFileName = newName;
  return 0;
}

int32_t TPhysicalFile::Delete() {
  if (int error = DeleteDiskFile(FFileName)) return Failed(error);
  return 0;
}

int32_t TPhysicalFile::Read(int32_t, void* buffer, int32_t numBytes) {
  TSectionGuard guard(FFileSection);
  if (!FPhysicalHandle) return TransferFailed(EBADF);
  if (numBytes < 0) return TransferFailed(EINVAL);
  size_t done = 0;
  int error = FPhysicalHandle->Read(FPosition, buffer, static_cast<size_t>(numBytes), done);
  if (error != 0) return TransferFailed(error);
  FPosition += static_cast<int64_t>(done);
  return static_cast<int32_t>(done);
}

int32_t TPhysicalFile::Write(int32_t, const void* buffer, int32_t numBytes) {
  TSectionGuard guard(FFileSection);
  if (!FPhysicalHandle) return TransferFailed(EBADF);
  if (numBytes < 0) return TransferFailed(EINVAL);
  if (numBytes == 0) {
    int error = FPhysicalHandle->Truncate(FPosition);
    return error != 0 ? TransferFailed(error) : 0;
  }
  size_t done = 0;
  int error = FPhysicalHandle->Write(FPosition, buffer, static_cast<size_t>(numBytes), done);
  FPosition += static_cast<int64_t>(done);
  if (error != 0) return TransferFailed(error);
  return static_cast<int32_t>(done);
}

bool TPhysicalFile::Flush(int32_t) {
  TSectionGuard guard(FFileSection);
  if (!FPhysicalHandle) return TransferFailed(EBADF) == 0;
  if (int error = FPhysicalHandle->Flush()) return TransferFailed(error) == 0;
  return true;
}

int64_t TPhysicalFile::Seek(int32_t, int64_t position, int from) {
  TSectionGuard guard(FFileSection);
  int64_t base = 0;
  if (from == soFromCurrent) {
    base = FPosition;
  } else if (from == soFromEnd) {
    base = FileSize();
    if (base < 0) return -1;
  }
  if ((position < 0 && base + position < 0) || (position > 0 && base > INT64_MAX - position))
    return TransferFailed(EINVAL);
  FPosition = base + position;
  return FPosition;
}

int32_t TPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
  if (!FPhysicalHandle) return Failed(EBADF);
  int result = FPhysicalHandle->Lock(offset, lockLength);
  if (result > 0) return Failed(result);
  return result == 0 ? 1 : 0;
}

int32_t TPhysicalFile::LockOver(int64_t offset, int64_t lockLength,
                                const std::function<bool(int64_t, int64_t)>& own) {
  if (!FPhysicalHandle) return Failed(EBADF);
  int result = FPhysicalHandle->LockOver(offset, lockLength, own);
  if (result > 0) return Failed(result);
  return result == 0 ? 1 : 0;
}

bool TPhysicalFile::Unlock(int64_t offset, int64_t lockLength) {
  if (!FPhysicalHandle) return false;
  int result = FPhysicalHandle->Unlock(offset, lockLength);
  if (result > 0) OSError(result);
  return result == 0;
}

bool TPhysicalFile::HoldAlone(bool alone) {
  TSectionGuard guard(FFileSection);
  if (!FPhysicalHandle) return false;
  if (!alone) {
    FExclusive = false;
    return FPhysicalHandle->ShareAgain() == 0;
  }
  // Held alone, the file also refuses further handles in this process.
  FExclusive = FUseCount == 1 && FPhysicalHandle->HoldAlone() == 0;
  return FExclusive;
}

// ---- TMemoryFile

int64_t TMemoryFile::FileSize() {
  TSectionGuard guard(FFileSection);
  return FFileSize;
}

int32_t TMemoryFile::Create() {
  TSectionGuard guard(FFileSection);
  FFileBuffers.clear();
  FFileSize = 0;
  FReadOnly = false;
  FMarkedReadOnly = false;
  return AddHandle();
}

int32_t TMemoryFile::Open() { return AddHandle(); }

int32_t TMemoryFile::Rename(const std::string& newName) {
  FFileName = newName;
  return 0;
}

int32_t TMemoryFile::Delete() {
  TSectionGuard guard(FFileSection);
  FFileBuffers.clear();
  FFileSize = 0;
  return 0;
}

void TMemoryFile::Resize(int64_t newSize) {
  size_t blocksNeeded = static_cast<size_t>((newSize + kBlockSize - 1) / kBlockSize);
  while (FFileBuffers.size() < blocksNeeded)
    FFileBuffers.emplace_back(new uint8_t[kBlockSize]());  // zero-filled
  // Blocks stay allocated when the file shrinks; what they still hold beyond
  // the old end must not reappear when it grows again.
  for (int64_t at = FFileSize; at < newSize;) {
    int64_t inBlock = at % kBlockSize;
    int64_t count = std::min<int64_t>(kBlockSize - inBlock, newSize - at);
    std::memset(&FFileBuffers[static_cast<size_t>(at / kBlockSize)][inBlock], 0,
                static_cast<size_t>(count));
    at += count;
  }
  FFileSize = newSize;
}

int32_t TMemoryFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
  TSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return TransferFailed(EBADF);
  if (numBytes < 0) return TransferFailed(EINVAL);
  int64_t available = std::max<int64_t>(0, FFileSize - entry->Position);
  int32_t count = static_cast<int32_t>(std::min<int64_t>(numBytes, available));
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    int64_t at = entry->Position + done;
    int32_t inBlock = static_cast<int32_t>(at % kBlockSize);
    int32_t piece = std::min(kBlockSize - inBlock, count - done);
    std::memcpy(out + done, &FFileBuffers[static_cast<size_t>(at / kBlockSize)][inBlock],
                static_cast<size_t>(piece));
    done += piece;
  }
  entry->Position += count;
  return count;
}

int32_t TMemoryFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  TSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return TransferFailed(EBADF);
  if (numBytes < 0 || entry->Position > INT64_MAX - numBytes) return TransferFailed(EINVAL);
  try {
    if (numBytes == 0) {
      if (entry->Position < FFileSize) {
        FFileSize = entry->Position;
      } else {
        Resize(entry->Position);
      }
      return 0;
    }
    int64_t end = entry->Position + numBytes;
    if (end > FFileSize) Resize(end);
  } catch (const std::bad_alloc&) {
    return TransferFailed(ENOMEM);
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int32_t done = 0; done < numBytes;) {
    int64_t at = entry->Position + done;
    int32_t inBlock = static_cast<int32_t>(at % kBlockSize);
    int32_t piece = std::min(kBlockSize - inBlock, numBytes - done);
    std::memcpy(&FFileBuffers[static_cast<size_t>(at / kBlockSize)][inBlock], in + done,
                static_cast<size_t>(piece));
    done += piece;
  }
  entry->Position += numBytes;
  return numBytes;
}

bool TMemoryFile::Flush(int32_t) { return true; }

int64_t TMemoryFile::Seek(int32_t fileHandle, int64_t position, int from) {
  TSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return TransferFailed(EBADF);
  int64_t base = from == soFromCurrent ? entry->Position : from == soFromEnd ? FFileSize : 0;
  if ((position < 0 && base + position < 0) || (position > 0 && base > INT64_MAX - position))
    return TransferFailed(EINVAL);
  entry->Position = base + position;
  return entry->Position;
}

int32_t TMemoryFile::Lock(int64_t offset, int64_t lockLength) {
  int64_t last = LastByte(offset, lockLength);
  TSectionGuard guard(FLockSection);
  return last >= 0 && FLocksList.Add(offset, last) ? 1 : 0;
}

int32_t TMemoryFile::LockOver(int64_t offset, int64_t lockLength,
                              const std::function<bool(int64_t, int64_t)>& own) {
  int64_t last = LastByte(offset, lockLength);
  TSectionGuard guard(FLockSection);
  if (last < 0 || !FLocksList.OnlyWithin(offset, last, nullptr, own)) return 0;
  FLocksList.RemoveWithin(offset, last);
  FLocksList.Add(offset, last);
  return 1;
}

bool TMemoryFile::Unlock(int64_t offset, int64_t lockLength) {
  int64_t last = LastByte(offset, lockLength);
  TSectionGuard guard(FLockSection);
  return last >= 0 && FLocksList.Remove(offset, last);
}

bool TMemoryFile::HoldAlone(bool alone) {
  TSectionGuard guard(FFileSection);
  FExclusive = alone && FUseCount == 1;
  return !alone || FExclusive;
}

}  // namespace cairn
