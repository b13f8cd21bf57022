// The shared file objects of the engine's registries.
//
// One TBaseFile exists per file name per process, registered with the engine
// (the disk registry or the in-memory registry, engine_file_registry.h).
// Every user opens its own numbered handle on it; handle numbers start at 1
// and are never reused within the object's life. TPhysicalFile is a disk file with one operating-
// system descriptor shared by all its handles and one logical position;
// TMemoryFile lives only in memory, with a position per handle.
//
// Results: a handle number or byte count when non-negative, the negated
// engine error code on failure (-11010, -11013 ...); I/O failures are -1
// with the operating-system error recorded through OSError. Lock tells a
// refusal from a failed lock call; Unlock and Flush answer true or false.
//
// Locking: FFileSection serialises all I/O on the object; a caller that seeks
// and then reads or writes holds it across both (TEngineFile::LockFile).
// Handles are added and removed under the registry's section
// (engine_file_registry.h) and the file section, so that a concurrent read
// never sees the list change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/seek_origin.h"
#include "platform/sync.h"

namespace cairn {

// Copy progress: the source file's name and the percentage done (the result
// is ignored).
using pCopyFileCallback = bool (*)(void* ClientData, std::string_view FileName,
                                   uint16_t PercentDone);

class TBaseFile {
 public:
  explicit TBaseFile(std::string fileName) : FFileName(std::move(fileName)) {}
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // The size in bytes, or -1.
  virtual int64_t FileSize() = 0;
  // Creates the file (or empties it) and opens a first handle.
  virtual int32_t Create() = 0;
  // Opens one more handle (the first one opens the file itself).
  virtual int32_t Open() = 0;
  // 0, or -11010 when the handle is not open. The last close closes the file.
  virtual int32_t Close(int32_t fileHandle);
  // Only while no handle is open.
  virtual int32_t Rename(const std::string& newName) = 0;
  virtual int32_t Delete() = 0;
  // Transfer at the handle's position, which then advances; -1 on failure.
  // A write of 0 bytes sets the end of the file at the position.
  virtual int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) = 0;
  virtual int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) = 0;
  virtual bool Flush(int32_t fileHandle) = 0;
  // The new position, or -1 for a position before the start.
  virtual int64_t Seek(int32_t fileHandle, int64_t position, int from) = 0;
  // Exclusive byte-range locks; refused at once on any overlap with a range
  // held by anyone, the same holder included. Lock gives 1 when granted, 0
  // when refused, or the negated engine code when the lock call itself failed
  // (ENOLCK, EBADF ...; recorded through OSError): only a refusal is worth
  // asking again. Unlock names exactly a held range.
  virtual int32_t Lock(int64_t offset, int64_t lockLength) = 0;
  virtual bool Unlock(int64_t offset, int64_t lockLength) = 0;
  // Locks a range over ranges of it that the caller holds already (own
  // says which, by first and last byte): results as Lock; granted only when
  // every range held inside it is one of them and nothing else meets it.
  // The ranges inside then belong to the new one, released with it.
  virtual int32_t LockOver(int64_t offset, int64_t lockLength,
                           const std::function<bool(int64_t, int64_t)>& own) = 0;
  // With alone: true when the one open handle is the only user of the file
  // anywhere (no other handle in this process, no other process); the file
  // is then held so, later opens here and elsewhere refused, until called
  // without alone.
  virtual bool HoldAlone(bool alone) = 0;

  const std::string& FileName() const { return FFileName; }
  uint16_t UseCount() const { return FUseCount; }

  TCriticalSection FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  // Kept for callers; files carry no hidden attribute on this platform.
  bool FHidden = false;

 protected:
  struct THandleEntry {
    int32_t Handle;
    int64_t Position;
  };

  // A new handle at position 0.
  int32_t AddHandle();
  // The entry of an open handle, or nullptr.
  THandleEntry* FindHandle(int32_t fileHandle);

  std::string FFileName;
  uint16_t FUseCount = 0;
  std::vector<THandleEntry> FHandlesList;
  int32_t FLastHandle = 0;
};

class TPhysicalFile : public TBaseFile {
 public:
  using TBaseFile::TBaseFile;

  int64_t FileSize() override;
  int32_t Create() override;
  int32_t Open() override;
  int32_t Close(int32_t fileHandle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
  bool Flush(int32_t fileHandle) override;
  int64_t Seek(int32_t fileHandle, int64_t position, int from) override;
  int32_t Lock(int64_t offset, int64_t lockLength) override;
  bool Unlock(int64_t offset, int64_t lockLength) override;
  int32_t LockOver(int64_t offset, int64_t lockLength,
                   const std::function<bool(int64_t, int64_t)>& own) override;
  bool HoldAlone(bool alone) override;

 private:
  // The descriptor shared by all handles while any is open.
  std::unique_ptr<TPlatformFile> FPhysicalHandle;
  int64_t FPosition = 0;
};

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int32_t kBlockSize = 65536;

  using TBaseFile::TBaseFile;

  int64_t FileSize() override;
  int32_t Create() override;
  int32_t Open() override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
  bool Flush(int32_t fileHandle) override;
  int64_t Seek(int32_t fileHandle, int64_t position, int from) override;
  int32_t Lock(int64_t offset, int64_t lockLength) override;
  bool Unlock(int64_t offset, int64_t lockLength) override;
  int32_t LockOver(int64_t offset, int64_t lockLength,
                   const std::function<bool(int64_t, int64_t)>& own) override;
  bool HoldAlone(bool alone) override;

 private:
  // Sets the size; bytes that become part of the file read as zero.
  void Resize(int64_t newSize);

  TCriticalSection FLockSection;
  TLockRanges FLocksList;
  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileSize = 0;
};

}  // namespace cairn
