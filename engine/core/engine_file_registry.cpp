#include "engine/core/engine_file_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/foundation/errors.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text.h"

namespace cairn {
namespace {

std::string TrimmedName(std::string_view value) { return std::string(Trim(value)); }

}  // namespace

bool TFileRegistry::Search(std::string_view name, size_t& indexPos) const {
  auto compare = [this](std::string_view a, std::string_view b) {
    return FIsMemory ? CompareText(a, b) : a.compare(b);
  };
  auto it = std::lower_bound(FFiles.begin(), FFiles.end(), name,
                             [&](const std::shared_ptr<TBaseFile>& file, std::string_view key) {
                               return compare(file->FileName(), key) < 0;
                             });
  indexPos = static_cast<size_t>(it - FFiles.begin());
  return it != FFiles.end() && compare((*it)->FileName(), name) == 0;
}

void TFileRegistry::Insert(size_t indexPos, std::shared_ptr<TBaseFile> file) {
  FFiles.insert(FFiles.begin() + static_cast<ptrdiff_t>(indexPos), std::move(file));
}

void TFileRegistry::Erase(size_t indexPos) {
  FFiles.erase(FFiles.begin() + static_cast<ptrdiff_t>(indexPos));
}

bool TFileRegistry::Find(std::string_view value, size_t& indexPos) {
  TSectionGuard guard(FSection);
  return Search(Trim(value), indexPos);
}

int32_t TFileRegistry::Open(std::string_view value, std::shared_ptr<TBaseFile>& newFile,
                            bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive,
                            bool isTemporary, bool isHidden) {
  std::string name = TrimmedName(value);
  TSectionGuard guard(FSection);
  size_t pos = 0;
  std::shared_ptr<TBaseFile> file;
  bool registered = Search(name, pos);
  if (registered) {
    file = FFiles[pos];
    if (file->UseCount() > 0 && (file->FExclusive || isExclusive)) return -CAIRN_OSEACCES;
  } else if (FIsMemory) {
    return -CAIRN_OSENOENT;  // an in-memory file must be created first
  } else {
    file = std::make_shared<TPhysicalFile>(name);
  }
  if (file->UseCount() == 0) {
    file->FExclusive = isExclusive;
    file->FTemporary = isTemporary;
    file->FHidden = isHidden;
    file->FReadOnly = isReadOnly;
  }
  int32_t handle = file->Open();
  if (handle < 0) return handle;  // a new object is dropped: nothing stays registered
  if (!registered) Insert(pos, file);
  isReadOnly = file->FReadOnly;
  isMarkedReadOnly = file->FMarkedReadOnly;
  newFile = std::move(file);
  return handle;
}

int32_t TFileRegistry::Create(std::string_view value, std::shared_ptr<TBaseFile>& newFile,
                              bool isTemporary, bool isHidden) {
  std::string name = TrimmedName(value);
  TSectionGuard guard(FSection);
  size_t pos = 0;
  std::shared_ptr<TBaseFile> file;
  bool registered = Search(name, pos);
  if (registered) {
    file = FFiles[pos];
    if (file->UseCount() > 0) return -CAIRN_OSEACCES;
  } else if (FIsMemory) {
    file = std::make_shared<TMemoryFile>(name);
  } else {
    file = std::make_shared<TPhysicalFile>(name);
  }
  file->FTemporary = isTemporary;
  file->FHidden = isHidden;
  int32_t handle = file->Create();
  if (handle < 0) return handle;
  if (!registered) Insert(pos, file);
  newFile = std::move(file);
  return handle;
}

int32_t TFileRegistry::Close(const std::shared_ptr<TBaseFile>& existingFile, int32_t fileHandle) {
  TSectionGuard guard(FSection);
  size_t pos = 0;
  if (!existingFile || !Search(existingFile->FileName(), pos) || FFiles[pos] != existingFile ||
      existingFile->UseCount() == 0) {
    return -CAIRN_OSENOENT;
  }
  if (int32_t result = existingFile->Close(fileHandle); result < 0) return result;
  if (existingFile->UseCount() > 0) return 0;
  if (existingFile->FTemporary) {
    existingFile->Delete();
  } else if (FIsMemory) {
    return 0;  // keeps its contents while the engine runs
  }
  Erase(pos);
  return 0;
}

int32_t TFileRegistry::Rename(std::string_view value, std::string_view newName) {
  std::string name = TrimmedName(value);
  std::string target = TrimmedName(newName);
  TSectionGuard guard(FSection);
  size_t pos = 0;
  size_t targetPos = 0;
  if (Search(target, targetPos)) return -CAIRN_OSEACCES;
  if (!Search(name, pos)) {
    if (FIsMemory) return -CAIRN_OSENOENT;
    return TPhysicalFile(name).Rename(target);
  }
  std::shared_ptr<TBaseFile> file = FFiles[pos];
  if (file->UseCount() > 0) return -CAIRN_OSEACCES;
  if (int32_t result = file->Rename(target); result < 0) return result;
  Erase(pos);
  Search(target, targetPos);
  Insert(targetPos, file);
  return 0;
}

int32_t TFileRegistry::Delete(std::string_view value) {
  std::string name = TrimmedName(value);
  TSectionGuard guard(FSection);
  size_t pos = 0;
  if (!Search(name, pos)) {
    if (FIsMemory) return -CAIRN_OSENOENT;
    return TPhysicalFile(name).Delete();
  }
  std::shared_ptr<TBaseFile> file = FFiles[pos];
  if (file->UseCount() > 0) return -CAIRN_OSEACCES;
  if (int32_t result = file->Delete(); result < 0) return result;
  Erase(pos);
  return 0;
}

bool TFileRegistry::Exists(std::string_view value) {
  std::string name = TrimmedName(value);
  size_t pos = 0;
  if (Find(name, pos)) return true;
  return !FIsMemory && RegularFileExists(name);
}

void TFileRegistry::FileNames(std::string_view dirMask, bool includePath, bool includeExtensions,
                              std::vector<std::string>& list) {
  list.clear();
  std::string mask = TrimmedName(dirMask);
  if (!FIsMemory) {
    // The directory listing gives names without their directory.
    std::vector<std::string> names;
    if (FindFiles(mask, names) != 0) return;
    for (const std::string& name : names)
      list.emplace_back(includeExtensions ? name : std::string(WithoutExtension(name)));
    return;
  }
  TSectionGuard guard(FSection);
  for (const std::shared_ptr<TBaseFile>& file : FFiles) {
    const std::string& full = file->FileName();
    if (!MatchesMask(full, mask, false)) continue;
    std::string_view shown = includePath ? std::string_view(full) : FileNamePart(full);
    list.emplace_back(includeExtensions ? shown : WithoutExtension(shown));
  }
}

std::string TFileRegistry::TempFileName(std::string_view tempDirectory,
                                        std::string_view extension) {
  const std::string directory = WithTrailingDelimiter(Trim(tempDirectory));
  std::string prefix =
      std::to_string(std::llabs(static_cast<long long>(static_cast<int32_t>(CurrentThreadId()))))
          .substr(0, 5);
  for (uint64_t i = 0;; ++i) {
    std::string candidate = directory + prefix + std::to_string(i) + std::string(extension);
    if (Exists(candidate)) continue;
    // A disk name is taken by creating the file, so that no other process or
    // thread can be handed the same name, nor plant a link under it.
    if (!FIsMemory && CreateNewFile(candidate) == EEXIST) continue;
    return candidate;
  }
}

bool TFileRegistry::HoldsFile(const std::string& path) {
  if (FIsMemory) return false;
  TSectionGuard guard(FSection);
  for (const std::shared_ptr<TBaseFile>& file : FFiles) {
    std::error_code error;
    if (std::filesystem::equivalent(file->FileName(), path, error)) return true;
  }
  return false;
}

size_t TFileRegistry::Count() {
  TSectionGuard guard(FSection);
  return FFiles.size();
}

void TFileRegistry::FreeAll() {
  TSectionGuard guard(FSection);
  FFiles.clear();
}

}  // namespace cairn
