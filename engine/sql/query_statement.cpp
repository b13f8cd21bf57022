#include "engine/sql/query_statement.h"

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_parameters.h"
#include "engine/sql/statement_text.h"

namespace cairn {

TQueryStatement& TQueryStatement::Create(TDataDirectory& owner) {
  auto statement = std::unique_ptr<TQueryStatement>(new TQueryStatement(owner));
  TQueryStatement& result = *statement;
  owner.AddQueryStatement(std::move(statement));
  return result;
}

TQueryStatement::TQueryStatement(TDataDirectory& owner) : FDataDirectory(owner) {}

TQueryStatement::~TQueryStatement() {
  FDataDirectory.RemoveQueryStatement(this);
  FDataQuery.reset();
}

void TQueryStatement::Free() {
  delete this;
}

TDataSession& TQueryStatement::DataSession() const {
  return FDataDirectory.DataSession();
}

void TQueryStatement::Reset() {
  FDataQuery.reset();
  FStatementType = qtUnknown;
  FParametersCount = 0;
  FIsLiveResult = FInplaceResult = FSelectAllColumns = false;
  FTableName.clear();
}

void TQueryStatement::CheckCallbacks(void* newClientData) {
  if (FAbortProgressCallback) FAbortProgressCallback.ClientData = newClientData;
  if (FProgressCallback) FProgressCallback.ClientData = newClientData;
  if (FSteppedProgressCallback) FSteppedProgressCallback.ClientData = newClientData;
  if (FDataLostCallback) FDataLostCallback.ClientData = newClientData;
  if (FLogCallback) FLogCallback.ClientData = newClientData;
}

void TQueryStatement::PrepareStatement(std::string_view sqlText, int32_t sqlLineOffset,
                                       int32_t sqlColumnOffset) {
  Reset();
  FSecretLiterals = EncryptionLiterals(sqlText);
  try {
    const std::string databaseName = FDataDirectory.ProperDataDirectoryName();
    FExpressionVerifier.FErrorCode = CAIRN_SQLPARSE;
    FExpressionVerifier.FErrorDBName = databaseName;
    FExpressionVerifier.FErrorTableName.clear();
    FExpressionVerifier.FErrorContext = "SQL statement";
    auto query = std::make_unique<TDataQuery>();
    TExpressionParser parser;
    query->FQueryStatement = this;
    parser.FObjectContext = query.get();
    BeginStatement(parser, sqlText, sqlLineOffset, sqlColumnOffset, databaseName);
    query->ParseQuery(parser);
    FExpressionVerifier.FErrorContext = parser.FErrorContext;
    FStatementType = query->FQueryType;
    if (FStatementType == qtSelect) {
      query->FWantLiveResult = FWantLiveResult;
      query->FMaxNumOfRows = FMaxNumOfRows;
    } else {
      query->FWantLiveResult = true;
      query->FMaxNumOfRows = -1;
    }
    FDataQuery = std::move(query);
    FDataQuery->PrepareQuery();
    FIsLiveResult = FDataQuery->FLiveResult;
    FInplaceResult = FDataQuery->FInPlaceResult;
    FSelectAllColumns = FDataQuery->FSelectAllColumns;
    FParametersCount = static_cast<int32_t>(FDataQuery->FConstantParameters.size());
    const bool namesTable = FStatementType >= qtInsert && FStatementType <= qtDropIndex;
    if (namesTable) {
      FTableName = FStatementType <= qtDelete && !FDataQuery->FSourceTables.empty()
                       ? FDataQuery->FSourceTables.front()->FTableName
                       : FDataQuery->FResultTableName;
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Reset();
    RaiseMasked(error);
  }
}

TDataCursor* TQueryStatement::ExecuteStatement(uint32_t paramCount,
                                               std::span<const TFieldDefinition> paramDefinitions,
                                               const uint8_t* paramBuffer, bool generatePlan,
                                               std::string* planText) {
  if (!Prepared()) ExecuteError("No statement has been prepared");
  FGeneratePlan = generatePlan;
  FPlan.clear();
  if (planText != nullptr) planText->clear();
  if (paramCount != 0) SetStatementParameters(paramCount, paramDefinitions, paramBuffer);
  TDataCursor* resultSet = nullptr;
  try {
    FDataQuery->ExecuteQuery(resultSet);
  } catch (...) {
    FExecutionTime = FDataQuery->FExecutionTime;
    FRowsAffected = FDataQuery->FRowsAffected;
    RaiseMasked(std::current_exception());
  }
  FExecutionTime = FDataQuery->FExecutionTime;
  FRowsAffected = FDataQuery->FRowsAffected;
  if (generatePlan && planText != nullptr) {
    for (size_t i = 0; i < FPlan.size(); ++i) {
      if (i > 0) planText->push_back('\n');
      planText->append(FPlan[i]);
    }
  }
  return resultSet;
}

void TQueryStatement::SetStatementParameters(uint32_t paramCount,
                                             std::span<const TFieldDefinition> paramDefinitions,
                                             const uint8_t* paramBuffer) {
  if (Prepared()) {
    SetParameterValues(FDataQuery->FConstantParameters, paramCount, paramDefinitions, paramBuffer);
  }
}

void TQueryStatement::ExecuteError(std::string_view message) const {
  TErrorItems items;
  items.DatabaseName = FDataDirectory.ProperDataDirectoryName();
  items.Message = message;
  RaiseError(CAIRN_SQLEXEC, items);
}

void TQueryStatement::RaiseMasked(const std::exception_ptr& error) const {
  if (!FSecretLiterals.empty()) {
    try {
      std::rethrow_exception(error);
    } catch (const ECairnEngineError& e) {
      TErrorItems items = e.Items();
      if (MaskLiterals(items.Message, FSecretLiterals)) RaiseError(e.ErrorCode(), items);
    } catch (...) {
    }
  }
  std::rethrow_exception(error);
}

TDataCursor* TQueryStatement::ResultTable() const {
  // The target of the other kinds is no result.
  return FDataQuery != nullptr && FStatementType == qtSelect ? FDataQuery->FResultTable : nullptr;
}

// Callbacks ------------------------------------------------------------------

void TQueryStatement::SetAbortProgressCallback(void* clientData, pAbortProgressCallback callback) {
  FAbortProgressCallback = {clientData, callback};
}
void TQueryStatement::SetProgressCallback(void* clientData, pProgressCallback callback) {
  FProgressCallback = {clientData, callback};
}
void TQueryStatement::SetSteppedProgressCallback(void* clientData,
                                                 pSteppedProgressCallback callback) {
  FSteppedProgressCallback = {clientData, callback};
}
void TQueryStatement::SetDataLostCallback(void* clientData, pDataLostCallback callback) {
  FDataLostCallback = {clientData, callback};
}
void TQueryStatement::SetLogCallback(void* clientData, pLogCallback callback) {
  FLogCallback = {clientData, callback};
}

void TQueryStatement::ForwardCallbacks(TDataCursor& cursor) {
  cursor.SetProgressCallback(FProgressCallback.ClientData, FProgressCallback.Function);
  cursor.SetSteppedProgressCallback(FSteppedProgressCallback.ClientData,
                                    FSteppedProgressCallback.Function);
  cursor.SetDataLostCallback(FDataLostCallback.ClientData, FDataLostCallback.Function);
  cursor.SetLogCallback(FLogCallback.ClientData, FLogCallback.Function);
}

void TQueryStatement::DoAbortProgress(uint16_t percentDone, bool& abort) {
  if (FAbortProgressCallback)
    FAbortProgressCallback.Function(FAbortProgressCallback.ClientData, percentDone, abort);
}
void TQueryStatement::DoProgress(uint16_t percentDone) {
  if (FProgressCallback) FProgressCallback.Function(FProgressCallback.ClientData, percentDone);
}
void TQueryStatement::DoSteppedProgress(std::string_view step, uint16_t percentDone) {
  if (FSteppedProgressCallback)
    FSteppedProgressCallback.Function(FSteppedProgressCallback.ClientData, step, percentDone);
}
void TQueryStatement::DoDataLost(TDataLossCause cause, std::string_view context, bool& continueWork,
                                 bool& stopAsking) {
  if (FDataLostCallback)
    FDataLostCallback.Function(FDataLostCallback.ClientData, cause, context, continueWork,
                               stopAsking);
}
void TQueryStatement::DoLog(std::string_view message) {
  if (!FLogCallback) return;
  std::string line(message);
  MaskLiterals(line, FSecretLiterals);
  FLogCallback.Function(FLogCallback.ClientData, line);
}

}  // namespace cairn
