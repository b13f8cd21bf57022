// Names on disk: status, delete, rename, listing by mask.
//
// Delete and rename first take the exclusive share lock of the file (see
// platform/file.h), so that a file another process has open is neither
// removed nor moved under it (kShareModeRefused). Rename never replaces an
// existing target (EEXIST), also across file systems, where the file is
// copied to an exclusive temporary name in the target directory, synced,
// linked into place and the source removed.
//
// Results are 0 or an errno value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cairn {

struct TFileStatus {
  bool Regular = false;         // a regular file (not a directory or device)
  bool MarkedReadOnly = false;  // nobody has write permission
};

int GetFileStatus(const std::string& path, TFileStatus& status);

// A regular file of that name exists.
bool RegularFileExists(const std::string& path);

int DeleteDiskFile(const std::string& path);
int RenameDiskFile(const std::string& from, const std::string& to);
// Moves a file onto a name in the same file system, replacing the file there
// in one step: at every moment the name holds the old file or the new one.
// A target that somebody has open (any share lock) is not replaced.
int ReplaceDiskFile(const std::string& from, const std::string& to);

// Creates an empty file (mode 0600) that did not exist, refusing a symbolic
// link at the name; EEXIST when the name is taken.
int CreateNewFile(const std::string& path);

// Case-insensitive match of a name against a mask in which "*" stands for
// any run of characters and, when questionMarkWildcard, "?" for one
// character.
bool MatchesMask(std::string_view name, std::string_view mask, bool questionMarkWildcard = true);

// The regular files of a directory that match the mask, without their
// directory, sorted case-insensitively. dirMask is a directory and a mask
// ("/data/*.dat"); without a "/" the mask applies to the current directory.
int FindFiles(const std::string& dirMask, std::vector<std::string>& names);

}  // namespace cairn
