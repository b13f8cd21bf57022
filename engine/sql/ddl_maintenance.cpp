// The table maintenance statements: DROP, EMPTY, OPTIMIZE, VERIFY, REPAIR,
// UPGRADE and RENAME TABLE.
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_repair.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

// The target cursor, closed and set for exclusive use, with the
// statement's callbacks; null when IF EXISTS finds no table.
TDataCursor* MaintenanceTarget(TDataQuery& query) {
  if (query.FOnlyIfExists && !TargetExists(query)) return nullptr;
  TDataCursor& cursor = ClosedTarget(query, true);
  query.Statement().ForwardCallbacks(cursor);
  return &cursor;
}

}  // namespace

void PrepareMaintenance(TDataQuery& query) {
  query.OpenResultTarget();
}

void PrepareRenameTable(TDataQuery& query) {
  // The new name is a bare table name of the same database.
  const std::string& name = query.FNewResultTableName;
  if (!IsBareTableName(name)) {
    query.ExecuteError("Invalid table name '" + name + "'");
  }
  query.OpenResultTarget();
}

void ExecuteDropTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) DeleteTable(*cursor);
}

void ExecuteEmptyTable(TDataQuery& query, TDataCursor*&) {
  if (MaintenanceTarget(query) == nullptr) return;
  const TOpenTarget target(query, true);
  query.FRowsAffected = EmptyTable(target.Cursor());
}

void ExecuteOptimizeTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) {
    query.FRowsAffected = OptimizeTable(*cursor, query.FResultIndexName, query.FNoBackups, true);
  }
}

void ExecuteVerifyTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) VerifyTable(*cursor, true, true);
}

void ExecuteRepairTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) {
    RepairTable(*cursor, false, false, true, true, query.FForceIndexRebuild, false);
  }
}

void ExecuteUpgradeTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) UpgradeTable(*cursor, true);
}

void ExecuteRenameTable(TDataQuery& query, TDataCursor*&) {
  if (TDataCursor* cursor = MaintenanceTarget(query)) {
    RenameTable(*cursor, query.FNewResultTableName);
  }
}

}  // namespace cairn
