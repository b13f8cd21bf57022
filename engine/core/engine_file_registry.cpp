// The engine's file registries: one shared object per name, opened, created,
// closed, renamed and deleted under the registry's section.
#include <cerrno>
#include <cstdlib>

#include "engine/core/engine.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace cairn {
namespace {

std::string TrimmedName(std::string_view value) { return std::string(Trim(value)); }

}  // namespace

bool TDataEngine::FindFile(std::string_view value, bool isMemory, size_t& indexPos) {
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  return registry.Find(Trim(value), indexPos);
}

int32_t TDataEngine::OpenFile(std::string_view value, bool isMemory,
                              std::shared_ptr<TBaseFile>& newFile, bool& isMarkedReadOnly,
                              bool& isReadOnly, bool isExclusive, bool isTemporary,
                              bool isHidden) {
  std::string name = TrimmedName(value);
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  size_t pos = 0;
  std::shared_ptr<TBaseFile> file;
  bool registered = registry.Find(name, pos);
  if (registered) {
    file = registry.FFiles[pos];
    if (file->FUseCount > 0 && (file->FExclusive || isExclusive)) return -CAIRN_OSEACCES;
  } else if (isMemory) {
    return -CAIRN_OSENOENT;  // an in-memory file must be created first
  } else {
    file = std::make_shared<TPhysicalFile>(name);
  }
  if (file->FUseCount == 0) {
    file->FExclusive = isExclusive;
    file->FTemporary = isTemporary;
    file->FHidden = isHidden;
    file->FReadOnly = isReadOnly;
  }
  int32_t handle = file->Open();
  if (handle < 0) return handle;  // a new object is dropped: nothing stays registered
  if (!registered) registry.Insert(pos, file);
  isReadOnly = file->FReadOnly;
  isMarkedReadOnly = file->FMarkedReadOnly;
  newFile = std::move(file);
  return handle;
}

int32_t TDataEngine::CreateFile(std::string_view value, bool isMemory,
                                std::shared_ptr<TBaseFile>& newFile, bool isTemporary,
                                bool isHidden) {
  std::string name = TrimmedName(value);
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  size_t pos = 0;
  std::shared_ptr<TBaseFile> file;
  bool registered = registry.Find(name, pos);
  if (registered) {
    file = registry.FFiles[pos];
    if (file->FUseCount > 0) return -CAIRN_OSEACCES;
  } else if (isMemory) {
    file = std::make_shared<TMemoryFile>(name);
  } else {
    file = std::make_shared<TPhysicalFile>(name);
  }
  file->FTemporary = isTemporary;
  file->FHidden = isHidden;
  int32_t handle = file->Create();
  if (handle < 0) return handle;
  if (!registered) registry.Insert(pos, file);
  newFile = std::move(file);
  return handle;
}

int32_t TDataEngine::CloseFile(const std::shared_ptr<TBaseFile>& existingFile, bool isMemory,
                               int32_t fileHandle) {
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  size_t pos = 0;
  if (!existingFile || !registry.Find(existingFile->FileName(), pos) ||
      registry.FFiles[pos] != existingFile || existingFile->FUseCount == 0) {
    return -CAIRN_OSENOENT;
  }
  if (int32_t result = existingFile->Close(fileHandle); result < 0) return result;
  if (existingFile->FUseCount > 0) return 0;
  if (existingFile->FTemporary) {
    existingFile->Delete();
  } else if (isMemory) {
    return 0;  // keeps its contents while the engine runs
  }
  registry.Erase(pos);
  return 0;
}

int32_t TDataEngine::RenameFile(std::string_view value, bool isMemory, std::string_view newName) {
  std::string name = TrimmedName(value);
  std::string target = TrimmedName(newName);
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  size_t pos = 0;
  size_t targetPos = 0;
  if (registry.Find(target, targetPos)) return -CAIRN_OSEACCES;
  if (!registry.Find(name, pos)) {
    if (isMemory) return -CAIRN_OSENOENT;
    return TPhysicalFile(name).Rename(target);
  }
  std::shared_ptr<TBaseFile> file = registry.FFiles[pos];
  if (file->FUseCount > 0) return -CAIRN_OSEACCES;
  if (int32_t result = file->Rename(target); result < 0) return result;
  registry.Erase(pos);
  registry.Find(target, targetPos);
  registry.Insert(targetPos, file);
  return 0;
}

int32_t TDataEngine::DeleteFile(std::string_view value, bool isMemory) {
  std::string name = TrimmedName(value);
  TFileRegistry& registry = FileRegistry(isMemory);
  TSectionGuard guard(registry.FSection);
  size_t pos = 0;
  if (!registry.Find(name, pos)) {
    if (isMemory) return -CAIRN_OSENOENT;
    return TPhysicalFile(name).Delete();
  }
  std::shared_ptr<TBaseFile> file = registry.FFiles[pos];
  if (file->FUseCount > 0) return -CAIRN_OSEACCES;
  if (int32_t result = file->Delete(); result < 0) return result;
  registry.Erase(pos);
  return 0;
}

bool TDataEngine::FileExists(std::string_view value, bool isMemory, bool) {
  std::string name = TrimmedName(value);
  size_t pos = 0;
  if (FindFile(name, isMemory, pos)) return true;
  return !isMemory && RegularFileExists(name);
}

void TDataEngine::GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                               bool includeExtensions, std::vector<std::string>& list) {
  list.clear();
  std::string mask = TrimmedName(dirMask);
  if (!isMemory) {
    // The directory listing gives names without their directory.
    std::vector<std::string> names;
    if (FindFiles(mask, names) != 0) return;
    for (const std::string& name : names)
      list.emplace_back(includeExtensions ? name : std::string(WithoutExtension(name)));
    return;
  }
  TSectionGuard guard(FMemoryFileList.FSection);
  for (const std::shared_ptr<TBaseFile>& file : FMemoryFileList.FFiles) {
    const std::string& full = file->FileName();
    if (!MatchesMask(full, mask, false)) continue;
    std::string_view shown = includePath ? std::string_view(full) : FileNamePart(full);
    list.emplace_back(includeExtensions ? shown : WithoutExtension(shown));
  }
}

std::string TDataEngine::GetTempFileName(std::string_view tempDirectory,
                                         std::string_view extension, bool isMemory,
                                         bool isHidden) {
  const std::string directory = WithTrailingDelimiter(Trim(tempDirectory));
  std::string prefix =
      std::to_string(std::llabs(static_cast<long long>(static_cast<int32_t>(CurrentThreadId()))))
          .substr(0, 5);
  for (uint64_t i = 0;; ++i) {
    std::string candidate = directory + prefix + std::to_string(i) + std::string(extension);
    if (FileExists(candidate, isMemory, isHidden)) continue;
    // A disk name is taken by creating the file, so that no other process or
    // thread can be handed the same name, nor plant a link under it.
    if (!isMemory && CreateNewFile(candidate) == EEXIST) continue;
    return candidate;
  }
}

void TDataEngine::FreeAllFiles() {
  FPhysicalFileList.FreeAll();
  FMemoryFileList.FreeAll();
}

}  // namespace cairn
