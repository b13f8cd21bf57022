// The query dataset: SQL text, one statement or a script of statements
// separated by ";", run against a database of a session (DatabaseName,
// SessionName) through the engine's TQueryStatement.
//
// SQL lines. Any change to them (Clear, Add, SetText, SetSQL with another
// text) closes and unprepares the query and splits off the first
// statement: its text (Text()) has "?" for each parameter marker (":" and
// a name, outside strings, names and comments), and, while ParamCheck is
// on, Params is rebuilt from the markers in order, same-named parameters
// keeping their old values. A ":" without a name is left as written.
//
// Prepare holds the database for dbfPrepared and prepares the current
// statement ("No SQL statement available" without one); UnPrepare frees
// the statement and lets the database go. Releasing the query's last hold
// on its database unprepares it, so a statement never outlives that hold.
//
// Running (ExecSQL on a closed query, or Open). The statements run in
// order, each prepared, given its parameters (OnGetParams first, then the
// master's same-named fields for those not bound), BeforeExecute, executed
// with the callbacks its kind reports to, AfterExecute. RowsAffected and
// ExecutionTime sum over the run. A run that started a transaction with a
// START TRANSACTION that succeeded, and has not ended it with a COMMIT or
// ROLLBACK that succeeded, rolls it back when a statement fails; it never
// touches a transaction the caller began. A failure with no OnQueryError
// handler is raised again, and the query is left closed and unprepared;
// the handler may answer aaContinue (go on with the next statement),
// aaRetry (run the same statement again) or aaAbort (roll back as above
// and end the run silently, raising EAbort). After a script the first
// statement is split off again, so the text can run once more.
//
// The last statement's result set becomes the dataset, with the whole
// behaviour of TCairnDataSet: ExecSQL of a SELECT opens the query on it;
// Open of a text whose last statement gives none fails with "Error
// creating table handle". Any other ExecSQL leaves the query closed and,
// unless it was prepared explicitly, unprepared.
//
// Used by one thread at a time, its session's.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/cairn_params.h"
#include "components/cairn_table.h"
#include "engine/core/engine.h"
#include "toolkit/data_source.h"

namespace cairn {

class TQueryStatement;

// The kind of the prepared statement.
enum TSQLStatementType {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropTable,
  stRenameTable,
  stCreateIndex,
  stDropIndex,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore
};

// Setting abort true stops the statement (which then fails).
using TAbortProgressEvent = std::function<void(TComponent& sender, int percentDone, bool& abort)>;
// The answer to a failed statement: the engine's TAbortAction.
using TAbortErrorEvent =
    std::function<void(TComponent& sender, const std::exception& e, TAbortAction& action)>;

// The SQL text as lines. Every change calls OnChange.
class TSQLLines {
 public:
  const std::vector<std::string>& Lines() const { return FLines; }
  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& operator[](int index) const { return FLines.at(static_cast<size_t>(index)); }
  void Clear();
  void Add(const std::string& line);
  // The lines joined, each ended by a line feed.
  std::string Text() const;
  // Lines split at line feeds, carriage returns and CR LF.
  void SetText(std::string_view text);
  void Assign(const std::vector<std::string>& lines);

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::vector<std::string> FLines;
};

class TCairnQuery : public TCairnDBDataSet {
 public:
  explicit TCairnQuery(TComponent* owner);
  ~TCairnQuery() override;

  // Unprepare the query; require it closed.
  void SetDatabaseName(const std::string& name);
  void SetSessionName(const std::string& name);

  // ---- The text ----
  TSQLLines& SQL() { return FSQL; }
  // Assigns the lines when their text differs from the current one.
  void SetSQL(const std::vector<std::string>& lines);
  // The current statement, markers written "?".
  const std::string& Text() const { return FText; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }

  // ---- Parameters ----
  TCairnParams& Params() { return FParams; }
  int ParamCount() const { return FParams.Count(); }
  TCairnParam& ParamByName(const std::string& name) const { return FParams.ParamByName(name); }
  TCairnParam* FindParam(const std::string& name) const { return FParams.FindParam(name); }
  // Replaces the parameters by copies of these.
  void SetParams(const TCairnParams& params) { FParams.Assign(params); }

