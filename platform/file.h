// Disk files with share modes and byte-range locks that behave alike within
// one process and between processes.
//
// Share modes. Every descriptor holds, for its whole life, an open-file-
// description lock on the reserved byte kShareLockByte: a read lock when
// opened shared, a write lock when opened exclusively or created. A refused
// share lock is the sharing violation (kShareModeRefused), reported at once.
//
// Byte-range locks. Lock and Unlock take open-file-description locks (which
// are neither merged across descriptors nor dropped when some other
// descriptor on the file is closed) and keep, per physical file, a table of
// the ranges this process holds: any overlap is refused, whoever holds it,
// the same descriptor included. Every lock excludes everyone else, so a
// descriptor opened read-only takes none: the kernel gives write locks only
// to writable descriptors, and a read lock would not keep out another
// process's reader (EACCES). Ranges are never of length 0 and never reach
// the reserved byte, so the last lockable byte is kShareLockByte - 1.
//
// Results are 0 for success or an errno value; kShareModeRefused is the
// sharing violation. Transfers loop over short counts and EINTR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cairn {

class TRangeLockTable;

// errno-like value of a refused share mode (the engine's sharing violation).
constexpr int kShareModeRefused = 0x10000 + 32;

// The highest file offset, 2^63 - 1; reserved for the share-mode lock.
constexpr int64_t kShareLockByte = INT64_MAX;

// Results of Lock and Unlock besides 0 (done) and a positive errno.
constexpr int kLockRefused = -1;  // overlaps a held range, or not held (Unlock)

class TPlatformFile {
 public:
  ~TPlatformFile();
  TPlatformFile(const TPlatformFile&) = delete;
  TPlatformFile& operator=(const TPlatformFile&) = delete;

  // Opens an existing regular file for reading (readOnly) or for reading and
  // writing, shared or exclusive. An exclusive read-only open refuses when any
  // other descriptor holds a share lock, then holds a read lock (the kernel
  // gives write locks only to writable descriptors), so later shared opens by
  // other processes are not excluded; exclusive opens still are.
  static int Open(const std::string& path, bool readOnly, bool exclusive,
                  std::unique_ptr<TPlatformFile>& file);

  // How Create treats the name.
  enum class TCreateMode {
    Replace,          // create, or empty an existing file
    ReplaceNoFollow,  // the same, refusing a symbolic link at the name
    New,              // only a file that does not exist yet (EEXIST otherwise)
  };

  // Creates a file (mode 0600) for reading and writing, exclusively. An
  // existing file is opened without truncating it, the exclusive share lock
  // is taken, and only then is it cut to 0 bytes: a file that another
  // descriptor has open is never wiped.
  static int Create(const std::string& path, TCreateMode mode,
                    std::unique_ptr<TPlatformFile>& file);

  bool ReadOnly() const { return FReadOnly; }

  // Reads up to count bytes at position; done < count only at the end of
  // the file or on failure.
  int Read(int64_t position, void* buffer, size_t count, size_t& done);
  // Writes count bytes at position; done < count only on failure.
  int Write(int64_t position, const void* buffer, size_t count, size_t& done);
  int Truncate(int64_t size);
  // fdatasync.
  int Flush();
  int Size(int64_t& size);

  // 0 when granted, kLockRefused when any byte of the range is held in this
  // process or by another process, or when the range is empty or reaches
  // the reserved byte; EACCES on a read-only descriptor; another errno when
  // the call failed.
  int Lock(int64_t offset, int64_t length);
  // Releases a range that this descriptor holds with exactly that offset and
  // length; kLockRefused when it holds no such range.
  int Unlock(int64_t offset, int64_t length);
  // Locks a range over ranges of it that this descriptor holds already:
  // granted when every range held in this process that meets it lies
  // inside it, is this descriptor's and is one that own accepts (given its
  // first and last byte), and no other process holds any byte of it. The
  // ranges inside then become part of the new one and are released with it
  // (Unlock of the whole range). kLockRefused otherwise, with nothing
  // changed.
  int LockOver(int64_t offset, int64_t length,
               const std::function<bool(int64_t first, int64_t last)>& own);

  // A shared descriptor takes its share lock exclusively while no other
  // descriptor, in this process or another, has the file open
  // (kShareModeRefused otherwise, and always for a read-only descriptor);
  // later opens are then refused until ShareAgain.
  int HoldAlone();
  int ShareAgain();

 private:
  TPlatformFile(int fd, bool readOnly, std::shared_ptr<TRangeLockTable> locks)
      : FDescriptor(fd), FReadOnly(readOnly), FLocks(std::move(locks)) {}

  // Wraps a fresh descriptor: checks that it is a regular file and takes its
  // share lock. Closes the descriptor on failure.
  static int Adopt(int fd, bool readOnly, bool exclusive, std::unique_ptr<TPlatformFile>& file);

  int FDescriptor;
  bool FReadOnly;
  std::shared_ptr<TRangeLockTable> FLocks;
};

}  // namespace cairn
