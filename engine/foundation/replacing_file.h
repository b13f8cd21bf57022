// A file that replaces a target only once it is complete: written under a
// name of its own beside the target (".<name>.<n>.tmp", the first free n),
// made durable and renamed over the target by Commit, with the directory
// synced so that the new name survives a crash of the machine. Until then,
// and whenever anything fails, the target is untouched; a file that is not
// committed is removed when the object goes.
//
// Failures raise the engine error of the operating-system error, naming the
// target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace cairn {

class TReplacingFile {
 public:
  explicit TReplacingFile(std::string target);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  TPlatformFile& File() const { return *FFile; }
  void WriteAt(int64_t position, const void* bytes, size_t count);
  // Writes after the end of what Append has written so far.
  void Append(const void* bytes, size_t count);
  void Commit();

 private:
  [[noreturn]] void RaiseFileError(int error) const;

  std::string FTarget;
  std::string FTemporary;
  std::unique_ptr<TPlatformFile> FFile;
  int64_t FAppended = 0;
};

}  // namespace cairn
