#include "components/cairn_query.h"

#include "components/cairn_database.h"
#include "components/cairn_session.h"
#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_text.h"
#include "platform/text.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"
#include "toolkit/field.h"

namespace cairn {

// --- TSQLLines.

void TSQLLines::Clear() {
  FLines.clear();
  Changed();
}

void TSQLLines::Add(const std::string& line) {
  FLines.push_back(line);
  Changed();
}

std::string TSQLLines::Text() const {
  std::string text;
  for (const std::string& line : FLines) text.append(line).push_back('\n');
  return text;
}

void TSQLLines::SetText(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  Assign(lines);
}

void TSQLLines::Assign(const std::vector<std::string>& lines) {
  FLines = lines;
  Changed();
}

// --- The reports of one statement.

// Hands the statement's reports to the query's handlers of its kind for as
// long as it lives; only the handlers assigned are installed, so that the
// engine sends exactly what somebody listens to.
class TCairnQuery::TReports {
 public:
  TReports(TCairnQuery& query, TQueryStatement& statement) : FQuery(query), FStatement(statement) {}
  ~TReports() {
    FStatement.SetAbortProgressCallback(nullptr, nullptr);
    FStatement.SetProgressCallback(nullptr, nullptr);
    FStatement.SetSteppedProgressCallback(nullptr, nullptr);
    FStatement.SetLogCallback(nullptr, nullptr);
    FStatement.SetDataLostCallback(nullptr, nullptr);
  }
  TReports(const TReports&) = delete;
  TReports& operator=(const TReports&) = delete;

  void AbortProgress(const TAbortProgressEvent& event) {
    FAbortProgress = &event;
    if (event) FStatement.SetAbortProgressCallback(this, &CallAbortProgress);
  }
  void Progress(const TProgressEvent& event) {
    FProgress = &event;
    if (event) FStatement.SetProgressCallback(this, &CallProgress);
  }
  void Stepped(const TSteppedProgressEvent& progress, const TLogEvent& log) {
    FStepped = &progress;
    FLog = &log;
    if (progress) FStatement.SetSteppedProgressCallback(this, &CallStepped);
    if (log) FStatement.SetLogCallback(this, &CallLog);
  }
  void DataLost(const TDataLostEvent& event) {
    FDataLost = &event;
    if (event) FStatement.SetDataLostCallback(this, &CallDataLost);
  }

 private:
  static TReports& Of(void* data) { return *static_cast<TReports*>(data); }
  static bool CallAbortProgress(void* data, uint16_t percent, bool& abort) {
    (*Of(data).FAbortProgress)(Of(data).FQuery, percent, abort);
    return true;
  }
  static bool CallProgress(void* data, uint16_t percent) {
    (*Of(data).FProgress)(Of(data).FQuery, percent);
    return true;
  }
  static bool CallStepped(void* data, std::string_view step, uint16_t percent) {
    (*Of(data).FStepped)(Of(data).FQuery, std::string(step), percent);
    return true;
  }
  static bool CallLog(void* data, std::string_view message) {
    (*Of(data).FLog)(Of(data).FQuery, std::string(message));
    return true;
  }
  // The stop-asking flag is the engine's own; the handler decides only
  // whether the work goes on.
  static bool CallDataLost(void* data, uint8_t cause, std::string_view context, bool& goOn, bool&) {
    (*Of(data).FDataLost)(Of(data).FQuery, static_cast<TDataLossCause>(cause), std::string(context),
                          goOn);
    return true;
  }

