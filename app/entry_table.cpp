#include "app/entry_table.h"

#include <sys/stat.h>

#include <cerrno>

#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/table/table_swap.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace cairn {

namespace {

TFieldDefinition Field(uint16_t number, const char* name, uint8_t type, uint16_t length = 0,
                       uint8_t subType = stNone) {
  TFieldDefinition f;
  f.FieldNum = number;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

// Makes the data directory when it is missing: the owner alone may enter
// it, whatever the umask.
void MakeDataDirectory(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) == 0) {
    if (chmod(directory.c_str(), 0700) == 0) return;
  } else if (errno == EEXIST) {
    return;
  }
  TErrorItems items;
  items.DatabaseName = directory;
  RaiseError(static_cast<uint16_t>(OSError(errno)), items);
}

}  // namespace

TTableDescription EntryTableDescription(const std::string& password) {
  TTableDescription d;
  d.Fields = {Field(1, "PassID", dtInteger, 0, stAutoInc), Field(2, "Name", dtString, 50),
              Field(3, "Username", dtString, 50),          Field(4, "Password1", dtString, 30),
              Field(5, "Password2", dtString, 30),         Field(6, "Notes", dtBlob, 0, stMemo)};
  d.Indexes[0].KeyFields[0] = 1;
  d.Indexes[0].KeyFieldCount = 1;
  d.Indexes[0].KeyUnique = true;
  d.IndexCount = 1;
  TIndexDefinition& name = d.Indexes[1];
  name.IndexName = kEntryIndexName;
  name.KeyFields[0] = 2;
  name.KeyFieldCount = 1;
  name.KeyCaseInsensitive = true;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  d.Encrypted = true;
  d.Password = password;
  return d;
}

TBookFiles FindBookFiles(const std::string& directory, const TCairnEngineSettings& settings) {
  const std::string table = kEntryTableName;
  TBookFiles files;
  const std::string path = WithTrailingDelimiter(directory);
  for (const std::string* extension : {&settings.TableDataExtension, &settings.TableIndexExtension,
                                       &settings.TableBlobExtension}) {
    if (RegularFileExists(path + table + *extension)) files.Table.push_back(table + *extension);
  }
  files.Leftovers = FindBookBackups(directory, settings);
  const std::string marker =
      TableFileName(table, settings.TableDataExtension, kSwapMarkerExtension);
  if (RegularFileExists(path + marker)) files.Leftovers.push_back(marker);
  return files;
}

std::vector<std::string> FindBookBackups(const std::string& directory,
                                         const TCairnEngineSettings& settings) {
  const std::string table = kEntryTableName;
  const std::string path = WithTrailingDelimiter(directory);
  std::vector<std::string> found;
  for (const std::string* extension :
       {&settings.TableDataBackupExtension, &settings.TableIndexBackupExtension,
        &settings.TableBlobBackupExtension, &settings.TableDataUpgradeExtension,
        &settings.TableIndexUpgradeExtension, &settings.TableBlobUpgradeExtension}) {
    if (RegularFileExists(path + table + *extension)) found.push_back(table + *extension);
  }
  return found;
}

std::vector<std::string> RemoveBookBackups(const std::string& directory,
                                           const TCairnEngineSettings& settings) {
  const std::string path = WithTrailingDelimiter(directory);
  std::vector<std::string> removed;
  for (const std::string& name : FindBookBackups(directory, settings)) {
    if (const int error = DeleteDiskFile(path + name); error != 0)
      RaiseTableError(static_cast<uint16_t>(OSError(error)), path + name);
    removed.push_back(name);
  }
  return removed;
}

void CreatePasswordBook(TCairnDatabase& database, const std::string& password) {
  MakeDataDirectory(database.Directory());
  database.Open();
  TDataCursor& cursor = TDataCursor::Create(*database.Handle());
  try {
    cursor.SetTableName(kEntryTableName);
    cursor.FExclusive = true;
    CreateTable(cursor, EntryTableDescription(password), false, false);
  } catch (...) {
    cursor.Free();
    throw;
  }
  cursor.Free();
  database.Session()->AddPassword(password);
}

}  // namespace cairn
