#include "engine/cursor/cursor_create.h"

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/table/table_swap.h"

namespace cairn {

void CheckStructureChange(TDataCursor& cursor) {
  cursor.CheckTransaction();
  cursor.CheckExclusive();
  cursor.DataDirectory().CheckNotReadOnly(cursor.ProperTableName());
  if (cursor.IsOpen()) cursor.CheckNotReadOnly();
}

void CreateTable(TDataCursor& cursor, TTableDescription description, bool overwrite,
                 bool keepOpen) {
  CheckStructureChange(cursor);
  cursor.CheckNotOpen();
  ApplyTableDescriptionRules(description, cursor.ProperTableName());
  const TTextIndexParams defaults = TTextIndexParams::Defaults();
  TTextIndexParams& text = description.TextIndexParams;
  if (text.SpaceChars == TCharSet{}) text.SpaceChars = defaults.SpaceChars;
  if (text.IncludeChars == TCharSet{}) text.IncludeChars = defaults.IncludeChars;

  TDataDirectory& directory = cursor.DataDirectory();
  const std::string& name = cursor.TableName();
  // A swap a crash left is settled first: until then the table may seem
  // not to exist.
  RecoverTableSwap(directory, name, cursor.ProperTableName());
  const bool exists = directory.DataTableExists(name, false, cursor.FTemporary);
  if (exists && !overwrite) cursor.CheckError(CAIRN_TABLEEXISTS);

  TDirectoryTable& table = directory.CreateDataTable(
      name, cursor.FTemporary,
      [&](TDirectoryTable& t) { AsDataTable(t).CreateTable(description); });
  if (!keepOpen) {
    directory.CloseDataTable(table, false, false, false, false);
    return;
  }
  // The cursor takes over the use the creation gave; a failed open gives
  // it back.
  cursor.AttachTable(AsDataTable(table));
  cursor.OpenCursor(true);
}

}  // namespace cairn
