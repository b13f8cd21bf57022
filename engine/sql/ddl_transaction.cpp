// START TRANSACTION, COMMIT and ROLLBACK, on the statement's own database.
#include "engine/core/directory.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

std::string DatabaseName(const TDataQuery& query) {
  return query.Statement().DataDirectory().ProperDataDirectoryName();
}

void RequireTransaction(const TDataQuery& query) {
  if (!query.Statement().DataDirectory().InTransaction()) {
    query.ExecuteError("No transaction in progress for " + DatabaseName(query) + " database");
  }
}

}  // namespace

void PrepareStartTransaction(TDataQuery& query) {
  // The tables are tables of the statement's own database.
  for (const std::string& name : query.FTransactionTables) {
    if (!IsBareTableName(name)) query.ExecuteError("Invalid table name '" + name + "'");
  }
}

void ExecuteStartTransaction(TDataQuery& query, TDataCursor*&) {
  TDataDirectory& directory = query.Statement().DataDirectory();
  if (directory.InTransaction()) {
    query.ExecuteError("Transaction already in progress for " + DatabaseName(query) + " database");
  }
  directory.StartTransaction(query.FTransactionTables);
}

void ExecuteRollback(TDataQuery& query, TDataCursor*&) {
  RequireTransaction(query);
  query.Statement().DataDirectory().RollbackTransaction();
}

void ExecuteCommit(TDataQuery& query, TDataCursor*&) {
  RequireTransaction(query);
  query.Statement().DataDirectory().CommitTransaction(query.FCommitFlush, true);
}

}  // namespace cairn
