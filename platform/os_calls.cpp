#include "platform/os_calls.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace cairn {
namespace {

TOSCalls gRealCalls;
std::atomic<TOSCalls*> gCalls{&gRealCalls};

}  // namespace

int TOSCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int TOSCalls::Close(int fd) { return ::close(fd); }
ssize_t TOSCalls::PRead(int fd, void* buffer, size_t count, off_t position) {
  return ::pread(fd, buffer, count, position);
}
ssize_t TOSCalls::PWrite(int fd, const void* buffer, size_t count, off_t position) {
  return ::pwrite(fd, buffer, count, position);
}
int TOSCalls::FStat(int fd, struct stat* st) { return ::fstat(fd, st); }
int TOSCalls::Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int TOSCalls::LStat(const char* path, struct stat* st) {
  return ::lstat(path, st);
}
int TOSCalls::FTruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int TOSCalls::FDataSync(int fd) { return ::fdatasync(fd); }
int TOSCalls::FSync(int fd) { return ::fsync(fd); }
int TOSCalls::LockControl(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int TOSCalls::RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int TOSCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int TOSCalls::Link(const char* from, const char* to) { return ::link(from, to); }
int TOSCalls::Unlink(const char* path) { return ::unlink(path); }
DIR* TOSCalls::OpenDir(const char* path) { return ::opendir(path); }
struct dirent* TOSCalls::ReadDir(DIR* dir) { return ::readdir(dir); }
int TOSCalls::CloseDir(DIR* dir) { return ::closedir(dir); }
int TOSCalls::MakeDir(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}
char* TOSCalls::MakeTempDir(char* pattern) {
  return ::mkdtemp(pattern);
}
ssize_t TOSCalls::GetRandom(void* buffer, size_t count, unsigned int flags) {
  return ::getrandom(buffer, count, flags);
}

TOSCalls& OSCalls() { return *gCalls.load(std::memory_order_acquire); }

TOSCallsScope::TOSCallsScope(TOSCalls& calls)
    : FPrevious(gCalls.exchange(&calls, std::memory_order_acq_rel)) {}
TOSCallsScope::~TOSCallsScope() { gCalls.store(FPrevious, std::memory_order_release); }

void TFaultInjectingOSCalls::Add(const TFault& fault) {
  std::lock_guard<std::mutex> guard(FMutex);
  FFaults.push_back(fault);
}

void TFaultInjectingOSCalls::Reset() {
  std::lock_guard<std::mutex> guard(FMutex);
  FFaults.clear();
  FCounts.fill(0);
}

int TFaultInjectingOSCalls::Count(TOSCall call) const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FCounts[static_cast<size_t>(call)];
}

std::optional<TFaultInjectingOSCalls::TFault> TFaultInjectingOSCalls::Next(TOSCall call) {
  std::lock_guard<std::mutex> guard(FMutex);
  int n = ++FCounts[static_cast<size_t>(call)];
  for (const TFault& fault : FFaults) {
    if (fault.Call == call && n >= fault.Nth && (fault.Times == 0 || n < fault.Nth + fault.Times))
      return fault;
  }
  return std::nullopt;
}

bool TFaultInjectingOSCalls::Fails(TOSCall call) {
  std::optional<TFault> fault = Next(call);
  if (!fault || fault->ShortBytes >= 0) return false;
  errno = fault->Error;
  return true;
}

ssize_t TFaultInjectingOSCalls::Transfer(TOSCall call, size_t count) {
  std::optional<TFault> fault = Next(call);
  if (!fault) return static_cast<ssize_t>(count);
  if (fault->ShortBytes < 0) {
    errno = fault->Error;
    return -1;
  }
  return static_cast<size_t>(fault->ShortBytes) < count ? fault->ShortBytes
                                                        : static_cast<ssize_t>(count);
}

