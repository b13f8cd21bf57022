// The file operations of restructuring and maintenance on a cursor's
// table: its files renamed to the backup files and back, and a copy of its
// index file taken and put back.
#pragma once

#include <string>
#include <string_view>

namespace cairn {

class TDataCursor;
class TDataDirectory;

// Renames the closed table's files in place to the backup extensions,
// deleting older backup files of those names first.
void InternalBackupTable(TDataCursor& cursor);
// Renames the closed table's files into directory under tableName, with the
// normal extensions (11013 when a file of the new names exists).
void InternalRestoreTable(TDataCursor& cursor, TDataDirectory& directory,
                          std::string_view tableName);
// Flushes the open table and copies its index file into tempDirectory under
// a name of its own (created exclusively there); returns that name.
std::string InternalBackupIndex(TDataCursor& cursor, TDataDirectory& tempDirectory);
// Unless removeOnly, copies the copy back over the open table's index file,
// which is read again. Then the copy is deleted (removeBackup), or becomes
// the table's index backup file beside it.
void InternalRestoreIndex(TDataCursor& cursor, TDataDirectory& tempDirectory,
                          const std::string& copy, bool removeOnly, bool removeBackup);

}  // namespace cairn
