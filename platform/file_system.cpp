#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/file.h"
#include "platform/os_calls.h"
#include "platform/path.h"
#include "platform/text.h"

namespace cairn {
namespace {

// Opens the file exclusively for as long as the result lives, so that it can
// be removed or moved while nobody else has it open.
int OpenExclusively(const std::string& path, std::unique_ptr<TPlatformFile>& file) {
  int error = TPlatformFile::Open(path, false, true, file);
  if (error == EACCES || error == EPERM || error == EROFS)
    error = TPlatformFile::Open(path, true, true, file);
  return error;
}

int CopyContents(TPlatformFile& from, TPlatformFile& to) {
  std::unique_ptr<char[]> buffer(new char[65536]);
  for (int64_t position = 0;;) {
    size_t read = 0;
    size_t written = 0;
    if (int error = from.Read(position, buffer.get(), 65536, read)) return error;
    if (read == 0) return 0;
    if (int error = to.Write(position, buffer.get(), read, written)) return error;
    position += static_cast<int64_t>(read);
  }
}

// Moves a file to another file system without replacing the target. With
// viaTemporary the copy is made under a temporary name beside the target
// and linked into place when whole, so that the target name never shows a
// partial file; otherwise it is made under the target name itself.
int MoveAcrossFileSystems(TPlatformFile& source, const std::string& from, const std::string& to,
                          bool viaTemporary) {
  std::unique_ptr<TPlatformFile> target;
  std::string copy = to;
  if (viaTemporary) {
    const std::string directory(DirectoryPart(to));
    for (int i = 0;; ++i) {
      copy = directory + ".cairn-move-" + std::to_string(i) + ".tmp";
      int error = TPlatformFile::Create(copy, TPlatformFile::TCreateMode::New, target);
      if (error == 0) break;
      if (error != EEXIST) return error;
    }
  } else if (int error = TPlatformFile::Create(copy, TPlatformFile::TCreateMode::New, target)) {
    return error;
  }
  int error = CopyContents(source, *target);
  if (error == 0) error = target->Flush();
  if (error == 0 && viaTemporary && OSCalls().Link(copy.c_str(), to.c_str()) != 0) error = errno;
  target.reset();
  if (viaTemporary || error != 0) OSCalls().Unlink(copy.c_str());
  if (error != 0) return error;
  if (OSCalls().Unlink(from.c_str()) != 0) {
    error = errno;
    OSCalls().Unlink(to.c_str());  // keep the one file at its old name
    return error;
  }
  return 0;
}

// The rename of RenameDiskFile and MoveDiskFile; see there.
int Rename(const std::string& from, const std::string& to, bool durable) {
  std::unique_ptr<TPlatformFile> file;
  if (int error = OpenExclusively(from, file)) return error;
  if (durable) {
    if (int error = file->Flush()) return error;
  }
  if (OSCalls().RenameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  if (error == EXDEV) return MoveAcrossFileSystems(*file, from, to, !durable);
  if (error != EINVAL && error != ENOSYS) return error;
  // No renameat2 here: a link never replaces its target either.
  if (OSCalls().Link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return error == EXDEV ? MoveAcrossFileSystems(*file, from, to, !durable) : error;
  }
  if (OSCalls().Unlink(from.c_str()) != 0) {
    error = errno;
    OSCalls().Unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

int GetFileStatus(const std::string& path, TFileStatus& status) {
  struct stat st {};
  if (OSCalls().Stat(path.c_str(), &st) != 0) return errno;
  status.Regular = S_ISREG(st.st_mode);
  status.MarkedReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return 0;
}

bool SameDiskFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return OSCalls().Stat(first.c_str(), &a) == 0 && OSCalls().Stat(second.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool RegularFileExists(const std::string& path) {
  TFileStatus status;
  return GetFileStatus(path, status) == 0 && status.Regular;
}

int DeleteDiskFile(const std::string& path) {
  std::unique_ptr<TPlatformFile> file;
  if (int error = OpenExclusively(path, file)) return error;
  return OSCalls().Unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameDiskFile(const std::string& from, const std::string& to) {
  return Rename(from, to, false);
}

int MoveDiskFile(const std::string& from, const std::string& to) {
  return Rename(from, to, true);
}

int SyncDirectory(const std::string& path) {
  const int fd = OSCalls().Open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return errno;
  const int error = OSCalls().FSync(fd) == 0 ? 0 : errno;
  OSCalls().Close(fd);
  return error;
}

int ReplaceDiskFile(const std::string& from, const std::string& to) {
  std::unique_ptr<TPlatformFile> source;
  if (int error = OpenExclusively(from, source)) return error;
  std::unique_ptr<TPlatformFile> target;
  if (RegularFileExists(to))
    if (int error = OpenExclusively(to, target)) return error;
  return OSCalls().Rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CreateNewFile(const std::string& path) {
  std::unique_ptr<TPlatformFile> file;
  return TPlatformFile::Create(path, TPlatformFile::TCreateMode::New, file);
}

bool MatchesMask(std::string_view name, std::string_view mask, bool questionMarkWildcard) {
  // Iterative glob with one backtrack point for the last "*".
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  auto charLength = [&](size_t at) {
    size_t length = 1;
    while (at + length < name.size() &&
           (static_cast<unsigned char>(name[at + length]) & 0xC0) == 0x80)
      ++length;
    return length;
  };
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?' && questionMarkWildcard) {
      n += charLength(n);
      ++m;
    } else if (m < mask.size() && UpperChar(mask[m]) == UpperChar(name[n])) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = starName += charLength(starName);
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

int FindFiles(const std::string& dirMask, std::vector<std::string>& names) {
  names.clear();
  const std::string directory(DirectoryPart(dirMask));
  const std::string_view mask = FileNamePart(dirMask);
  DIR* dir = OSCalls().OpenDir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return errno;
  while (struct dirent* entry = OSCalls().ReadDir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    if (RegularFileExists(directory + entry->d_name)) names.emplace_back(name);
  }
  OSCalls().CloseDir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return 0;
}

}  // namespace cairn