  TCairnQuery& FQuery;
  TQueryStatement& FStatement;
  const TAbortProgressEvent* FAbortProgress = nullptr;
  const TProgressEvent* FProgress = nullptr;
  const TSteppedProgressEvent* FStepped = nullptr;
  const TLogEvent* FLog = nullptr;
  const TDataLostEvent* FDataLost = nullptr;
};

// --- The master link.

void TCairnQuery::TMasterLink::ActiveChanged() {
  if (Active()) FQuery.MasterChanged();
}

void TCairnQuery::TMasterLink::RecordChanged(TField* field) {
  if (field == nullptr) FQuery.MasterChanged();
}

// --- The text.

TCairnQuery::TCairnQuery(TComponent* owner) : TCairnDBDataSet(owner), FDataLink(*this) {
  FSQL.OnChange = [this] { SQLChanged(); };
}

TCairnQuery::~TCairnQuery() {
  CloseDestroying();
  // A prepared query still holds its database.
  try {
    DropStatement();
  } catch (...) {
    HandleException();
  }
}

void TCairnQuery::SetDatabaseName(const std::string& name) {
  if (name == DatabaseName()) return;
  CheckInactive();
  UnPrepare();
  TCairnDBDataSet::SetDatabaseName(name);
}

void TCairnQuery::SetSessionName(const std::string& name) {
  if (name == SessionName()) return;
  CheckInactive();
  UnPrepare();
  TCairnDBDataSet::SetSessionName(name);
}

void TCairnQuery::SetSQL(const std::vector<std::string>& lines) {
  TSQLLines other;
  other.Assign(lines);
  if (other.Text() != FSQL.Text()) FSQL.Assign(lines);
}

void TCairnQuery::SQLChanged() {
  FNext = FStatementStart = FSaveNext = TTextPlace();
  if (IsLoading()) {
    SplitOff(false);
    return;
  }
  Close();
  UnPrepare();
  SplitOff(FParamCheck);
  DataEvent(dePropertyChange);
}

void TCairnQuery::SplitOff(bool rebuild) {
  FSaveNext = FNext;
  const std::string text = FSQL.Text();
  TSplitStatement s = SplitStatement(text, {FNext.Offset, FNext.Line, FNext.Column}, true);
  FText = std::move(s.Text);
  FStatementStart = {s.Start.Offset, s.Start.Line, s.Start.Column};
  FNext = {s.Next.Offset, s.Next.Line, s.Next.Column};
  FMoreText = FNext.Offset < text.size();
  if (!rebuild) return;
  const TCairnParams old = FParams;
  FParams.Clear();
  for (const std::string& name : s.Markers) FParams.CreateParam(ftUnknown, name);
  FParams.AssignValues(old);
}

void TCairnQuery::RestartText(bool rebuild) {
  FNext = TTextPlace();
  SplitOff(rebuild);
}

// --- Preparing.

void TCairnQuery::ReleaseDBFlag(TDBFlag flag) {
  TDBFlags rest = DBFlags();
  rest.Exclude(flag);
  // The statement belongs to the database's directory: it goes before the
  // last hold on the database does.
  if (rest.Empty()) FreeStatement();
  SetDBFlag(flag, false);
}

void TCairnQuery::FreeStatement() {
  TQueryStatement* statement = FStmtHandle;
  FStmtHandle = nullptr;
  if (statement != nullptr) statement->Free();
}

void TCairnQuery::PrepareStatement() {
  if (FText.empty()) DatabaseError("No SQL statement available");
  TQueryStatement& statement = TQueryStatement::Create(*Database()->Handle());
  try {
    statement.FWantLiveResult = FRequestLive;
    statement.FMaxNumOfRows = FMaxRowCount;
    statement.PrepareStatement(FText, FStatementStart.Line, FStatementStart.Column);
  } catch (...) {
    statement.Free();
    throw;
  }
  FStmtHandle = &statement;
}

void TCairnQuery::Prepare() {
  // Also a statement a run left prepared stays so now.
  SetDBFlag(dbfPrepared, true);
  if (Prepared()) return;
  try {
    PrepareStatement();
  } catch (...) {
    ReleaseDBFlag(dbfPrepared);
    throw;
  }
}

void TCairnQuery::UnPrepare() {
  // The result set is the statement's.
  Close();
  DropStatement();
}

void TCairnQuery::DropStatement() {
  FreeStatement();
  if (DBFlags().Contains(dbfPrepared)) ReleaseDBFlag(dbfPrepared);
}

TSQLStatementType TCairnQuery::SQLStatementType() const {
  if (FStmtHandle == nullptr) return stUnknown;
  const uint8_t kind = FStmtHandle->StatementType();
  return kind >= qtSelect && kind <= qtRestore ? static_cast<TSQLStatementType>(kind) : stUnknown;
}

std::string TCairnQuery::TableName() const {
  return FStmtHandle != nullptr ? FStmtHandle->TableName() : std::string();
}

int32_t TCairnQuery::LocaleID() const {
  return FStmtHandle != nullptr ? FStmtHandle->DataQuery().FLocaleID : 0;
}

bool TCairnQuery::ResultIsLive() const {
  return FStmtHandle != nullptr && FStmtHandle->IsLiveResult();
}

void TCairnQuery::SetRequestLive(bool value) {
  if (value == FRequestLive) return;
  CheckInactive();
  // The wish is part of the preparation.
  UnPrepare();
  FRequestLive = value;
}

void TCairnQuery::SetMaxRowCount(int32_t value) {
  if (value == FMaxRowCount) return;
  CheckInactive();
  FMaxRowCount = value;
  // The limit is part of the preparation: a prepared statement is
  // prepared again with it.
  if (Prepared()) {
    FreeStatement();
    PrepareStatement();
  }
}

void TCairnQuery::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

// --- Running.

void TCairnQuery::FillParams() {
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr || !master->Active()) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    TCairnParam& param = FParams[i];
    if (param.Bound()) continue;
    if (const TField* field = master->FindField(param.Name())) {
      param.AssignFieldValue(*field, field->AsValue());
      // Taken from the master, not set by the user: the next master
      // record gives it again.
      param.SetBound(false);
    }
  }
}

