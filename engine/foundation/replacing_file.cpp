#include "engine/foundation/replacing_file.h"

#include <cerrno>

#include "engine/foundation/errors.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace cairn {

TReplacingFile::TReplacingFile(std::string target) : FTarget(std::move(target)) {
  std::string base(DirectoryPart(FTarget));
  base += '.';
  base += FileNamePart(FTarget);
  for (int i = 0;; ++i) {
    FTemporary = base + "." + std::to_string(i) + ".tmp";
    const int error = TPlatformFile::Create(FTemporary, TPlatformFile::TCreateMode::New, FFile);
    if (error == 0) break;
    if (error != EEXIST) RaiseFileError(error);
  }
}

TReplacingFile::~TReplacingFile() {
  if (FFile == nullptr) return;
  FFile.reset();
  DeleteDiskFile(FTemporary);
}

void TReplacingFile::RaiseFileError(int error) const {
  RaiseTableError(static_cast<uint16_t>(OSError(error)), FTarget);
}

void TReplacingFile::WriteAt(int64_t position, const void* bytes, size_t count) {
  size_t done = 0;
  if (const int error = FFile->Write(position, bytes, count, done)) RaiseFileError(error);
}

void TReplacingFile::Append(const void* bytes, size_t count) {
  WriteAt(FAppended, bytes, count);
  FAppended += static_cast<int64_t>(count);
}

void TReplacingFile::Commit() {
  if (const int error = FFile->Flush()) RaiseFileError(error);
  FFile.reset();
  if (const int error = ReplaceDiskFile(FTemporary, FTarget)) {
    DeleteDiskFile(FTemporary);
    RaiseFileError(error);
  }
  if (const int error = SyncDirectory(std::string(DirectoryPart(FTarget)))) RaiseFileError(error);
}

}  // namespace cairn
