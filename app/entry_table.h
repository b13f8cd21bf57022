// The password book's entry table "itzarn" in its data directory: its
// structure, the files that tell whether a book is there, and the creation
// of a new, empty book.
//
// The structure: PassID, an auto-increment integer and the primary key;
// Name and Username, strings of 50 bytes; Password1 and Password2, strings
// of 30 bytes; Notes, a memo. "ixName" is a secondary index on Name that
// ignores case and allows duplicates. The table is encrypted with the
// master password.
#pragma once

#include <string>
#include <vector>

#include "engine/table/table_description.h"

namespace cairn {

class TCairnDatabase;
struct TCairnEngineSettings;

constexpr const char* kEntryTableName = "itzarn";
constexpr const char* kEntryIndexName = "ixName";

TTableDescription EntryTableDescription(const std::string& password);

// The files of the entry table found in a data directory, by file name:
// the table's own three, and what a cut-off change may have left beside
// them (backup, upgrade and swap-marker files). A directory that does not
// exist holds none.
struct TBookFiles {
  std::vector<std::string> Table;
  std::vector<std::string> Leftovers;

  bool None() const { return Table.empty() && Leftovers.empty(); }
};
TBookFiles FindBookFiles(const std::string& directory, const TCairnEngineSettings& settings);

// The copies of the entry table's old contents in a data directory, by file
// name: the backup files a restructuring or a repair leaves and the upgrade
// copies of an older format. Each opens with the password the table had
// when it was made.
std::vector<std::string> FindBookBackups(const std::string& directory,
                                         const TCairnEngineSettings& settings);

// Deletes those copies and returns the names deleted. The first file that
// cannot be deleted raises its engine error (naming it); the files before
// it are gone.
std::vector<std::string> RemoveBookBackups(const std::string& directory,
                                           const TCairnEngineSettings& settings);

// Creates the empty entry table, encrypted with password, in the database's
// directory, connecting the database; the directory is made first when it
// is missing, for its owner alone (0700). An existing table is never
// replaced (13060); a password the engine refuses raises 10015. The
// database's session then holds the password, so the book opens without a
// prompt.
void CreatePasswordBook(TCairnDatabase& database, const std::string& password);

}  // namespace cairn
