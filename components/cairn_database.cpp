#include "components/cairn_database.h"

#include <algorithm>

#include "components/cairn_engine.h"
#include "components/cairn_query.h"
#include "components/cairn_session.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/table/database_backup.h"
#include "platform/path.h"
#include "platform/text.h"
#include "toolkit/dataset.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

std::string WithSlashes(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

// A name as the engine gets it: without blanks and leading or trailing "/".
std::string StrippedName(std::string_view name) {
  std::string_view s = Trim(name);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string NormalizeDirectory(std::string_view directory) {
  const std::string slashed = WithSlashes(directory);
  return std::string(WithoutTrailingDelimiter(Trim(slashed)));
}

bool IsMemoryDatabase(std::string_view databaseName) {
  return SameText(StrippedName(WithSlashes(databaseName)), "Memory");
}

bool IsDatabasePath(std::string_view databaseName) {
  return databaseName.find_first_of("/\\") != std::string_view::npos;
}

TCairnDatabase::TCairnDatabase(TComponent* owner) : TCustomConnection(owner) {
  FSession = dynamic_cast<TCairnSession*>(owner);
  if (FSession == nullptr) FSession = TCairnEngineInstance::Get().DefaultSession();
  if (FSession != nullptr) {
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
  }
}

TCairnDatabase::TCairnDatabase(TCairnSession& session, const std::string& name)
    : TCustomConnection(nullptr),
      FSession(&session),
      FSessionName(session.SessionName()),
      FDatabaseName(WithSlashes(name)),
      FKeepConnection(session.KeepConnections()),
      FTemporary(true) {
  if (IsDatabasePath(FDatabaseName) && !IsMemoryDatabase(FDatabaseName))
    FDirectory = NormalizeDirectory(FDatabaseName);
  session.AddDatabase(this);
}

TCairnDatabase* TCairnDatabase::CreateTemporary(TCairnSession& session, const std::string& name) {
  return new TCairnDatabase(session, name);
}

TCairnDatabase::~TCairnDatabase() {
  Destroying();
  try {
    SetConnected(false);
  } catch (...) {
    HandleException();
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

void TCairnDatabase::AdoptHandle(TDataDirectory& handle) {
  FHandle = &handle;
  FAcquiredHandle = true;
}

void TCairnDatabase::SessionFreed() {
  try {
    SetConnected(false);
  } catch (...) {
    HandleException();
  }
  TCairnSession* freed = FSession;
  FSession = nullptr;
  FSessionName.clear();
  TCairnEngineInstance* instance = TCairnEngineInstance::Current();
  TCairnSession* fallback = instance != nullptr ? instance->DefaultSession() : nullptr;
  if (fallback != nullptr && fallback != freed) {
    FSession = fallback;
    fallback->AddDatabase(this);
  }
}

// --- Properties.

void TCairnDatabase::CheckDisconnected() const {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database");
}

void TCairnDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
}

void TCairnDatabase::SetDatabaseName(const std::string& name) {
  const std::string value = WithSlashes(name);
  if (value == FDatabaseName) return;
  CheckDisconnected();
  if (!FTemporary && IsDatabasePath(value))
    DatabaseError("Database name '%s' is not valid", {value});
  if (!IsLoading()) ValidateName(value);
  FDatabaseName = value;
}

void TCairnDatabase::SetDirectory(const std::string& directory) {
  CheckDisconnected();
  FDirectory = IsLoading() ? WithSlashes(directory) : NormalizeDirectory(directory);
}

void TCairnDatabase::SetSessionName(const std::string& name) {
  CheckDisconnected();
  FSessionName = name;
  if (!IsLoading()) ResolveSession(false);
}

void TCairnDatabase::SetKeepConnection(bool value) {
  FKeepConnection = value;
  if (!value && FRefCount == 0) Close();
}

void TCairnDatabase::SetKeepTablesOpen(bool value) {
  CheckDisconnected();
  FKeepTablesOpen = value;
}

void TCairnDatabase::ValidateName(const std::string& name) {
  if (FSession == nullptr || name.empty()) return;
  TCairnDatabase* other = FSession->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (!other->Temporary() || other->RefCount() > 0)
    DatabaseError("Database name '%s' already exists", {name});
  delete other;
}

// --- Session.

void TCairnDatabase::ResolveSession(bool connect) {
  if (IsDestroying()) return;
  TCairnSession* session = TCairnEngineInstance::Get().FindSession(FSessionName);
  if (session == nullptr) {
    if (connect) DatabaseError("Session name '%s' is not valid", {FSessionName});
    return;
  }
  if (session != FSession) MoveToSession(session);
  try {
    ValidateName(FDatabaseName);
  } catch (...) {
    FDatabaseName.clear();
    throw;
  }
  if (connect) session->SetActive(true);
}

void TCairnDatabase::MoveToSession(TCairnSession* session) {
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = session;
  FSession->AddDatabase(this);
}

void TCairnDatabase::Loaded() {
  if (!StreamedConnected()) ResolveSession(false);
  TCustomConnection::Loaded();
}

void TCairnDatabase::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
}

// --- Connecting.

void TCairnDatabase::DoConnect() {
  if (Trim(FDatabaseName).empty() && !FTemporary) DatabaseError("Database name is missing");
  ResolveSession(true);
  TDataSession& session = FSession->Handle();
  const std::string name = StrippedName(FDatabaseName);
  const std::string directory = IsMemoryDatabase(FDatabaseName) ? std::string() : FDirectory;
  FHandle = &session.OpenDataDirectory(name, directory, FKeepTablesOpen, true);
  FAcquiredHandle = false;
}

void TCairnDatabase::DoDisconnect() {
  if (FHandle == nullptr || FDisconnecting) return;
  FDisconnecting = true;
  try {
    CloseDataSets();
  } catch (...) {
    FDisconnecting = false;
    throw;
  }
  FDisconnecting = false;
  TDataDirectory* handle = FHandle;
  FHandle = nullptr;
  FRefCount = 0;
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
  } else if (FSession != nullptr && FSession->HandleIfActive() != nullptr) {
    FSession->HandleIfActive()->CloseDataDirectory(handle);
  }
}

void TCairnDatabase::CloseDataSets() {
  while (DataSetCount() > 0) {
    TDataSet* dataSet = DataSets(DataSetCount() - 1);
    if (auto* own = dynamic_cast<TCairnDBDataSet*>(dataSet)) {
      own->DatabaseClosing();
    } else {
      dataSet->Close();
    }
    // A dataset that is closed lets go of the database; one that stays
    // registered all the same is let go here, so that the loop ends.
    if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == dataSet) UnRegisterClient(dataSet);
  }
}

