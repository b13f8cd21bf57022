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
// Both names exist and name the same file (however each is spelt: links,
// "..", another path to the same directory).
bool SameDiskFile(const std::string& first, const std::string& second);

int DeleteDiskFile(const std::string& path);
int RenameDiskFile(const std::string& from, const std::string& to);
// Moves a file onto a name in the same file system, replacing the file there
// in one step: at every moment the name holds the old file or the new one.
// A target that somebody has open (any share lock) is not replaced.
int ReplaceDiskFile(const std::string& from, const std::string& to);

// A rename for a caller that records the target name before it moves the
// file and cleans up after a crash: the file's contents are synced first;
// across file systems they are copied straight into the target (created
// exclusively: EEXIST when taken) and synced before the source is removed,
// and a copy that fails removes its partial target. No other name is ever
// used, so after a crash at any point the file is under its old name, its
// new name, or both (a copy, perhaps partial, under the new one). Like
// RenameDiskFile it never replaces a target.
int MoveDiskFile(const std::string& from, const std::string& to);

// Makes the entries created, renamed or removed in a directory so far
// survive a crash of the machine (fsync of the directory).
int SyncDirectory(const std::string& path);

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
