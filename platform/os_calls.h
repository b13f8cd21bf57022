// The operating-system calls of the file layer, behind one small interface.
//
// Every call the file layer and the system services (platform/system.h) make
// into the kernel goes through OSCalls(), so that a test can install its own
// TOSCalls and make the Nth call of a kind fail (EIO, ENOSPC, ENOLCK) or
// transfer fewer bytes than asked. Each method behaves like the POSIX call it
// is named after: -1 (or nullptr) with errno set on failure.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace cairn {

class TOSCalls {
 public:
  virtual ~TOSCalls() = default;

  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t position);
  virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position);
  virtual int FStat(int fd, struct stat* st);
  virtual int Stat(const char* path, struct stat* st);
  virtual int LStat(const char* path, struct stat* st);
  virtual int FTruncate(int fd, off_t size);
  virtual int FDataSync(int fd);
  virtual int FSync(int fd);
  // fcntl with F_OFD_SETLK or F_OFD_GETLK.
  virtual int LockControl(int fd, int command, struct flock* lock);
  // renameat2 with RENAME_NOREPLACE.
  virtual int RenameNoReplace(const char* from, const char* to);
  // rename, replacing an existing target.
  virtual int Rename(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual DIR* OpenDir(const char* path);
  virtual struct dirent* ReadDir(DIR* dir);
  virtual int CloseDir(DIR* dir);
  virtual int MakeDir(const char* path, mode_t mode);
  // mkdtemp: replaces the trailing XXXXXX of pattern in place.
  virtual char* MakeTempDir(char* pattern);
  virtual ssize_t GetRandom(void* buffer, size_t count, unsigned int flags);
};

// The calls in force: the real ones unless a test installed others.
TOSCalls& OSCalls();

// Installs calls for the lifetime of the scope and restores the previous ones
// at its end. The installed object must outlive the scope.
class TOSCallsScope {
 public:
  explicit TOSCallsScope(TOSCalls& calls);
  ~TOSCallsScope();
  TOSCallsScope(const TOSCallsScope&) = delete;
  TOSCallsScope& operator=(const TOSCallsScope&) = delete;

 private:
  TOSCalls* FPrevious;
};

// The kinds of call a fault can be aimed at.
enum class TOSCall : int {
  Open,
  Close,
  Read,
  Write,
  Stat,  // Stat, FStat and LStat
  Truncate,
  Sync,  // FDataSync and FSync
  Lock,
  Rename,
  Link,
  Unlink,
  Dir,      // OpenDir
  MakeDir,  // MakeDir and MakeTempDir
  Random,   // GetRandom
  Count_
};

// Real calls with planned faults. Calls of each kind are counted from 1 from
// the moment the object is made (Reset starts over). A fault hits calls
// Nth … Nth + Times − 1 of its kind (Times 0: every call from Nth on):
// with ShortBytes < 0 the call fails with Error; otherwise a read, a write or
// a random draw transfers at most ShortBytes bytes (a short transfer, not an
// error).
class TFaultInjectingOSCalls : public TOSCalls {
 public:
  struct TFault {
    TOSCall Call;
    int Nth;
    int Error = 0;
    ssize_t ShortBytes = -1;
    int Times = 1;
  };

  void Add(const TFault& fault);
  // Forgets the faults and the counts.
  void Reset();
  // Calls of a kind made so far.
  int Count(TOSCall call) const;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t PRead(int fd, void* buffer, size_t count, off_t position) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position) override;
  int FStat(int fd, struct stat* st) override;
  int Stat(const char* path, struct stat* st) override;
  int LStat(const char* path, struct stat* st) override;
  int FTruncate(int fd, off_t size) override;
  int FDataSync(int fd) override;
  int FSync(int fd) override;
  int LockControl(int fd, int command, struct flock* lock) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Rename(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  DIR* OpenDir(const char* path) override;
  int MakeDir(const char* path, mode_t mode) override;
  char* MakeTempDir(char* pattern) override;
  ssize_t GetRandom(void* buffer, size_t count, unsigned int flags) override;

 private:
  // Counts the call; the fault that hits it, if any.
  std::optional<TFault> Next(TOSCall call);
  // Counts the call; true (errno set) when it is to fail.
  bool Fails(TOSCall call);
  // The byte count a read, write or random draw may transfer, or -1 (errno
  // set) to fail.
  ssize_t Transfer(TOSCall call, size_t count);

  mutable std::mutex FMutex;
  std::array<int, static_cast<size_t>(TOSCall::Count_)> FCounts{};
  std::vector<TFault> FFaults;
};

}  // namespace cairn
