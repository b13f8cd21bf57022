// The real operating-system calls, counted by kind, for benchmarks that
// report the kernel calls one operation costs: install an object with
// TOSCallsScope and read the counts before and after.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/os_calls.h"

namespace cairn::bench {

class TCountingOSCalls final : public TOSCalls {
 public:
  enum TKind { kRead, kWrite, kLock, kSync, kOther, kKinds };
  int64_t Count(TKind kind) const { return FCounts[kind].load(std::memory_order_relaxed); }
  int64_t Total() const {
    int64_t total = 0;
    for (const auto& count : FCounts) total += count.load(std::memory_order_relaxed);
    return total;
  }

  int Open(const char* path, int flags, mode_t mode) override {
    return Counted(kOther, TOSCalls::Open(path, flags, mode));
  }
  int Close(int fd) override { return Counted(kOther, TOSCalls::Close(fd)); }
  ssize_t PRead(int fd, void* buffer, size_t count, off_t position) override {
    return Counted(kRead, TOSCalls::PRead(fd, buffer, count, position));
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position) override {
    return Counted(kWrite, TOSCalls::PWrite(fd, buffer, count, position));
  }
  int FStat(int fd, struct stat* st) override { return Counted(kOther, TOSCalls::FStat(fd, st)); }
  int Stat(const char* path, struct stat* st) override {
    return Counted(kOther, TOSCalls::Stat(path, st));
  }
  int LStat(const char* path, struct stat* st) override {
    return Counted(kOther, TOSCalls::LStat(path, st));
  }
  int FTruncate(int fd, off_t size) override {
    return Counted(kOther, TOSCalls::FTruncate(fd, size));
  }
  int FDataSync(int fd) override { return Counted(kSync, TOSCalls::FDataSync(fd)); }
  int FSync(int fd) override { return Counted(kSync, TOSCalls::FSync(fd)); }
  int LockControl(int fd, int command, struct flock* lock) override {
    return Counted(kLock, TOSCalls::LockControl(fd, command, lock));
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Counted(kOther, TOSCalls::RenameNoReplace(from, to));
  }
  int Link(const char* from, const char* to) override {
    return Counted(kOther, TOSCalls::Link(from, to));
  }
  int Unlink(const char* path) override { return Counted(kOther, TOSCalls::Unlink(path)); }
  DIR* OpenDir(const char* path) override { return Counted(kOther, TOSCalls::OpenDir(path)); }
  struct dirent* ReadDir(DIR* dir) override {
    return Counted(kOther, TOSCalls::ReadDir(dir));
  }
  int CloseDir(DIR* dir) override { return Counted(kOther, TOSCalls::CloseDir(dir)); }
  int MakeDir(const char* path, mode_t mode) override {
    return Counted(kOther, TOSCalls::MakeDir(path, mode));
  }
  char* MakeTempDir(char* pattern) override {
    return Counted(kOther, TOSCalls::MakeTempDir(pattern));
  }
  ssize_t GetRandom(void* buffer, size_t count, unsigned int flags) override {
    return Counted(kOther, TOSCalls::GetRandom(buffer, count, flags));
  }

 private:
  template <class T>
  T Counted(TKind kind, T result) {
    FCounts[kind].fetch_add(1, std::memory_order_relaxed);
    return result;
  }
  std::array<std::atomic<int64_t>, kKinds> FCounts{};
};

}  // namespace cairn::bench
