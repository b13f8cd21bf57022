// Backup of a database's tables into one file, and their restore from it.
//
// The backup file (docs/file-format.md) holds a header (signature, format
// version, compression, date and time, description and, per table, its
// name and, for each of its three files, whether there is one, its size,
// the bytes it takes in the backup and the MD5 digest of its contents,
// the whole header guarded by a digest of its own), then the contents of
// the files in the header's order, each as it stands or, with a
// compression level of 1 to 9, in the compressed copy format
// (engine/foundation/compression.h). Table files are copied as they are on
// disk: an encrypted table stays enciphered in the backup, and neither
// backing it up nor restoring it needs its password.
//
// Backup: each table is read under its table read lock, so that no writer
// changes it meanwhile; a shared table's changes are in its files once each
// change ends (those of an open transaction are not: the backup holds the
// table as last committed). A table somebody holds exclusively, this
// session included, refuses with 11013. The file is written under a temporary name beside
// the target and takes the target's place only once whole and synced: a
// failed backup leaves any earlier file of that name as it was.
//
// Restore: first every table asked for is written from the backup under a
// temporary name in the database and checked against its sizes and
// digests, so that a damaged or cut backup (12036 naming the backup file)
// changes no table. A backup whose table names are not plain file names,
// and so could lead a restore outside the database, counts as damaged. Each table is held exclusively while its swap begins
// (11013 when anybody has it open, this session included); from then on
// the swap's marker keeps every open out. Then the tables are put in place
// one by one through TTableSwap (table_swap.h): at every moment, and after
// a crash at any point, each table is whole with its old files or with the
// restored ones. A table's replaced files become its backup files (".dbk",
// ".ibk", ".bbk"; not in the in-memory database). A table the database
// lacks is created by its restore.
//
// Each table's work is reported through the directory's stepped progress
// (the step names the table; percentages by the session's progress step,
// 100 at the end of each) and one log line per table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

class TDataDirectory;

// What a backup file says of itself.
struct TBackupInfo {
  std::string Description;
  // The local date and time of the backup, in the timestamp encoding of
  // platform/value_text.h.
  double DateTime = 0;
  uint8_t Compression = 0;
  // The tables in the backup, in its order.
  std::vector<std::string> Tables;
};

// Writes the tables named (none: every table of the database) into the
// backup file backupName, replacing a file of that name. compression 0
// stores the files as they are, 1 ... 9 compresses them (above 9 counts as
// 9). A table the database lacks raises 11010, a backup name with the
// extension of a table file or of its backup files 11013. False, and no
// file written, when there is no table to back up.
bool BackupDatabase(TDataDirectory& directory, const std::string& backupName,
                    std::string_view description, uint8_t compression,
                    const std::vector<std::string>& tables);

// The header of a backup file: 11010 when there is none of that name,
// 12036 when it is no backup file or is damaged or cut.
TBackupInfo ReadBackupInfo(const std::string& backupName);

// Restores the tables named (none: every table of the backup) from the
// backup file into the database. Names the backup lacks are left out;
// false when none of them is in it (nothing changes then).
bool RestoreDatabase(TDataDirectory& directory, const std::string& backupName,
                     const std::vector<std::string>& tables);

}  // namespace cairn
