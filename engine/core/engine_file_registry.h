// One registry of the engine's shared file objects: the disk files or the
// in-memory files of the process.
//
// A registry keeps one TBaseFile per name, sorted by name, and does all the
// work of finding, opening, creating, closing, renaming and deleting them
// under its own section, so that two users of one name always meet the same
// object and never see the list change half-way. Disk names compare
// exactly, as the file system does; in-memory names case-insensitively.
// Names are trimmed of blanks.
//
// Results are handle numbers or 0, or negated engine error codes, as those
// of the file objects (engine_file_base.h).
//
// Locking: the registry's section is taken before a file object's I/O
// section (opening and closing add and remove handles under both); nothing
// that holds a file's I/O section enters a registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_file_base.h"
#include "platform/sync.h"

namespace cairn {

class TFileRegistry {
 public:
  explicit TFileRegistry(bool isMemory) : FIsMemory(isMemory) {}
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  bool IsMemory() const { return FIsMemory; }

  // One more handle on the object of the name: a disk file is registered by
  // its first open, an in-memory file must have been created (-11010). In
  // use exclusively, or asked for exclusively while in use: -11013. The
  // request flags apply when no handle is open; isReadOnly and
  // isMarkedReadOnly report how the object is open. A failed open leaves
  // nothing registered.
  int32_t Open(std::string_view value, std::shared_ptr<TBaseFile>& newFile, bool& isMarkedReadOnly,
               bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden);
  // Creates (or empties) the file and opens a first handle; -11013 while the
  // object is in use.
  int32_t Create(std::string_view value, std::shared_ptr<TBaseFile>& newFile, bool isTemporary,
                 bool isHidden);
  // Closes a handle (-11010 for an object not registered here or not open).
  // At the last close a temporary file is deleted and unregistered, a disk
  // file unregistered; an in-memory file stays with its contents.
  int32_t Close(const std::shared_ptr<TBaseFile>& existingFile, int32_t fileHandle);
  // Only while not in use (-11013), never onto a registered name (-11013).
  // A disk file that is not registered is renamed or deleted directly.
  int32_t Rename(std::string_view value, std::string_view newName);
  int32_t Delete(std::string_view value);

  // Registered, or, for a disk name, a regular file on disk.
  bool Exists(std::string_view value);
  // Binary search; indexPos is the position found or the insertion position.
  bool Find(std::string_view value, size_t& indexPos);
  // The names that match dirMask ("*" the only wildcard). Disk names come
  // from the directory listing, without their directory; in-memory names
  // with or without it (includePath). Extensions per includeExtensions.
  void FileNames(std::string_view dirMask, bool includePath, bool includeExtensions,
                 std::vector<std::string>& list);
  // The first free name in the directory: five digits of the thread id, a
  // number from 0 up, the extension. A disk name is taken by creating the
  // file, so that no other process or thread can be handed it too.
  std::string TempFileName(std::string_view tempDirectory, std::string_view extension);

  // Whether a registered disk file is the file at path, however either name
  // is spelt (the same device and inode).
  bool HoldsFile(const std::string& path);
  // Registered objects.
  size_t Count();
  // Drops every registration. Objects still held by an engine file live on
  // until that file lets go of them.
  void FreeAll();

 private:
  // The caller holds FSection.
  bool Search(std::string_view name, size_t& indexPos) const;
  void Insert(size_t indexPos, std::shared_ptr<TBaseFile> file);
  void Erase(size_t indexPos);

  const bool FIsMemory;
  TCriticalSection FSection;
  std::vector<std::shared_ptr<TBaseFile>> FFiles;
};

}  // namespace cairn