int TFaultInjectingOSCalls::Open(const char* path, int flags, mode_t mode) {
  return Fails(TOSCall::Open) ? -1 : TOSCalls::Open(path, flags, mode);
}
int TFaultInjectingOSCalls::Close(int fd) {
  // The descriptor is closed even when the call is made to fail, as the
  // kernel does on EIO, so that a failure never leaks it.
  int result = TOSCalls::Close(fd);
  return Fails(TOSCall::Close) ? -1 : result;
}
ssize_t TFaultInjectingOSCalls::PRead(int fd, void* buffer, size_t count, off_t position) {
  ssize_t n = Transfer(TOSCall::Read, count);
  return n < 0 ? -1 : TOSCalls::PRead(fd, buffer, static_cast<size_t>(n), position);
}
ssize_t TFaultInjectingOSCalls::PWrite(int fd, const void* buffer, size_t count, off_t position) {
  ssize_t n = Transfer(TOSCall::Write, count);
  return n < 0 ? -1 : TOSCalls::PWrite(fd, buffer, static_cast<size_t>(n), position);
}
int TFaultInjectingOSCalls::FStat(int fd, struct stat* st) {
  return Fails(TOSCall::Stat) ? -1 : TOSCalls::FStat(fd, st);
}
int TFaultInjectingOSCalls::Stat(const char* path, struct stat* st) {
  return Fails(TOSCall::Stat) ? -1 : TOSCalls::Stat(path, st);
}
int TFaultInjectingOSCalls::LStat(const char* path, struct stat* st) {
  return Fails(TOSCall::Stat) ? -1 : TOSCalls::LStat(path, st);
}
int TFaultInjectingOSCalls::FTruncate(int fd, off_t size) {
  return Fails(TOSCall::Truncate) ? -1 : TOSCalls::FTruncate(fd, size);
}
int TFaultInjectingOSCalls::FDataSync(int fd) {
  return Fails(TOSCall::Sync) ? -1 : TOSCalls::FDataSync(fd);
}
int TFaultInjectingOSCalls::FSync(int fd) {
  return Fails(TOSCall::Sync) ? -1 : TOSCalls::FSync(fd);
}
int TFaultInjectingOSCalls::LockControl(int fd, int command, struct flock* lock) {
  return Fails(TOSCall::Lock) ? -1 : TOSCalls::LockControl(fd, command, lock);
}
int TFaultInjectingOSCalls::RenameNoReplace(const char* from, const char* to) {
  return Fails(TOSCall::Rename) ? -1 : TOSCalls::RenameNoReplace(from, to);
}

int TFaultInjectingOSCalls::Rename(const char* from, const char* to) {
  return Fails(TOSCall::Rename) ? -1 : TOSCalls::Rename(from, to);
}
int TFaultInjectingOSCalls::Link(const char* from, const char* to) {
  return Fails(TOSCall::Link) ? -1 : TOSCalls::Link(from, to);
}
int TFaultInjectingOSCalls::Unlink(const char* path) {
  return Fails(TOSCall::Unlink) ? -1 : TOSCalls::Unlink(path);
}
DIR* TFaultInjectingOSCalls::OpenDir(const char* path) {
  return Fails(TOSCall::Dir) ? nullptr : TOSCalls::OpenDir(path);
}
int TFaultInjectingOSCalls::MakeDir(const char* path, mode_t mode) {
  return Fails(TOSCall::MakeDir) ? -1 : TOSCalls::MakeDir(path, mode);
}
char* TFaultInjectingOSCalls::MakeTempDir(char* pattern) {
  return Fails(TOSCall::MakeDir) ? nullptr : TOSCalls::MakeTempDir(pattern);
}
ssize_t TFaultInjectingOSCalls::GetRandom(void* buffer, size_t count, unsigned int flags) {
  ssize_t n = Transfer(TOSCall::Random, count);
  return n < 0 ? -1 : TOSCalls::GetRandom(buffer, static_cast<size_t>(n), flags);
}

}  // namespace cairn
