#include "engine/cursor/cursor_backup.h"

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"

namespace cairn {

void InternalBackupTable(TDataCursor& cursor) {
  TDataDirectory& directory = cursor.DataDirectory();
  directory.RenameDataTable(cursor.TableName(), directory, cursor.TableName(), true);
}

void InternalRestoreTable(TDataCursor& cursor, TDataDirectory& directory,
                          std::string_view tableName) {
  cursor.DataDirectory().RenameDataTable(cursor.TableName(), directory, tableName, false);
}

std::string InternalBackupIndex(TDataCursor& cursor, TDataDirectory& tempDirectory) {
  return cursor.DataTable().InternalBackupIndex(tempDirectory);
}

void InternalRestoreIndex(TDataCursor& cursor, TDataDirectory& tempDirectory,
                          const std::string& copy, bool removeOnly, bool removeBackup) {
  cursor.DataTable().InternalRestoreIndex(tempDirectory, copy, removeOnly, removeBackup);
  // The cursor's place was in the index it had.
  if (!removeOnly) cursor.ForceRefresh();
}

}  // namespace cairn
