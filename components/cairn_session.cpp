#include "components/cairn_session.h"

#include <algorithm>

#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_table.h"
#include "platform/system.h"
#include "platform/text.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"

namespace cairn {

TCairnSession::TCairnSession(TComponent* owner)
    : TComponent(owner), FPrivateDir(GetTempDirectory()) {
  TCairnEngineInstance& instance = TCairnEngineInstance::Get();
  if (owner != nullptr) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TCairnSession*>(owner->Components(i));
      if (other != nullptr && other != this && other->FAutoSessionName)
        DatabaseError("This auto-session already exists");
    }
  }
  FDefault = instance.DefaultSession() == nullptr;
  instance.AddSession(this);
}

TCairnSession::~TCairnSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    HandleException();
  }
  TCairnEngineInstance* instance = TCairnEngineInstance::Current();
  if (FAutoSessionName && instance != nullptr) instance->ReleaseSessionNumber(FSessionNumber);
  // Temporary databases go with the session; the others fall back to the
  // default session.
  const std::vector<TCairnDatabase*> databases = FDatabases;
  for (TCairnDatabase* database : databases) {
    if (database->Temporary()) {
      delete database;
    } else {
      database->SessionFreed();
    }
  }
  if (instance != nullptr) instance->RemoveSession(this);
}

// --- Activation.

TDataSession& TCairnSession::Handle() {
  SetActive(true);
  return *FHandle;
}

void TCairnSession::AdoptHandle(TDataSession& handle) {
  FHandle = &handle;
  FAcquiredHandle = true;
}

void TCairnSession::SetActive(bool active) {
  if (IsLoading()) {
    FStreamedActive = active;
    return;
  }
  if (active == Active()) return;
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TCairnSession::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TCairnSession::Activate() {
  TCairnEngineInstance& instance = TCairnEngineInstance::Get();
  instance.SetActive(true);
  if (OnStartup) OnStartup(*this);
  if (Trim(FSessionName).empty()) DatabaseError("Session name is missing");
  if (!FDefault) {
    if (TCairnSession* defaultSession = instance.DefaultSession()) defaultSession->SetActive(true);
  }
  FHandle =
      &instance.Handle().StartDataSession(FSessionName + "_" + std::to_string(FSessionNumber));
  FAcquiredHandle = false;
  try {
    ApplySettings();
    FHandle->SetPasswordCallback(this, &PasswordCallback);
  } catch (...) {
    Deactivate();
    throw;
  }
}

void TCairnSession::ApplySettings() {
  FHandle->SetPrivateDirectory(FPrivateDir);
  FHandle->FStrictChangeDetection = FStrictChangeDetection;
  FHandle->FForceBufferFlush = FForceBufferFlush;
  FHandle->FLockRetries = FLockRetryCount;
  FHandle->FLockWait = FLockWaitTime;
  FHandle->FLockProtocol = FLockProtocol;
  FHandle->FProgress = FProgressSteps;
}

void TCairnSession::Deactivate() {
  const std::vector<TCairnDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->Temporary()) {
      delete *it;
    } else {
      (*it)->Close();
    }
  }
  TDataSession* handle = FHandle;
  FHandle = nullptr;
  if (!FAcquiredHandle) TCairnEngineInstance::Get().Handle().CloseDataSession(handle);
  FAcquiredHandle = false;
  if (OnShutdown) OnShutdown(*this);
}

void TCairnSession::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on an inactive session");
}

void TCairnSession::CheckNotActive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an active session");
}

// --- Names.

void TCairnSession::CheckUniqueName(const std::string& name) const {
  TCairnEngineInstance& instance = TCairnEngineInstance::Get();
  for (const std::string& other : instance.GetSessionNames()) {
    if (SameName(other, name) && !SameName(other, FSessionName))
      DatabaseError("Session name '%s' already exists", {name});
  }
}

void TCairnSession::SetSessionName(const std::string& name) {
  if (name == FSessionName) return;
  CheckNotActive();
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    DatabaseError("Cannot perform this operation on the active auto-session");
  CheckUniqueName(name);
  FSessionName = name;
  for (TCairnDatabase* database : FDatabases) database->FSessionName = name;
}

void TCairnSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  TCairnEngineInstance& instance = TCairnEngineInstance::Get();
  if (value) {
    CheckNotActive();
    if (TComponent* owner = Owner()) {
      for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TCairnSession*>(owner->Components(i));
        if (other != nullptr && other != this)
          DatabaseError("The active auto-session can be the only active session");
      }
    }
    FSessionNumber = instance.AllocateSessionNumber();
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    instance.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TCairnSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  if (TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) AdoptComponent(owner->Components(i));
  }
}

