// TQueryStatement: the engine's handle for one SQL statement of one
// database directory.
//
// Life cycle: Create (the directory keeps the statement in its list and
// frees it with itself) -> PrepareStatement -> ExecuteStatement any number
// of times -> Free. Preparing again replaces the prepared query (its result
// tables included) with the new one. A failed preparation leaves nothing
// prepared; a failed execution leaves the statement prepared, and it may be
// executed again.
//
// Parameters. Values reach the statement as one record buffer described by
// field definitions: for parameter i, definition i gives DataType, SubType,
// DataSize, DataDecimals and Offset; the byte at Offset is 1 for a value and
// 0 for NULL (for every type, blobs included), and the value follows it. A
// blob value is its 4-byte length and the address of its bytes
// (TDataCursor::kParamBlobReferenceSize bytes with the indicator). A
// parameter that is not given keeps the value it had (NULL before the first
// one); values beyond the statement's "?" count are ignored.
//
// Plan. With generatePlan the statement's plan lines are cleared and every
// query of the statement appends its lines (data_query.h); ExecuteStatement
// returns them joined with line breaks. A string after ENCRYPTED WITH shows
// as '***' in every plan and log line and in every error message that
// quotes the statement.
//
// Callbacks. Cursor operations started by the statement report to the
// statement's callbacks; one that is not set is not called.
//
// A statement belongs to its directory's session and is used by that
// session's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory_table.h"
#include "engine/core/engine.h"
#include "engine/core/session.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TQueryStatement final : public TDirectoryMember {
 public:
  // A new statement in the directory's list; the directory frees it with
  // itself unless it is freed first (Free).
  static TQueryStatement& Create(TDataDirectory& owner);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;
  // Leaves the directory's list and is destroyed.
  void Free();

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const;

  // Frees the prepared query with its result tables.
  void Reset() override;
  void CheckCallbacks(void* newClientData) override;

  // Parses and prepares one statement; the offsets are the line and column
  // of the text's first character in its script, so that messages name the
  // place in the script. Raises 11949 for syntax and semantic errors, and
  // the errors of preparation (opening a table, for instance).
  void PrepareStatement(std::string_view sqlText, int32_t sqlLineOffset = 1,
                        int32_t sqlColumnOffset = 1);
  bool Prepared() const { return FDataQuery != nullptr; }

  // Sets the parameters given (when paramCount is not 0), executes the
  // prepared statement (11950 when none is) and returns the result cursor,
  // open and before its first record, or null for a statement without a
  // result set. With generatePlan and a
  // planText the plan is returned there (empty without generatePlan).
  TDataCursor* ExecuteStatement(uint32_t paramCount = 0,
                                std::span<const TFieldDefinition> paramDefinitions = {},
                                const uint8_t* paramBuffer = nullptr, bool generatePlan = false,
                                std::string* planText = nullptr);
  void SetStatementParameters(uint32_t paramCount,
                              std::span<const TFieldDefinition> paramDefinitions,
                              const uint8_t* paramBuffer);

  // Raises 11950 "SQL execution error - <message>" naming the database.
  [[noreturn]] void ExecuteError(std::string_view message) const;

  // The result cursor of a prepared SELECT; null for every other kind.
  TDataCursor* ResultTable() const;
  // The prepared query; the statement must be prepared.
  TDataQuery& DataQuery() const { return *FDataQuery; }
  // The type checker of this statement, set up as its parser was: error
  // code 11949, the database's name, the context "SQL statement".
  TExpressionVerifier& Verifier() { return FExpressionVerifier; }

  // What the caller asks for a SELECT, set before preparation.
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;  // -1: no limit

  // After preparation.
  uint8_t StatementType() const { return FStatementType; }
  int32_t ParametersCount() const { return FParametersCount; }
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InplaceResult() const { return FInplaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  // INSERT, UPDATE, DELETE: the target table; the table statements: the
  // table acted on; otherwise empty.
  const std::string& TableName() const { return FTableName; }

  // After execution.
  int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }  // seconds

  // The plan, while one is being made (GeneratePlan) and after.
  bool GeneratePlan() const { return FGeneratePlan; }
  void AddPlanLine(std::string line) { FPlan.push_back(std::move(line)); }
  const std::vector<std::string>& Plan() const { return FPlan; }

  // Callbacks with their client data.
  void SetAbortProgressCallback(void* clientData, pAbortProgressCallback callback);
  void SetProgressCallback(void* clientData, pProgressCallback callback);
  void SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback);
  void SetDataLostCallback(void* clientData, pDataLostCallback callback);
  void SetLogCallback(void* clientData, pLogCallback callback);
  bool HasDataLostCallback() const { return static_cast<bool>(FDataLostCallback); }
  // Give the statement's progress, stepped-progress, data-lost and log
  // callbacks to a cursor that works for it.
  void ForwardCallbacks(TDataCursor& cursor);
  // Report through the callbacks; each does nothing when its callback is
  // not set.
  void DoAbortProgress(uint16_t percentDone, bool& abort);
  void DoProgress(uint16_t percentDone);
  void DoSteppedProgress(std::string_view step, uint16_t percentDone);
  void DoDataLost(TDataLossCause cause, std::string_view context, bool& continueWork,
                  bool& stopAsking);
  void DoLog(std::string_view message);

 private:
  explicit TQueryStatement(TDataDirectory& owner);
  // An engine error whose message quotes the password after ENCRYPTED
  // WITH is raised again with the password shown as '***'.
  [[noreturn]] void RaiseMasked(const std::exception_ptr& error) const;

  TDataDirectory& FDataDirectory;
  TExpressionVerifier FExpressionVerifier;
  std::unique_ptr<TDataQuery> FDataQuery;
  // The string literals after ENCRYPTED WITH in the prepared text.
  std::vector<std::string> FSecretLiterals;
  uint8_t FStatementType = 0;
  int32_t FParametersCount = 0;
  bool FIsLiveResult = false;
  bool FInplaceResult = false;
  bool FSelectAllColumns = false;
  std::string FTableName;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FGeneratePlan = false;
  std::vector<std::string> FPlan;
  TCallback<pAbortProgressCallback> FAbortProgressCallback;
  TCallback<pProgressCallback> FProgressCallback;
  TCallback<pSteppedProgressCallback> FSteppedProgressCallback;
  TCallback<pDataLostCallback> FDataLostCallback;
  TCallback<pLogCallback> FLogCallback;
};

}  // namespace cairn
