// The preparers and executors of the statement kinds, which
// TDataQuery::PrepareQuery and ExecuteQuery dispatch to (one case per kind
// in data_query_run.cpp). Each kind, or group of kinds, lives in a source
// file of its own; a new kind declares its pair here and adds its case to
// the dispatch. A kind without a case is refused at preparation with 11950.
//
// A kind with nothing to prepare has no preparer. The contract every
// preparer and executor keeps:
//
// - Preparation runs once per prepared statement, after the child queries
//   (sub-queries, merge parts) are prepared. It resolves the target table
//   (TDataQuery::OpenResultTarget, or OpenSelectResultTable for a SELECT
//   without INTO), reads what it needs of the table's structure, and raises
//   semantic errors as 11949 at the offending token's line and column (the
//   statement's verifier, TQueryStatement::Verifier, has that error frame).
//   It keeps nothing that an execution changes: anything derived from a
//   table's structure that a restructuring can change is built at execution.
// - Execution may run any number of times. It sets FRowsAffected, gives its
//   result cursor (or null) in resultSet, adds its plan sections to the
//   statement when TQueryStatement::GeneratePlan(), and forwards the
//   statement's callbacks to the cursors that do its work
//   (TQueryStatement::ForwardCallbacks). The header, footer, time and the
//   child queries are done by ExecuteQuery around it.
// - Errors of cursor operations pass unchanged; messages the SQL layer
//   composes itself go through TDataQuery::ExecuteError (11950). A failed
//   execution leaves the query prepared and every table as the operation
//   that failed left it (each restructuring is all or nothing).
// - No message, plan line or log line shows the password of ENCRYPTED WITH.
#pragma once

namespace cairn {

class TDataCursor;
class TDataQuery;

using TQueryPreparer = void (*)(TDataQuery& query);
using TQueryExecutor = void (*)(TDataQuery& query, TDataCursor*& resultSet);

// select_statement.cpp: SELECT.
void PrepareSelect(TDataQuery& query);
void ExecuteSelect(TDataQuery& query, TDataCursor*& resultSet);

// ddl_create_table.cpp
void PrepareCreateTable(TDataQuery& query);
void ExecuteCreateTable(TDataQuery& query, TDataCursor*& resultSet);
// ddl_alter_table.cpp
void PrepareAlterTable(TDataQuery& query);
void ExecuteAlterTable(TDataQuery& query, TDataCursor*& resultSet);
// ddl_index.cpp
void PrepareCreateIndex(TDataQuery& query);
void ExecuteCreateIndex(TDataQuery& query, TDataCursor*& resultSet);
void PrepareDropIndex(TDataQuery& query);
void ExecuteDropIndex(TDataQuery& query, TDataCursor*& resultSet);
// ddl_table_file.cpp: EXPORT and IMPORT TABLE.
void PrepareTableFile(TDataQuery& query);
void ExecuteExportTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteImportTable(TDataQuery& query, TDataCursor*& resultSet);
// ddl_maintenance.cpp: DROP, EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE and
// RENAME TABLE.
void PrepareMaintenance(TDataQuery& query);
void PrepareRenameTable(TDataQuery& query);
void ExecuteDropTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteEmptyTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteOptimizeTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteVerifyTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteRepairTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteUpgradeTable(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteRenameTable(TDataQuery& query, TDataCursor*& resultSet);
// ddl_transaction.cpp: START TRANSACTION, COMMIT, ROLLBACK.
void PrepareStartTransaction(TDataQuery& query);
void ExecuteStartTransaction(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteCommit(TDataQuery& query, TDataCursor*& resultSet);
void ExecuteRollback(TDataQuery& query, TDataCursor*& resultSet);

// change_statements.cpp: INSERT, UPDATE, DELETE.
void PrepareChange(TDataQuery& query);
void ExecuteChange(TDataQuery& query, TDataCursor*& resultSet);

}  // namespace cairn