  // ---- Preparing and running ----
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FStmtHandle != nullptr; }
  void SetPrepared(bool value) { value ? Prepare() : UnPrepare(); }
  // Runs the whole text; requires a closed query.
  void ExecSQL();
  int RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }

  // The plan of the last run, when GeneratePlan was on.
  const std::vector<std::string>& Plan() const { return FPlan; }
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool value) { FGeneratePlan = value; }

  // Of the prepared statement; stUnknown, empty and 0 when unprepared.
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  // The LOCALE the statement names; 0 when it names none.
  int32_t LocaleID() const;
  bool ResultIsLive() const;

  // Ask for an updatable result set of a SELECT; requires a closed query,
  // and unprepares it.
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value);
  // The most rows a SELECT gives; -1 for no limit. Requires a closed
  // query; a prepared one is prepared again.
  int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int32_t value);
  // Requires a closed query. A read-only result set sets it.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // ---- Master ----
  // The master whose fields give the values of parameters of the same
  // names; its record changes re-run an open query. "Circular data links
  // are not allowed" for a source leading back to this query.
  TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(TDataSource* source);
  TDataSource* GetDataSource() const override { return DataSource(); }
  // Closes and unprepares.
  void DatabaseClosing() override { UnPrepare(); }
  // For each parameter, the master field and the query field of its name,
  // when both exist.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // ---- The result ----
  // Writes the open result set into a table of the database named: the
  // query's own when empty, else a database of the query's session by that
  // name, else a directory path ("Memory": the in-memory database). An
  // existing table of that name is replaced.
  void SaveToTable(const std::string& newDatabaseName, const std::string& newTableName);

  // ---- Events ----
  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  TNotifyEvent OnGetParams;
  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  TDataCursor& OpenHandle() override;
  void CloseHandle() override;
  bool ReadOnlyDataSet() const override { return FReadOnly; }
  void InitFieldDefsClosed() override;
  // The open result.
  void WithTransferCursor(const std::function<void(TDataCursor&)>& work) override;

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TCairnQuery& query) : FQuery(query) {}

   protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;

   private:
    TCairnQuery& FQuery;
  };
  class TReports;

  // Where the text is read next, and where the current statement began.
  struct TTextPlace {
    size_t Offset = 0;
    int32_t Line = 1;
    int32_t Column = 1;
  };

  void SQLChanged();
  // Splits off the statement at FNext into FText; with rebuild the
  // parameters are made anew from its markers.
  void SplitOff(bool rebuild);
  void RestartText(bool rebuild);
  void ReleaseDBFlag(TDBFlag flag);
  void FreeStatement();
  // Frees the statement and lets go of the prepared reason.
  void DropStatement();
  void PrepareStatement();
  // Runs the whole text; the last statement's result cursor, or null.
  TDataCursor* RunText();
  // Runs the prepared statement once with the parameters and reports.
  TDataCursor* ExecuteStatement();
  void FillParams();
  void MasterChanged();

  TSQLLines FSQL;
  std::string FText;
  TTextPlace FNext;            // where the next statement begins
  TTextPlace FStatementStart;  // where the current one began
  TTextPlace FSaveNext;        // FNext before the current one was split off
  bool FMoreText = false;      // text follows the current statement
  TCairnParams FParams;
  bool FParamCheck = true;
  TQueryStatement* FStmtHandle = nullptr;
  std::vector<std::string> FPlan;
  bool FGeneratePlan = false;
  bool FRequestLive = false;
  int32_t FMaxRowCount = -1;
  bool FReadOnly = false;
  int FRowsAffected = 0;
  double FExecutionTime = 0;
  // ExecSQL produced the result cursor the open takes.
  TDataCursor* FExistingHandle = nullptr;
  TMasterLink FDataLink;
};

}  // namespace cairn