// --- Transactions.

void TCairnDatabase::CheckTransaction(bool wanted) const {
  CheckConnected();
  if (wanted && !InTransaction())
    DatabaseError("Database '%s' has no active transaction", {FDatabaseName});
  if (!wanted && InTransaction())
    DatabaseError("Database '%s' already has an active transaction", {FDatabaseName});
}

void TCairnDatabase::StartTransaction(const std::vector<std::string>& tables) {
  CheckTransaction(false);
  if (OnStartTransaction) OnStartTransaction(*this);
  FHandle->StartTransaction(tables);
}

void TCairnDatabase::Commit(bool forceFlush) {
  CheckTransaction(true);
  FHandle->CommitTransaction(forceFlush, true);
  if (OnCommit) OnCommit(*this);
}

void TCairnDatabase::Rollback() {
  CheckTransaction(true);
  FHandle->RollbackTransaction();
  if (OnRollback) OnRollback(*this);
}

// --- Statements.

int TCairnDatabase::Execute(const std::string& sql, const TCairnParams* params,
                            TCairnQuery* query) {
  Open();
  std::unique_ptr<TCairnQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TCairnQuery>(nullptr);
    query = own.get();
  }
  query->Close();
  query->SetSessionName(SessionName());
  query->SetDatabaseName(DatabaseName());
  TSQLLines& lines = query->SQL();
  lines.SetText(sql);
  if (params != nullptr) query->SetParams(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

// --- Backup and restore.

namespace {

// Where the directory's reports go during one call.
struct TReportTarget {
  TComponent& Sender;
  const TSteppedProgressEvent& Progress;
  const TLogEvent& Log;
};

bool ReportSteppedProgress(void* clientData, std::string_view step, uint16_t percentDone) {
  auto& target = *static_cast<TReportTarget*>(clientData);
  target.Progress(target.Sender, std::string(step), percentDone);
  return true;
}

bool ReportLog(void* clientData, std::string_view message) {
  auto& target = *static_cast<TReportTarget*>(clientData);
  target.Log(target.Sender, std::string(message));
  return true;
}

// Takes the directory's callbacks away when the call ends.
class TReportScope {
 public:
  explicit TReportScope(TDataDirectory& directory) : FDirectory(directory) {}
  ~TReportScope() {
    FDirectory.SetSteppedProgressCallback(nullptr, nullptr);
    FDirectory.SetLogCallback(nullptr, nullptr);
  }
  TReportScope(const TReportScope&) = delete;
  TReportScope& operator=(const TReportScope&) = delete;

 private:
  TDataDirectory& FDirectory;
};

}  // namespace

template <class F>
bool TCairnDatabase::WithReports(const TSteppedProgressEvent& progress, const TLogEvent& log,
                                 F&& work) {
  CheckConnected();
  TDataDirectory& directory = *FHandle;
  TReportTarget target{*this, progress, log};
  const TReportScope scope(directory);
  if (progress) directory.SetSteppedProgressCallback(&target, &ReportSteppedProgress);
  if (log) directory.SetLogCallback(&target, &ReportLog);
  return std::forward<F>(work)(directory);
}

bool TCairnDatabase::Backup(const std::string& backupName, const std::string& backupDescription,
                            uint8_t compression, const std::vector<std::string>& backupTables) {
  return WithReports(OnBackupProgress, OnBackupLog, [&](TDataDirectory& directory) {
    return BackupDatabase(directory, backupName, backupDescription, compression, backupTables);
  });
}

bool TCairnDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                TDateTime& backupDateTime, std::vector<std::string>& backupTables) {
  CheckConnected();
  TBackupInfo info = ReadBackupInfo(backupName);
  backupDescription = std::move(info.Description);
  backupDateTime = TDateTime::FromTimestamp(info.DateTime);
  backupTables = std::move(info.Tables);
  return true;
}

bool TCairnDatabase::Restore(const std::string& backupName,
                             const std::vector<std::string>& backupTables) {
  return WithReports(OnRestoreProgress, OnRestoreLog, [&](TDataDirectory& directory) {
    return RestoreDatabase(directory, backupName, backupTables);
  });
}

}  // namespace cairn
