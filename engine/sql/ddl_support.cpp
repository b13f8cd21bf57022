#include "engine/sql/ddl_support.h"

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace cairn {

bool TargetExists(const TDataQuery& query) {
  return query.FResultDataDirectory->DataTableExists(query.FResultTable->TableName(), false, false);
}

TDataCursor& ClosedTarget(TDataQuery& query, bool exclusive) {
  TDataCursor& cursor = *query.FResultTable;
  cursor.CloseCursor();
  cursor.FTemporary = false;
  cursor.FResultSet = false;
  cursor.FExclusive = exclusive;
  return cursor;
}

TOpenTarget::TOpenTarget(TDataQuery& query, bool exclusive, bool systemOpen)
    : FCursor(ClosedTarget(query, exclusive)) {
  FCursor.FSystemOpen = systemOpen;
  try {
    FCursor.OpenCursor();
  } catch (const ECairnEngineError& e) {
    // An exclusive open is refused while anybody else has the table open:
    // another process by the files' share locks (a sharing violation),
    // this one by its own registry of open files and tables (no system
    // error). Either way the statement needs the table to itself. A
    // read-only directory or file refuses with an error of its own.
    const int32_t system = e.SystemErrorCode();
    if (exclusive && e.ErrorCode() == CAIRN_OSEACCES &&
        (system == kSharingViolation || system == 0) && !FCursor.DataDirectory().ReadOnly())
      RaiseTableError(CAIRN_NEEDEXCLACCESS, FCursor.ProperTableName());
    throw;
  }
}

TOpenTarget::~TOpenTarget() {
  try {
    FCursor.CloseCursor();
  } catch (const std::exception&) {
    // The directory takes the table back when the cursor is freed.
  }
  FCursor.FSystemOpen = false;
}

TLossPolicy::TLossPolicy(TDataQuery& query, TDataCursor& cursor, bool allowDroppedValues)
    : FQuery(query),
      FCursor(cursor),
      FAllowDroppedValues(allowDroppedValues),
      FHasHandler(query.Statement().HasDataLostCallback()) {
  TQueryStatement& statement = query.Statement();
  statement.ForwardCallbacks(cursor);
  cursor.SetDataLostCallback(this, OnDataLost);
}

TLossPolicy::~TLossPolicy() {
  FCursor.SetDataLostCallback(nullptr, nullptr);
}

bool TLossPolicy::OnDataLost(void* clientData, uint8_t cause, std::string_view context,
                             bool& continueWork, bool& stopAsking) {
  auto& policy = *static_cast<TLossPolicy*>(clientData);
  if (policy.FHasHandler) {
    policy.FQuery.Statement().DoDataLost(static_cast<TDataLossCause>(cause), context, continueWork,
                                         stopAsking);
    return true;
  }
  if (cause == dlFieldDeletion && policy.FAllowDroppedValues) {
    continueWork = true;
    return true;
  }
  continueWork = false;
  if (!policy.FRefused) {
    policy.FRefused = true;
    policy.FCause = cause;
    policy.FContext = context;
    // A record that fails a check is refused while its error is handled:
    // that error says which check, and it is the one to raise.
    policy.FError = std::current_exception();
  }
  return true;
}

void TLossPolicy::Check(const TRestructureResult& result) const {
  if (result.Completed) return;
  const std::string table = FCursor.ProperTableName();
  if (!FRefused) {
    FQuery.ExecuteError("The change of the table '" + table +
                        "' was stopped, the table is unchanged");
  }
  TErrorItems items;
  items.DatabaseName = FQuery.FResultDataDirectory->ProperDataDirectoryName();
  items.TableName = table;
  if (FError) {
    // The error of the refused record, raised against the new table the
    // rebuild fills: the same error, naming this table.
    try {
      std::rethrow_exception(FError);
    } catch (const ECairnEngineError& e) {
      items.FieldName = e.Items().FieldName;
      items.IndexName = e.Items().IndexName;
      RaiseError(e.ErrorCode(), items);
    } catch (...) {
      // Not an engine error: the loss's own error follows.
    }
  }
  switch (FCause) {
    case dlKeyViolation:
      items.IndexName = FContext;
      RaiseError(CAIRN_KEYVIOL, items);
    case dlFieldConversion:
      FQuery.ExecuteError("The values of the field '" + FContext + "' in the table '" + table +
                          "' cannot all be converted to its new type, the table is unchanged");
    default:
      FQuery.ExecuteError("Data of the table '" + table + "' would be lost (" + FContext +
                          "), the table is unchanged");
  }
}

}  // namespace cairn
