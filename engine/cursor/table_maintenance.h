// Whole-table maintenance through a cursor: emptying, deleting, renaming,
// optimizing and copying a table.
//
// Each runs outside a transaction: an active one of the directory is
// committed first (CheckTransaction). The guards raise 10031 (the cursor
// is open where it must be closed), 10253 (not set for exclusive use) and
// 11013 (the directory or the table is read-only). Progress goes to the
// cursor's progress callback (and, with the phase name, to its stepped-
// progress callback) under the session's progress step, when sendProgress.
//
// None of them leaves a table half changed: a failure puts back what was
// moved, so that at every moment each table involved opens whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace cairn {

class TDataCursor;

// Removes every record, key and blob of the open cursor's table (which
// must be exclusive and writable); definitions and full-text parameters
// (stop words, space and include characters) stay as stored. Ranges and
// filters are brought up to date and the cursor is placed before the
// first record. Returns the number of records removed.
int32_t EmptyTable(TDataCursor& cursor);

// Deletes the closed cursor's table: its data, index and blob files. The
// table is opened exclusively for the whole step (11013 while anybody has
// it open), so that a missing or unreadable table raises its error (11010
// "Table or backup file '%s' does not exist" for a missing one) and nobody
// opens it between the check and the deletion.
void DeleteTable(TDataCursor& cursor);

// Renames the closed cursor's table within its directory to newTableName,
// held exclusively across the check and the renames as DeleteTable. A
// table of the new name (any of its three files) raises 13060 before
// anything moves; when a later file cannot be renamed, those renamed
// already go back. The cursor then names the new table. A new name with a
// path in it is refused (11013): a rename stays within the directory.
void RenameTable(TDataCursor& cursor, std::string_view newTableName);

// Rewrites the closed cursor's table (exclusive, writable) without deleted
// slots, its records in the order of the index named optimizeIndexName
// (the empty name: the primary index). The new table has the structure,
// full-text parameters, encryption and password of the old one; every
// record keeps its identifier and hash, and the counters of identifiers
// and auto-increment values carry over. When the records copied are not
// exactly the live records (an index that lost a key leaves its record
// out), nothing changes and 8965 is raised, pointing to the repair. The
// new files take the old ones' place through the table swap
// (table_swap.h); the old files become the backup files unless
// suppressBackups or the table is in memory. Returns the number of records
// copied.
int32_t OptimizeTable(TDataCursor& cursor, std::string_view optimizeIndexName, bool suppressBackups,
                      bool sendProgress);

// Copies the records the open cursor shows (its range and filters apply),
// with their identifiers and hashes, into a table newTableName of the
// database newDataDirectoryName: the cursor's own database when empty, the
// in-memory database for "Memory", else the path. The copy has the
// source's structure (without fields marked hidden; only the primary index
// unless copyIndexes), encryption and password, and its counters. A target
// that is the source's own file set, or a table name with a path in it, is
// refused (11013); an existing target is opened exclusively first (11013
// while in use) and replaced only by a complete copy, through the table
// swap.
void CopyTable(TDataCursor& cursor, std::string_view newDataDirectoryName,
               std::string_view newTableName, bool copyIndexes, bool sendProgress);

}  // namespace cairn
