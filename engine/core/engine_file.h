// TEngineFile: what the rest of the engine holds for one use of a file (each
// file of an open table, the lock file of a directory, a backup file).
//
// It knows its name and open flags, opens and creates through the engine's
// registries and turns every failure into an engine error naming
// ProperFileName() (the file itself; table files override it with the
// table's name). Set the public request flags before OpenFile; the open
// updates FReadOnly and FMarkedReadOnly.
//
// All engine handles of one disk file share one position. A caller that
// seeks and then reads or writes must hold the file's I/O section across
// both: LockFile/UnlockFile, or ReadAt/WriteAt, which do that in one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/engine_file_base.h"

namespace cairn {

class TDataEngine;

class TEngineFile {
 public:
  explicit TEngineFile(TDataEngine& engine);
  TEngineFile();  // on Engine()
  // Closes the file when open.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // Requested flags.
  bool FInMemory = false;
  std::string FFileName;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;

  bool IsOpen() const { return FIsOpen; }
  int32_t Handle() const { return FHandle; }
  TDataEngine& DataEngine() const { return FDataEngine; }
  // The shared object while open.
  TBaseFile* BaseFile() const { return FBaseFile.get(); }

  // The name used in error messages.
  virtual std::string ProperFileName() const { return FFileName; }

  // Raises 11010 when the file does not exist, and the registry's error.
  // An open object is closed first (a reopen with the flags now set).
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  virtual void DeleteFile();
  // Takes the new name on success.
  virtual void RenameFile(const std::string& newName);

  // Whole-file copies (see TDataEngine::CopyToFile and the others); a
  // compression level from 1 to 9 writes the compressed copy format.
  virtual void CopyToFile(const std::string& newName, uint8_t compression, void* clientData,
                          pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  virtual void CopyFromFile(const std::string& fromName, void* clientData,
                            pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  // Appends this file at the target's position.
  virtual void CopyTo(TEngineFile& target, uint8_t compression, void* clientData,
                      pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  // Replaces this file's contents with totalBytes read at the source's
  // position (plain or in the compressed copy format).
  virtual void CopyFrom(TEngineFile& source, int64_t totalBytes, void* clientData,
                        pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  // Steps the source over a copy of totalBytes, as CopyFrom would read it.
  virtual void SkipFrom(TEngineFile& source, int64_t totalBytes);

  // Reads at the current position; fewer bytes than asked raise 9217 unless
  // ignoreLessBytes. Reading through a closed object raises 9217.
  virtual int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes = false);
  // A length byte and that many bytes.
  virtual std::string ReadString(bool ignoreLessBytes = false);
  // Fewer bytes written, or a closed object, raise 9218. Writing 0 bytes
  // truncates the file at the current position.
  virtual void Write(const void* buffer, int32_t numBytes);
  // The operating system's flush of a disk file; a failure raises 9218.
  virtual void Flush();

  // Writes at most 255 bytes of value (never half a character), after a
  // length byte.
  void WriteString(std::string_view value);
  // from: soFromBeginning, soFromCurrent, soFromEnd. A position before the
  // start, or a closed object, raises 9217.
  int64_t Seek(int64_t position, int from = soFromBeginning);
  int64_t GetPos();
  int64_t GetSize();
  // Seek and transfer as one step under the I/O section.
  int32_t ReadAt(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes = false);
  void WriteAt(int64_t position, const void* buffer, int32_t numBytes);

  // Locks (lockIt) or unlocks a byte range; false when refused or not open.
  // A lock call that fails for another reason than a refusal raises its
  // mapped engine error (11014, 11047 ...) naming ProperFileName(): waiting
  // would not make it succeed.
  bool LockRegion(int64_t offset, int64_t lockLength, bool lockIt);
  // Locks a range over ranges of it that the caller holds already (own
  // tells them by first and last byte), which become part of it: false
  // when anything else meets the range. Failures as LockRegion.
  bool LockRegionOver(int64_t offset, int64_t lockLength,
                      const std::function<bool(int64_t, int64_t)>& own);
  // See TBaseFile::HoldAlone; false when not open.
  bool HoldAlone(bool alone);
  bool Exists();
  // Enter and leave the shared object's I/O section.
  void LockFile();
  void UnlockFile();

 private:
  // Raises a negative registry result.
  void Check(int32_t result) const;
  // Takes a fresh handle on the shared object.
  void Attach(std::shared_ptr<TBaseFile> file, int32_t handle);

  TDataEngine& FDataEngine;
  std::shared_ptr<TBaseFile> FBaseFile;
  int32_t FHandle = 0;
  bool FIsOpen = false;
};

}  // namespace cairn