TDataCursor* TCairnQuery::ExecuteStatement() {
  TQueryStatement& statement = *FStmtHandle;
  TReports reports(*this, statement);
  switch (statement.StatementType()) {
    case qtSelect:
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      reports.AbortProgress(OnQueryProgress);
      if (FParams.Count() > 0) {
        if (OnGetParams) OnGetParams(*this);
        FillParams();
      }
      break;
    case qtAlterTable:
      reports.Progress(OnAlterProgress);
      reports.DataLost(OnDataLost);
      break;
    case qtCreateIndex:
      reports.Progress(OnIndexProgress);
      reports.DataLost(OnDataLost);
      break;
    case qtOptimizeTable:
      reports.Progress(OnOptimizeProgress);
      break;
    case qtExportTable:
      reports.Progress(OnExportProgress);
      break;
    case qtImportTable:
      reports.Progress(OnImportProgress);
      break;
    case qtVerifyTable:
      reports.Stepped(OnVerifyProgress, OnVerifyLog);
      break;
    case qtRepairTable:
      reports.Stepped(OnRepairProgress, OnRepairLog);
      break;
    case qtUpgradeTable:
      reports.Stepped(OnUpgradeProgress, OnUpgradeLog);
      break;
    default:
      break;
  }
  if (BeforeExecute) BeforeExecute(*this);
  FPlan.clear();
  const TParamBlock block = BuildParamBlock(FParams);
  std::string plan;
  TDataCursor* result = statement.ExecuteStatement(
      static_cast<uint32_t>(FParams.Count()), block.Definitions,
      block.Buffer.empty() ? nullptr : block.Buffer.data(), FGeneratePlan, &plan);
  FRowsAffected += statement.RowsAffected();
  FExecutionTime += statement.ExecutionTime();
  TSQLLines lines;
  lines.SetText(plan);
  FPlan = lines.Lines();
  return result;
}

TDataCursor* TCairnQuery::RunText() {
  if (FText.empty()) DatabaseError("No SQL statement available");
  if (Prepared() && FMoreText) DropStatement();
  FRowsAffected = 0;
  FExecutionTime = 0;
  TDataCursor* result = nullptr;
  bool script = false;
  // This run started the transaction that is open: set only after a START
  // TRANSACTION succeeded and cleared only after a COMMIT or ROLLBACK did,
  // so that a failure never rolls back a transaction the caller began.
  bool startedTransaction = false;
  TDataDirectory& directory = *Database()->Handle();
  const auto endRun = [&] {
    if (startedTransaction && directory.InTransaction()) directory.RollbackTransaction();
    DropStatement();
    if (script) RestartText(FParamCheck);
  };
  while (true) {
    const bool more = FMoreText;
    script = script || more;
    result = nullptr;
    try {
      if (!Prepared()) PrepareStatement();
      result = ExecuteStatement();
      switch (FStmtHandle->StatementType()) {
        case qtStartTransaction:
          startedTransaction = true;
          break;
        case qtCommit:
        case qtRollback:
          startedTransaction = false;
          break;
        default:
          break;
      }
    } catch (const std::exception& e) {
      if (!OnQueryError) {
        endRun();
        throw;
      }
      TAbortAction action = aaAbort;
      OnQueryError(*this, e, action);
      if (action == aaAbort) {
        endRun();
        Abort();
      }
      if (action == aaRetry) {
        FreeStatement();
        FNext = FSaveNext;
        SplitOff(false);
        continue;
      }
    }
    if (AfterExecute) AfterExecute(*this);
    if (!more) break;
    FreeStatement();
    SplitOff(FParamCheck);
    if (FText.empty()) break;
  }
  if (result != nullptr && result->ReadOnly()) FReadOnly = true;
  if (script) RestartText(FParamCheck);
  return result;
}

void TCairnQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(dbfOpened, true);
  TDataCursor* result = nullptr;
  try {
    result = RunText();
  } catch (...) {
    ReleaseDBFlag(dbfOpened);
    throw;
  }
  if (result == nullptr) {
    ReleaseDBFlag(dbfOpened);
    return;
  }
  // The SELECT's result opens the query without running the text again.
  FExistingHandle = result;
  try {
    Open();
  } catch (...) {
    FExistingHandle = nullptr;
    throw;
  }
  FExistingHandle = nullptr;
}

TDataCursor& TCairnQuery::OpenHandle() {
  SetDBFlag(dbfOpened, true);
  TDataCursor* result = FExistingHandle;
  if (result == nullptr) result = RunText();
  if (result == nullptr) DatabaseError("Error creating table handle");
  return *result;
}

void TCairnQuery::CloseHandle() {
  // The cursor is the statement's and goes with it.
  FHandle = nullptr;
  if (DBFlags().Contains(dbfOpened)) ReleaseDBFlag(dbfOpened);
}

void TCairnQuery::InitFieldDefsClosed() {
  // Only a single SELECT has fields; it runs for them, and is let go
  // again unless the query was prepared already.
  SetDBFlag(dbfFieldList, true);
  const bool prepared = Prepared();
  try {
    if (!prepared) PrepareStatement();
    if (FStmtHandle->StatementType() == qtSelect && !FMoreText) {
      if (TDataCursor* result = ExecuteStatement()) AddFieldDefs(*result, false);
    }
  } catch (...) {
    if (!prepared) FreeStatement();
    ReleaseDBFlag(dbfFieldList);
    throw;
  }
  if (!prepared) FreeStatement();
  ReleaseDBFlag(dbfFieldList);
}

void TCairnQuery::WithTransferCursor(const std::function<void(TDataCursor&)>& work) {
  CheckActive();
  work(*FHandle);
}

// --- The master.

void TCairnQuery::SetDataSource(TDataSource* source) {
  for (TDataSource* link = source; link != nullptr;) {
    TDataSet* master = link->DataSet();
    if (master == this) DatabaseError("Circular data links are not allowed");
    link = master != nullptr ? master->GetDataSource() : nullptr;
  }
  FDataLink.SetDataSource(source);
}

void TCairnQuery::MasterChanged() {
  if (!Active()) return;
  TDataSet* master = DataSource()->DataSet();
  if (master != nullptr && master->State() == dsSetKey) return;
  Close();
  Open();
}

void TCairnQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                      std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    TField* masterField = master->FindField(FParams[i].Name());
    TField* detailField = FindField(FParams[i].Name());
    if (masterField != nullptr && detailField != nullptr) {
      masterFields.push_back(masterField);
      detailFields.push_back(detailField);
    }
  }
}

// --- The result.

void TCairnQuery::SaveToTable(const std::string& newDatabaseName, const std::string& newTableName) {
  CheckActive();
  CheckBrowseMode();
  // The result lives where the engine keeps results: the target is named
  // by the query's database, another database of its session, or a path.
  const auto place = [](const TDataDirectory& directory) {
    return directory.InMemory() ? std::string("Memory") : directory.Directory();
  };
  std::string target = newDatabaseName;
  if (target.empty()) {
    target = place(*Database()->Handle());
  } else if (const TCairnDatabase* named = DBSession().FindDatabase(target)) {
    target = named->Handle() != nullptr                ? place(*named->Handle())
             : IsMemoryDatabase(named->DatabaseName()) ? std::string("Memory")
                                                       : named->Directory();
  }
  const bool progress = static_cast<bool>(OnSaveProgress);
  struct TSaveReports {
    TCairnQuery& Query;
    static bool Call(void* data, uint16_t percent) {
      auto& query = static_cast<TSaveReports*>(data)->Query;
      query.OnSaveProgress(query, percent);
      return true;
    }
  } reports{*this};
  if (progress) FHandle->SetProgressCallback(&reports, &TSaveReports::Call);
  try {
    CopyTable(*FHandle, target, newTableName, false, progress);
  } catch (...) {
    FHandle->SetProgressCallback(nullptr, nullptr);
    throw;
  }
  FHandle->SetProgressCallback(nullptr, nullptr);
}

}  // namespace cairn