void TCairnSession::AdoptComponent(TComponent* component) {
  if (auto* database = dynamic_cast<TCairnDatabase*>(component)) {
    if (database->SessionName() != FSessionName) database->SetSessionName(FSessionName);
  } else if (auto* dataSet = dynamic_cast<TCairnDBDataSet*>(component)) {
    if (dataSet->SessionName() != FSessionName) dataSet->SetSessionName(FSessionName);
  }
}

void TCairnSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TCairnSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opInsert && FAutoSessionName && component != this &&
      component->Owner() == Owner())
    AdoptComponent(component);
}

// --- Settings.

void TCairnSession::SetPrivateDir(const std::string& value) {
  // No directory given means the private temporary one, never the shared
  // temporary directory or the current one.
  FPrivateDir = Trim(value).empty() ? GetTempDirectory() : value;
  if (FHandle != nullptr) FHandle->SetPrivateDirectory(FPrivateDir);
}

void TCairnSession::SetProgressSteps(uint16_t value) {
  if (value > 100) return;
  FProgressSteps = value;
  if (FHandle != nullptr) FHandle->FProgress = value;
}

void TCairnSession::SetForceBufferFlush(bool value) {
  FForceBufferFlush = value;
  if (FHandle != nullptr) FHandle->FForceBufferFlush = value;
}

void TCairnSession::SetStrictChangeDetection(bool value) {
  FStrictChangeDetection = value;
  if (FHandle != nullptr) FHandle->FStrictChangeDetection = value;
}

void TCairnSession::SetLockRetryCount(uint8_t value) {
  FLockRetryCount = value;
  if (FHandle != nullptr) FHandle->FLockRetries = value;
}

void TCairnSession::SetLockWaitTime(uint16_t value) {
  FLockWaitTime = value;
  if (FHandle != nullptr) FHandle->FLockWait = value;
}

void TCairnSession::SetLockProtocol(TLockProtocol value) {
  FLockProtocol = value;
  if (FHandle != nullptr) FHandle->FLockProtocol = value;
}

// --- Databases.

void TCairnSession::AddDatabase(TCairnDatabase* database) {
  FDatabases.push_back(database);
}

void TCairnSession::RemoveDatabase(TCairnDatabase* database) {
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
}

TCairnDatabase* TCairnSession::FindDatabase(std::string_view databaseName) const {
  for (TCairnDatabase* database : FDatabases) {
    if (SameName(database->DatabaseName(), databaseName)) return database;
  }
  return nullptr;
}

TCairnDatabase& TCairnSession::OpenDatabase(const std::string& databaseName) {
  SetActive(true);
  TCairnDatabase* database = FindDatabase(databaseName);
  if (database == nullptr) database = TCairnDatabase::CreateTemporary(*this, databaseName);
  try {
    database->Open();
  } catch (...) {
    // A temporary database that cannot connect serves nobody.
    if (database->Temporary() && database->RefCount() == 0) delete database;
    throw;
  }
  ++database->FRefCount;
  return *database;
}

void TCairnSession::CloseDatabase(TCairnDatabase* database) {
  if (database == nullptr) return;
  if (database->FRefCount > 0) --database->FRefCount;
  if (database->FRefCount > 0 || database->KeepConnection() || database->FDisconnecting) return;
  if (!database->Temporary()) {
    database->Close();
  } else if (!database->IsDestroying()) {
    delete database;
  }
}

std::vector<std::string> TCairnSession::GetDatabaseNames() const {
  std::vector<std::string> names;
  for (const TCairnDatabase* database : FDatabases) {
    if (!database->Temporary()) names.push_back(database->DatabaseName());
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

std::vector<std::string> TCairnSession::GetTableNames(const std::string& databaseName) {
  TCairnDatabase& database = OpenDatabase(databaseName);
  std::vector<std::string> names;
  try {
    names = database.Handle()->ListTableNames();
  } catch (...) {
    CloseDatabase(&database);
    throw;
  }
  CloseDatabase(&database);
  return names;
}

void TCairnSession::DropConnections() {
  const std::vector<TCairnDatabase*> databases = FDatabases;
  for (TCairnDatabase* database : databases) {
    if (database->Temporary() && database->RefCount() == 0) delete database;
  }
}

// --- Passwords.

void TCairnSession::AddPassword(const std::string& password) {
  CheckActive();
  FHandle->AddPassword(password);
}

void TCairnSession::RemovePassword(const std::string& password) {
  CheckActive();
  FHandle->DeletePassword(password);
}

void TCairnSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TCairnSession::GetPassword() {
  if (OnPassword) {
    bool goOn = false;
    OnPassword(*this, goOn);
    return goOn;
  }
  if (TCairnEngineInstance::Get().Settings().EngineType == etServer) return false;
  if (PasswordDialog().Assigned()) return PasswordDialog()(*this);
  return false;
}

bool TCairnSession::PasswordCallback(void* clientData) {
  return static_cast<TCairnSession*>(clientData)->GetPassword();
}

}  // namespace cairn
