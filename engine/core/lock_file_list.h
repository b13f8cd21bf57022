// The table list stored in a directory's lock file.
//
// Layout (integers least significant byte first):
//   offset 0  int32  update count: +1 at every rewrite, 1 after 2,147,483,647
//   offset 4  int32  list size: 4 + the total size of the entries
//   offset 8         entries: a length byte and that many bytes of a table
//                    name, one per table in identifier order (table 1 first)
// Entries are only ever appended, so a name keeps its identifier for the life
// of the file. A list read from disk is trusted only after
// ValidLockFileListSize and DecodeLockFileEntries accept it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/lock_file_positions.h"

namespace cairn {

constexpr int64_t kLockFileHeaderSize = 8;
// An entry is at most 1 + 255 bytes.
constexpr int32_t kMaxLockFileListSize = 4 + kMaxLockFileTables * 256;

// The update count that follows count.
int32_t NextUpdateCount(int32_t count);

// The whole file image: count, list size and an entry per name, each name cut
// to 255 bytes on a character boundary.
std::string EncodeLockFileList(int32_t updateCount, const std::vector<std::string>& names);

// Reads the two header words of a file image of at least 8 bytes.
int32_t DecodeUpdateCount(std::string_view header);
int32_t DecodeListSize(std::string_view header);

// True when a list of this size fits the rules (4 up to 4 + 4,096 x 256) and
// lies inside a file of fileSize bytes.
bool ValidLockFileListSize(int32_t listSize, int64_t fileSize);

// Splits the entries (the list without its size word) into names. False when
// an entry runs past the end of the list or there are more than 4,096.
bool DecodeLockFileEntries(std::string_view entries, std::vector<std::string>& names);

}  // namespace cairn
