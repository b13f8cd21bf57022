#include "engine/cursor/table_maintenance.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/step_progress.h"
#include "engine/cursor/table_copy.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"
#include "engine/table/table_swap.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace cairn {

namespace {

// A directory of the session opened for one operation.
class TOpenedDirectory {
 public:
  TOpenedDirectory(TDataSession& session, std::string_view name, std::string_view path,
                   bool inMemory)
      : FSession(session), FDirectory(session.OpenDataDirectory(name, path, false, inMemory)) {}
  ~TOpenedDirectory() { FSession.CloseDataDirectory(&FDirectory); }
  TOpenedDirectory(const TOpenedDirectory&) = delete;
  TOpenedDirectory& operator=(const TOpenedDirectory&) = delete;
  TDataDirectory& operator*() const { return FDirectory; }

 private:
  TDataSession& FSession;
  TDataDirectory& FDirectory;
};

// A cursor of its own on a new table, closed and freed however the work
// ends.
class TNewTableCursor {
 public:
  TNewTableCursor(TDataDirectory& directory, std::string_view tableName,
                  std::string_view errorTableName)
      : FCursor(TDataCursor::Create(directory)) {
    FCursor.SetTableName(tableName);
    FCursor.SetErrorTableName(errorTableName);
    FCursor.FExclusive = true;
    FCursor.FSuppressTriggers = true;
  }
  ~TNewTableCursor() { FCursor.Free(); }
  TNewTableCursor(const TNewTableCursor&) = delete;
  TNewTableCursor& operator=(const TNewTableCursor&) = delete;
  TDataCursor& operator*() const { return FCursor; }

