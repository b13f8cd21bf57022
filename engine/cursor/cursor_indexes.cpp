#include "engine/cursor/cursor_indexes.h"

#include <string>

#include "engine/core/directory.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/index_definition_rules.h"
#include "platform/text.h"

namespace cairn {

namespace {

constexpr std::string_view kPrimaryIndexName = "Primary";
constexpr std::string_view kBuildPhase = "Building indexes";

class TKeyViolations final : public TIndexBuildEvents {
 public:
  TKeyViolations(TDataTable& table, TRestructureFeedback& feedback, bool suppress)
      : FTable(table), FFeedback(feedback), FSuppress(suppress) {}

  bool KeyViolation(int indexPos) override {
    if (FSuppress) {
      FFeedback.DropRecord();
      return true;
    }
    return FFeedback.LoseRecord(dlKeyViolation,
                                indexPos == 0 ? std::string(kPrimaryIndexName)
                                              : FTable.GetIndexDefinition(indexPos).IndexName);
  }
  void Progress(int32_t recordNumber, int32_t recordsUsed) override {
    FFeedback.Progress(recordNumber, recordsUsed);
  }

 private:
  TDataTable& FTable;
  TRestructureFeedback& FFeedback;
  bool FSuppress;
};

// Puts the cursor on an order again after its table's indexes changed,
// before the first record: the order at indexPos when there still is one,
// else the primary index.
void ReturnTo(TDataCursor& cursor, int indexPos) {
  const TDataTable& table = cursor.DataTable();
  const bool exists = indexPos == kPhysicalOrder || indexPos <= table.IndexCount() ||
                      (indexPos == kFullTextIndexPos &&
                       table.GetIndexDefinition(kFullTextIndexPos).KeyFieldCount > 0);
  cursor.SetIndexPos(exists ? indexPos : 0);
  cursor.ForceRefresh();
  cursor.SetToBegin();
}

// Runs work with the cursor in physical order, where it holds no place in
// an index that changes, and puts it on indexPos afterwards, also when the
// work fails.
template <class F>
auto WithCursorAside(TDataCursor& cursor, int indexPos, F&& work) -> decltype(work()) {
  cursor.SetIndexPos(kPhysicalOrder);
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      ReturnTo(cursor, indexPos);
    } else {
      auto result = work();
      ReturnTo(cursor, indexPos);
      return result;
    }
  } catch (...) {
    try {
      ReturnTo(cursor, indexPos);
    } catch (const std::exception&) {
      // The work's own error is passing on.
    }
    throw;
  }
}

TRestructureResult AddIndex(TDataCursor& cursor, const TIndexDefinition& definition, bool primary,
                            bool suppressKeyViolation) {
  TDataTable& table = cursor.DataTable();
  TRestructureFeedback feedback(cursor, kBuildPhase);
  WithCursorAside(cursor, cursor.IndexPos(), [&] {
    ChangeIndexes(cursor, cursor.DataDirectory(), false, suppressKeyViolation, feedback, [&] {
      TIndexPositions built;
      if (primary) {
        // The automatic primary index's pages go with it.
        table.DeleteIndex(0, false);
        table.AddPrimaryIndex(definition);
        built.set(0);
      } else {
        table.AddSecondaryIndex(definition);
        built.set(table.IndexCount());
      }
      return built;
    });
  });
  feedback.Finish();
  return feedback.Result();
}

}  // namespace

bool ChangeIndexes(TDataCursor& cursor, TDataDirectory& copyDirectory, bool keepBackup,
                   bool suppressKeyViolation, TRestructureFeedback& feedback,
                   const std::function<TIndexPositions()>& change) {
  TDataTable& table = cursor.DataTable();
  const std::string copy = table.InternalBackupIndex(copyDirectory);
  bool done = false;
  try {
    const TIndexPositions built = change();
    TKeyViolations events(table, feedback, suppressKeyViolation);
    done = built.none() || table.BuildIndexes(built, &events);
  } catch (...) {
    try {
      table.InternalRestoreIndex(copyDirectory, copy, false, true);
    } catch (const std::exception&) {
      // The copy stays where it is; the first error is the one to know.
    }
    throw;
  }
  table.InternalRestoreIndex(copyDirectory, copy, done, done ? !keepBackup : true);
  return done;
}

TRestructureResult AddPrimaryIndex(TDataCursor& cursor, TIndexDefinition definition,
                                   bool suppressKeyViolation) {
  CheckStructureChange(cursor);
  TDataTable& table = cursor.DataTable();
  if (!table.AutoPrimaryIndex()) cursor.CheckError(CAIRN_PRIMARYKEYREDEFINE);
  definition.IndexName.clear();
  definition.KeyUnique = true;
  ApplyIndexKeyRules(definition, table.FieldDefinitions(), table.IndexPageSize(),
                     cursor.ProperTableName(), kPrimaryIndexName);
  return AddIndex(cursor, definition, true, suppressKeyViolation);
}

TRestructureResult AddSecondaryIndex(TDataCursor& cursor, TIndexDefinition definition,
                                     bool suppressKeyViolation) {
  CheckStructureChange(cursor);
  TDataTable& table = cursor.DataTable();
  definition.IndexName = std::string(Trim(definition.IndexName));
  ApplyIndexKeyRules(definition, table.FieldDefinitions(), table.IndexPageSize(),
                     cursor.ProperTableName(), definition.IndexName);
  return AddIndex(cursor, definition, false, suppressKeyViolation);
}

void DeleteIndex(TDataCursor& cursor, std::string_view name) {
  const int position = cursor.DataTable().FindIndex(name);
  if (position < 0) {
    TErrorItems items;
    items.DatabaseName = cursor.DataDirectory().ProperDataDirectoryName();
    items.TableName = cursor.ProperTableName();
    items.IndexName = std::string(Trim(name));
    RaiseError(CAIRN_INVALIDINDEXNAME, items);
  }
  DeleteIndexByPos(cursor, position, true, true);
}

void DeleteIndexByPos(TDataCursor& cursor, int indexPos, bool addPrimaryIfNeeded,
                      bool adjustIndexDefinitions) {
  CheckStructureChange(cursor);
  TDataTable& table = cursor.DataTable();
  if (indexPos < 0 || indexPos > table.IndexCount()) {
    TErrorItems items;
    items.DatabaseName = cursor.DataDirectory().ProperDataDirectoryName();
    items.TableName = cursor.ProperTableName();
    items.IndexName = std::to_string(indexPos);
    RaiseError(CAIRN_INVALIDINDEXNAME, items);
  }
  WithCursorAside(cursor, 0, [&] {
    if (indexPos == 0 && table.AutoPrimaryIndex()) return;
    table.DeleteIndex(indexPos, adjustIndexDefinitions);
    if (indexPos == 0 && addPrimaryIfNeeded) {
      TIndexPositions primary;
      primary.set(0);
      table.BuildIndexes(primary);
    }
  });
}

void DeleteAllIndexes(TDataCursor& cursor) {
  for (int pos = cursor.DataTable().IndexCount(); pos >= 0; --pos)
    DeleteIndexByPos(cursor, pos, true, true);
}

}  // namespace cairn
