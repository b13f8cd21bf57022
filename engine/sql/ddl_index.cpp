// CREATE INDEX and DROP INDEX.
#include "engine/cursor/cursor_indexes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_description.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "platform/text.h"

namespace cairn {
namespace {

// The index of CREATE INDEX over the fields the table has now.
TIndexDefinition NewIndex(TDataQuery& query, const TDataCursor& cursor) {
  return KeyDefinition(query.Statement(), query.FCreateIndexes.front(),
                       cursor.DataTable().FieldDefinitions());
}

bool HasSecondaryIndex(const TDataCursor& cursor, std::string_view name) {
  for (int i = 1; i <= cursor.IndexCount(); ++i) {
    if (SameName(cursor.GetIndexDefinition(i).IndexName, name)) return true;
  }
  return false;
}

}  // namespace

void PrepareCreateIndex(TDataQuery& query) {
  query.OpenResultTarget();
  const TOpenTarget target(query, true);
  NewIndex(query, target.Cursor());
}

void ExecuteCreateIndex(TDataQuery& query, TDataCursor*&) {
  if (query.FOnlyIfNotExists) {
    const TOpenTarget shared(query, false);
    if (HasSecondaryIndex(shared.Cursor(), query.FResultIndexName)) return;
  }
  const TOpenTarget target(query, true);
  TDataCursor& cursor = target.Cursor();
  const TLossPolicy losses(query, cursor, false);
  const TRestructureResult result = AddSecondaryIndex(cursor, NewIndex(query, cursor), false);
  losses.Check(result);
  query.FRowsAffected = result.RecordsLost;
}

void PrepareDropIndex(TDataQuery& query) {
  query.OpenResultTarget();
}

void ExecuteDropIndex(TDataQuery& query, TDataCursor*&) {
  const TOpenTarget target(query, true);
  TDataCursor& cursor = target.Cursor();
  if (!SameText(query.FResultIndexName, "PRIMARY")) {
    if (query.FOnlyIfExists && !HasSecondaryIndex(cursor, query.FResultIndexName)) return;
    DeleteIndex(cursor, query.FResultIndexName);
    return;
  }
  if (query.FOnlyIfExists && cursor.AutoPrimaryIndex()) return;
  DeleteIndex(cursor, "");
}

}  // namespace cairn