 private:
  TDataCursor& FCursor;
};

// Opens the closed cursor's table exclusively (its header read and checked:
// 11010 for a missing table, 11013 while anybody has it open), then keeps
// everybody else out through its swap marker while change runs on it
// closed.
template <class F>
void WhileHeld(TDataCursor& cursor, F&& change) {
  cursor.CheckTransaction();
  cursor.CheckNotOpen();
  TDataDirectory& directory = cursor.DataDirectory();
  directory.CheckNotReadOnly(cursor.ProperTableName());
  const bool exclusive = cursor.FExclusive;
  cursor.FExclusive = true;
  std::optional<TTableSwap> hold;
  try {
    cursor.OpenCursor();
    hold.emplace(directory, cursor.TableName());
    hold->AdmitOwnDirectory();
  } catch (...) {
    cursor.CloseCursor();
    cursor.FExclusive = exclusive;
    throw;
  }
  cursor.CloseCursor();
  cursor.FExclusive = exclusive;
  change();
}

// A table name given for a rename or a copy names a table of the directory:
// one with a path in it is refused, so that no name moves files elsewhere.
std::string PlainTableName(std::string_view given) {
  const std::string name(Trim(given));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    RaiseTableError(CAIRN_OSEACCES, name);
  return name;
}

// The file name of a table's file of the given extension.
std::string TableFile(const TDataDirectory& directory, std::string_view tableName,
                      const std::string& extension) {
  return directory.Directory() +
         TableFileName(tableName, directory.DataEngine().FDataExtension, extension);
}

// Whether any of the three files of the table exists.
bool AnyTableFileExists(TDataDirectory& directory, std::string_view tableName) {
  TDataEngine& engine = directory.DataEngine();
  for (const std::string* extension :
       {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension})
    if (engine.FileExists(TableFile(directory, tableName, *extension), directory.InMemory(), false))
      return true;
  return false;
}

// The identifiers of the live records of a table, sorted.
std::vector<int32_t> LiveRecordIDs(TDataTable& table) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(table.RecordLength());
  const int32_t used = table.Statistics().Data.UnitsUsed;
  for (int32_t number = 1; number <= used; ++number)
    if (table.ReadRecord(number, record.data(), rdForward, table.RecordReadAheadLimit()))
      ids.push_back(GetRecordID(record.data()));
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

int32_t EmptyTable(TDataCursor& cursor) {
  cursor.CheckTransaction();
  cursor.CheckExclusive();
  cursor.CheckNotReadOnly();
  TDataTable& table = cursor.DataTable();
  const int32_t removed = table.RecordCount();
  table.EmptyTable();
  cursor.RefreshRangeAndFilters();
  cursor.SetToBegin();
  return removed;
}

void DeleteTable(TDataCursor& cursor) {
  WhileHeld(cursor, [&] { cursor.DataDirectory().DeleteDataTable(cursor.TableName()); });
}

void RenameTable(TDataCursor& cursor, std::string_view newTableName) {
  TDataDirectory& directory = cursor.DataDirectory();
  const std::string target = PlainTableName(newTableName);
  WhileHeld(cursor, [&] {
    if (AnyTableFileExists(directory, target)) RaiseTableError(CAIRN_TABLEEXISTS, target);
    directory.RenameDataTable(cursor.TableName(), directory, target, false);
  });
  cursor.SetTableName(target);
}

int32_t OptimizeTable(TDataCursor& cursor, std::string_view optimizeIndexName, bool suppressBackups,
                      bool sendProgress) {
  CheckStructureChange(cursor);
  cursor.CheckNotOpen();
  TDataDirectory& directory = cursor.DataDirectory();
  TDataSession& session = cursor.DataSession();
  // The new table is made beside the old one (a table in memory: in the
  // in-memory database), so that moving it in is a rename.
  std::optional<TOpenedDirectory> memory;
  if (directory.InMemory()) memory.emplace(session, "Memory", "Temp", true);
  TDataDirectory& work = memory ? **memory : directory;
  int32_t copied = 0;
  try {
    cursor.OpenCursor();
    cursor.CheckNotReadOnly();
    cursor.SetIndexName(optimizeIndexName);
    TDataTable& old = cursor.DataTable();
    const int indexPos = cursor.IndexPos();
    const int32_t total = old.RecordCount();
    TTableSwap swap(directory, cursor.TableName());
    std::vector<int32_t> ids;
    {
      TNewTableCursor copy(work, swap.ReserveTemporaryTable(work), cursor.ProperTableName());
      CreateTable(*copy, DescribeTableCopy(old, true, true), true, false);
      (*copy).OpenCursor();
      TDataTable& fresh = (*copy).DataTable();
      TRecordTransfer transfer(old, fresh);
      TStepProgress progress(cursor, sendProgress);
      TIndexPosition at;
      std::vector<uint8_t> record(old.RecordLength());
      for (bool more = old.SeekFirst(indexPos, at, record.data()); more;
           more = old.Step(indexPos, at, true, record.data())) {
        transfer.Copy(record.data());
        ids.push_back(GetRecordID(record.data()));
        progress.Report(++copied, total);
      }
      fresh.SetLastRecordID(old.LastRecordID());
      fresh.SetLastAutoIncID(old.LastAutoIncID());
      (*copy).CloseCursor();
      std::sort(ids.begin(), ids.end());
      // An index that lost a record, or holds one twice, would make the
      // new table another one.
      if (ids != LiveRecordIDs(old)) {
        swap.Abandon();
        cursor.CheckError(CAIRN_INDEXCORRUPT,
                          "the index does not hold exactly the table's records; the table was "
                          "left as it is: repair it first");
      }
      progress.Finish();
    }
    cursor.CloseCursor();
    swap.Commit(!suppressBackups && !directory.InMemory());
  } catch (...) {
    cursor.CloseCursor();
    throw;
  }
  return copied;
}

void CopyTable(TDataCursor& cursor, std::string_view newDataDirectoryName,
               std::string_view newTableName, bool copyIndexes, bool sendProgress) {
  cursor.CheckTransaction();
  TDataSession& session = cursor.DataSession();
  const std::string targetDirectory(Trim(newDataDirectoryName));
  std::optional<TOpenedDirectory> opened;
  if (SameText(targetDirectory, "Memory")) {
    opened.emplace(session, "Memory", "", true);
  } else if (!targetDirectory.empty()) {
    opened.emplace(session, targetDirectory, targetDirectory, false);
  }
  TDataDirectory& target = opened ? **opened : cursor.DataDirectory();
  const std::string name = PlainTableName(newTableName);
  target.CheckNotReadOnly(name);
  TDataEngine& engine = target.DataEngine();
  const std::string targetData = TableFile(target, name, engine.FDataExtension);
  const std::string sourceData =
      TableFile(cursor.DataDirectory(), cursor.TableName(), engine.FDataExtension);
  const bool ownFile =
      target.InMemory() == cursor.DataDirectory().InMemory() &&
      (target.InMemory() ? SameText(targetData, sourceData) : SameDiskFile(targetData, sourceData));
  if (ownFile) RaiseTableError(CAIRN_OSEACCES, name);
  // An existing target is held exclusively while its marker is made; from
  // then on the marker keeps everybody out until the copy is in place.
  if (AnyTableFileExists(target, name)) {
    TNewTableCursor existing(target, name, name);
    (*existing).OpenCursor();
    (*existing).CloseCursor();
  }
  TTableSwap swap(target, name);
  TDataTable& source = cursor.DataTable();
  std::vector<uint8_t> bookmark(cursor.BookmarkSize());
  cursor.GetBookmark(bookmark.data());
  {
    TNewTableCursor copy(target, swap.ReserveTemporaryTable(target), name);
    CreateTable(*copy, DescribeTableCopy(source, false, copyIndexes), true, false);
    (*copy).OpenCursor();
    TDataTable& fresh = (*copy).DataTable();
    TRecordTransfer transfer(source, fresh);
    TStepProgress progress(cursor, sendProgress);
    const int32_t total = cursor.RecordCount();
    std::vector<uint8_t> record(cursor.RecordSize());
    int32_t copied = 0;
    // Under one read lock: the copy is the table at one moment.
    cursor.ReadLockTable();
    try {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) {
        PutRecordNo(record.data(), cursor.PhysicalRecordNumber());
        transfer.Copy(record.data());
        progress.Report(++copied, total);
      }
    } catch (...) {
      cursor.ReadUnlockTable();
      throw;
    }
    cursor.ReadUnlockTable();
    fresh.SetLastRecordID(source.LastRecordID());
    fresh.SetLastAutoIncID(source.LastAutoIncID());
    (*copy).CloseCursor();
    progress.Finish();
  }
  swap.Commit(false);
  cursor.SetToBookmark(bookmark, true);
}

}  // namespace cairn
