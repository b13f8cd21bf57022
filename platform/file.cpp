#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "platform/file_lock.h"
#include "platform/os_calls.h"

namespace cairn {
namespace {

bool IsRefusal(int error) { return error == EAGAIN || error == EACCES; }

struct flock LockRecord(short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

// 0 or errno; the descriptor in fd.
int OpenDescriptor(const std::string& path, int flags, mode_t mode, int& fd) {
  do {
    fd = OSCalls().Open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

// Takes the descriptor's share lock; 0, kShareModeRefused or errno.
int TakeShareLock(int fd, bool readOnly, bool exclusive) {
  if (exclusive && readOnly) {
    // A read-only descriptor cannot hold a write lock: refuse when anyone
    // else holds a share lock now, then hold a read lock.
    struct flock probe = LockRecord(F_WRLCK, kShareLockByte, 1);
    if (OSCalls().LockControl(fd, F_OFD_GETLK, &probe) != 0) return errno;
    if (probe.l_type != F_UNLCK) return kShareModeRefused;
  }
  struct flock lock = LockRecord(exclusive && !readOnly ? F_WRLCK : F_RDLCK, kShareLockByte, 1);
  if (OSCalls().LockControl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  int error = errno;
  return IsRefusal(error) ? kShareModeRefused : error;
}

}  // namespace

int TPlatformFile::Adopt(int fd, bool readOnly, bool exclusive,
                         std::unique_ptr<TPlatformFile>& file) {
  struct stat st {};
  int error = 0;
  if (OSCalls().FStat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    error = TakeShareLock(fd, readOnly, exclusive);
  }
  if (error != 0) {
    OSCalls().Close(fd);
    return error;
  }
  file.reset(new TPlatformFile(fd, readOnly, TRangeLockTable::ForFile(st.st_dev, st.st_ino)));
  return 0;
}

int TPlatformFile::Open(const std::string& path, bool readOnly, bool exclusive,
                        std::unique_ptr<TPlatformFile>& file) {
  int fd = -1;
  if (int error = OpenDescriptor(path, readOnly ? O_RDONLY : O_RDWR, 0, fd)) return error;
  return Adopt(fd, readOnly, exclusive, file);
}

int TPlatformFile::Create(const std::string& path, TCreateMode mode,
                          std::unique_ptr<TPlatformFile>& file) {
  int flags = O_RDWR | O_CREAT;
  if (mode != TCreateMode::Replace) flags |= O_NOFOLLOW;
  if (mode == TCreateMode::New) flags |= O_EXCL;
  int fd = -1;
  if (int error = OpenDescriptor(path, flags, 0600, fd)) return error;
  if (int error = Adopt(fd, false, true, file)) return error;
  // Only now, holding the exclusive share lock, may an existing file be cut.
  if (int error = file->Truncate(0)) {
    file.reset();
    return error;
  }
  return 0;
}

TPlatformFile::~TPlatformFile() {
  // Closing drops the kernel's locks of this descriptor; the table forgets
  // them in the same hold of its mutex.
  std::lock_guard<std::mutex> guard(FLocks->FMutex);
  OSCalls().Close(FDescriptor);
  FLocks->FRanges.RemoveOwner(this);
}

int TPlatformFile::Read(int64_t position, void* buffer, size_t count, size_t& done) {
  done = 0;
  if (position < 0 || static_cast<uint64_t>(count) > static_cast<uint64_t>(INT64_MAX - position))
    return EINVAL;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = OSCalls().PRead(FDescriptor, bytes + done, count - done,
                                static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return 0;
}

int TPlatformFile::Write(int64_t position, const void* buffer, size_t count, size_t& done) {
  done = 0;
  if (position < 0 || static_cast<uint64_t>(count) > static_cast<uint64_t>(INT64_MAX - position))
    return EFBIG;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = OSCalls().PWrite(FDescriptor, bytes + done, count - done,
                                 static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that makes no progress would never finish.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int TPlatformFile::Truncate(int64_t size) {
  int result;
  do {
    result = OSCalls().FTruncate(FDescriptor, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int TPlatformFile::Flush() { return OSCalls().FDataSync(FDescriptor) == 0 ? 0 : errno; }

int TPlatformFile::Size(int64_t& size) {
  struct stat st {};
  if (OSCalls().FStat(FDescriptor, &st) != 0) return errno;
  size = st.st_size;
  return 0;
}

int TPlatformFile::Lock(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0 || offset > kShareLockByte - length) return kLockRefused;
  if (FReadOnly) return EACCES;
  int64_t last = offset + length - 1;
  std::lock_guard<std::mutex> guard(FLocks->FMutex);
  if (FLocks->FRanges.Overlaps(offset, last)) return kLockRefused;
  struct flock lock = LockRecord(F_WRLCK, offset, length);
  if (OSCalls().LockControl(FDescriptor, F_OFD_SETLK, &lock) != 0) {
    int error = errno;
    return IsRefusal(error) ? kLockRefused : error;
  }
  FLocks->FRanges.Add(offset, last, this);
  return 0;
}

int TPlatformFile::LockOver(int64_t offset, int64_t length,
                            const std::function<bool(int64_t, int64_t)>& own) {
  if (length <= 0 || offset < 0 || offset > kShareLockByte - length) return kLockRefused;
  if (FReadOnly) return EACCES;
  int64_t last = offset + length - 1;
  std::lock_guard<std::mutex> guard(FLocks->FMutex);
  if (!FLocks->FRanges.OnlyWithin(offset, last, this, own)) return kLockRefused;
  // The kernel merges the locks this description holds inside the range
  // into the new one and refuses it when another description holds a byte.
  struct flock lock = LockRecord(F_WRLCK, offset, length);
  if (OSCalls().LockControl(FDescriptor, F_OFD_SETLK, &lock) != 0) {
    int error = errno;
    return IsRefusal(error) ? kLockRefused : error;
  }
  FLocks->FRanges.RemoveWithin(offset, last);
  FLocks->FRanges.Add(offset, last, this);
  return 0;
}

int TPlatformFile::HoldAlone() {
  if (FReadOnly) return kShareModeRefused;
  struct flock lock = LockRecord(F_WRLCK, kShareLockByte, 1);
  if (OSCalls().LockControl(FDescriptor, F_OFD_SETLK, &lock) == 0) return 0;
  int error = errno;
  return IsRefusal(error) ? kShareModeRefused : error;
}

int TPlatformFile::ShareAgain() {
  struct flock lock = LockRecord(F_RDLCK, kShareLockByte, 1);
  return OSCalls().LockControl(FDescriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

int TPlatformFile::Unlock(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0 || offset > kShareLockByte - length) return kLockRefused;
  int64_t last = offset + length - 1;
  std::lock_guard<std::mutex> guard(FLocks->FMutex);
  if (!FLocks->FRanges.Holds(offset, last, this)) return kLockRefused;
  struct flock lock = LockRecord(F_UNLCK, offset, length);
  if (OSCalls().LockControl(FDescriptor, F_OFD_SETLK, &lock) != 0) return errno;
  FLocks->FRanges.Remove(offset, last, this);
  return 0;
}

}  // namespace cairn
