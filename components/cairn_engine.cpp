#include "components/cairn_engine.h"

#include <algorithm>

#include "components/cairn_session.h"
#include "engine/table/data_table.h"
#include "platform/text.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"
#include "toolkit/process_units.h"

namespace cairn {
namespace {

const char kEngineActive[] = "Cannot perform this operation when the engine is active";

// Made by the first engine component, freed with the last.
TCairnEngineInstance* gInstance = nullptr;
// The components unit's engine and session.
TCairnEngine* gDefaultEngine = nullptr;
TCairnSession* gDefaultSession = nullptr;

}  // namespace

// --- The instance.

TCairnEngineInstance* TCairnEngineInstance::Current() {
  return gInstance;
}

TCairnEngineInstance& TCairnEngineInstance::Get() {
  if (gInstance == nullptr) DatabaseError("The engine instance does not exist");
  return *gInstance;
}

TCairnEngineInstance::TCairnEngineInstance() : FHandle(Engine()) {
  InstallCallbacks(true);
}

TCairnEngineInstance::~TCairnEngineInstance() {
  try {
    SetActive(false);
  } catch (...) {
    HandleException();
  }
  // Every session still registered goes with the instance; each leaves
  // the list as it is freed.
  while (!FSessions.empty()) delete FSessions.back();
  InstallCallbacks(false);
}

void TCairnEngineInstance::InstallCallbacks(bool install) {
  void* self = install ? this : nullptr;
  FHandle.SetTriggerCallback(self, install ? &TriggerCallback : nullptr);
  FHandle.SetErrorCallback(self, install ? &ErrorCallback : nullptr);
  FHandle.SetGetFunctionsCallback(self, install ? &GetFunctionsCallback : nullptr);
  FHandle.SetFunctionCallback(self, install ? &FunctionCallback : nullptr);
  InstallHooks(install);
}

bool TCairnEngineInstance::Active() {
  TSectionGuard guard(FSection);
  return FActive;
}

void TCairnEngineInstance::CheckInactive() {
  if (Active()) DatabaseError(kEngineActive);
}

void TCairnEngineInstance::SetActive(bool active) {
  TSectionGuard guard(FSection);
  if (active == FActive) return;
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TCairnEngineInstance::Activate() {
  if (FEvents.OnStartup) FEvents.OnStartup(Sender());
  ApplySettings();
  InstallDataTables();
  FHandle.Initialize(FSettings.LockFileName);
  FActive = true;
}

void TCairnEngineInstance::Deactivate() {
  std::vector<TCairnSession*> sessions;
  {
    TSectionGuard guard(FSessionSection);
    sessions = FSessions;
  }
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
  FHandle.Reset();
  FActive = false;
  if (FEvents.OnShutdown) FEvents.OnShutdown(Sender());
}

void TCairnEngineInstance::ApplySettings() {
  const TCairnEngineSettings& s = FSettings;
  TDataEngine& e = FHandle;
  e.FIsServer = s.EngineType == etServer;
  e.SetSignature(s.EngineSignature);
  e.FLargeFileSupport = s.LargeFileSupport;
  e.FMaxDataBufferSize = s.MaxTableDataBufferSize;
  e.FMaxDataBufferCount = s.MaxTableDataBufferCount;
  e.FMaxIndexBufferSize = s.MaxTableIndexBufferSize;
  e.FMaxIndexBufferCount = s.MaxTableIndexBufferCount;
  e.FMaxBlobBufferSize = s.MaxTableBlobBufferSize;
  e.FMaxBlobBufferCount = s.MaxTableBlobBufferCount;
  e.FDataExtension = s.TableDataExtension;
  e.FIndexExtension = s.TableIndexExtension;
  e.FBlobExtension = s.TableBlobExtension;
  e.FDataBackupExtension = s.TableDataBackupExtension;
  e.FIndexBackupExtension = s.TableIndexBackupExtension;
  e.FBlobBackupExtension = s.TableBlobBackupExtension;
  e.FDataUpgradeExtension = s.TableDataUpgradeExtension;
  e.FIndexUpgradeExtension = s.TableIndexUpgradeExtension;
  e.FBlobUpgradeExtension = s.TableBlobUpgradeExtension;
  e.FDataTempExtension = s.TableDataTempExtension;
  e.FIndexTempExtension = s.TableIndexTempExtension;
  e.FBlobTempExtension = s.TableBlobTempExtension;
  e.FTempTablesInDataDirectory = s.CreateTempTablesInDatabase;
  e.FFilterIndexThreshhold = s.TableFilterIndexThreshhold;
  e.FReadLockWaitTime = s.TableReadLockWaitTime;
  e.FWriteLockWaitTime = s.TableWriteLockWaitTime;
  e.FTransLockWaitTime = s.TableTransLockWaitTime;
  e.FReadLockRetries = s.TableReadLockRetryCount;
  e.FWriteLockRetries = s.TableWriteLockRetryCount;
  e.FTransLockRetries = s.TableTransLockRetryCount;
  e.FMaxReadLockCount = s.TableMaxReadLockCount;
}

// --- Sessions.

void TCairnEngineInstance::AddSession(TCairnSession* session) {
  TSectionGuard guard(FSessionSection);
  FSessions.push_back(session);
}

void TCairnEngineInstance::RemoveSession(TCairnSession* session) {
  TSectionGuard guard(FSessionSection);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
  if (session == gDefaultSession) gDefaultSession = nullptr;
}

TCairnSession* TCairnEngineInstance::DefaultSession() {
  TSectionGuard guard(FSessionSection);
  for (TCairnSession* session : FSessions) {
    if (session->IsDefault()) return session;
  }
  return nullptr;
}

TCairnSession* TCairnEngineInstance::FindSession(std::string_view sessionName) {
  if (Trim(sessionName).empty()) return DefaultSession();
  TSectionGuard guard(FSessionSection);
  for (TCairnSession* session : FSessions) {
    if (SameName(session->SessionName(), sessionName)) return session;
  }
  return nullptr;
}

TCairnSession& TCairnEngineInstance::SessionByName(std::string_view sessionName) {
  TCairnSession* session = FindSession(sessionName);
  if (session == nullptr) DatabaseError("Session name '%s' is not valid", {sessionName});
  return *session;
}

TCairnSession* TCairnEngineInstance::SessionWithHandle(const TDataSession* handle) {
  TSectionGuard guard(FSessionSection);
  for (TCairnSession* session : FSessions) {
    if (session->HandleIfActive() == handle) return session;
  }
  return nullptr;
}

std::vector<std::string> TCairnEngineInstance::GetSessionNames() {
  TSectionGuard guard(FSessionSection);
  std::vector<std::string> names;
  for (TCairnSession* session : FSessions) names.push_back(session->SessionName());
  return names;
}

TCairnSession& TCairnEngineInstance::OpenSession(std::string_view sessionName) {
  TCairnSession* session = FindSession(sessionName);
  if (session == nullptr) {
    // Registered, and so freed with the instance.
    auto made = std::unique_ptr<TCairnSession>(TComponent::Create<TCairnSession>(nullptr));
    made->SetSessionName(std::string(Trim(sessionName)));
    session = made.release();
  }
  session->SetActive(true);
  return *session;
}

int TCairnEngineInstance::AllocateSessionNumber() {
  TSectionGuard guard(FSessionSection);
  auto it = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const int number = static_cast<int>(it - FSessionNumbers.begin());
  if (it == FSessionNumbers.end()) {
    FSessionNumbers.push_back(true);
  } else {
    *it = true;
  }
  return number;
}

void TCairnEngineInstance::ReleaseSessionNumber(int number) {
  TSectionGuard guard(FSessionSection);
  if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(number)] = false;
}

// --- The engine component.

// The instance an engine component joins, made by the first one.
TCairnEngineInstance& EnlistEngine() {
  if (gInstance == nullptr) gInstance = new TCairnEngineInstance();
  return *gInstance;
}

TCairnEngine::TCairnEngine(TComponent* owner) : TComponent(owner), FInstance(EnlistEngine()) {
  FInstance.FEngines.push_back(this);
}

TCairnEngine::~TCairnEngine() {
  auto& engines = FInstance.FEngines;
  engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
  if (this == gDefaultEngine) gDefaultEngine = nullptr;
  if (!engines.empty()) return;
  // The last engine component takes the instance with it. The events may
  // name this component as their sender until then.
  engines.push_back(this);
  delete gInstance;
  gInstance = nullptr;
}

void TCairnEngine::SetActive(bool active) {
  if (IsLoading()) {
    // A window that brings an engine component stops the shared engine
    // while it loads; Loaded applies the stored value.
    FStreamedActive = active;
    FInstance.SetActive(false);
    return;
  }
  FInstance.SetActive(active);
}

void TCairnEngine::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) FInstance.SetActive(true);
}

std::vector<std::string> TCairnEngine::GetLocaleNames() const {
  std::vector<std::string> names;
  for (const auto& [name, id] : FInstance.Handle().GetLocaleNames()) names.push_back(name);
  return names;
}

void TCairnEngine::SetMaxTableDataBufferSize(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableDataBufferSize, std::max<int32_t>(value, 8192));
}
void TCairnEngine::SetMaxTableDataBufferCount(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableDataBufferCount, std::max<int32_t>(value, 16));
}
void TCairnEngine::SetMaxTableIndexBufferSize(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableIndexBufferSize, std::max<int32_t>(value, 32768));
}
void TCairnEngine::SetMaxTableIndexBufferCount(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableIndexBufferCount, std::max<int32_t>(value, 8));
}
void TCairnEngine::SetMaxTableBlobBufferSize(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableBlobBufferSize, std::max<int32_t>(value, 8192));
}
void TCairnEngine::SetMaxTableBlobBufferCount(int32_t value) {
  Change(&TCairnEngineSettings::MaxTableBlobBufferCount, std::max<int32_t>(value, 32));
}

void TCairnEngine::ChangeExtension(std::string TCairnEngineSettings::*member,
                                   const std::string& value) {
  Change(member, value.starts_with('.') ? value : "." + value);
}

void TCairnEngine::SetTableDataExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableDataExtension, value);
}
void TCairnEngine::SetTableIndexExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableIndexExtension, value);
}
void TCairnEngine::SetTableBlobExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableBlobExtension, value);
}
void TCairnEngine::SetTableDataBackupExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableDataBackupExtension, value);
}
void TCairnEngine::SetTableIndexBackupExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableIndexBackupExtension, value);
}
void TCairnEngine::SetTableBlobBackupExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableBlobBackupExtension, value);
}
void TCairnEngine::SetTableDataUpgradeExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableDataUpgradeExtension, value);
}
void TCairnEngine::SetTableIndexUpgradeExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableIndexUpgradeExtension, value);
}
void TCairnEngine::SetTableBlobUpgradeExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableBlobUpgradeExtension, value);
}
void TCairnEngine::SetTableDataTempExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableDataTempExtension, value);
}
void TCairnEngine::SetTableIndexTempExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableIndexTempExtension, value);
}
void TCairnEngine::SetTableBlobTempExtension(const std::string& value) {
  ChangeExtension(&TCairnEngineSettings::TableBlobTempExtension, value);
}

void TCairnEngine::SetTableFilterIndexThreshhold(uint8_t value) {
  if (value > 100) return;
  Change(&TCairnEngineSettings::TableFilterIndexThreshhold, value);
}

void TCairnEngine::SetTableMaxReadLockCount(uint16_t value) {
  if (value == 0) return;
  Change(&TCairnEngineSettings::TableMaxReadLockCount, value);
}

// --- The components unit.

void RegisterComponentsUnit() {
  RegisterProcessUnit({"components",
                       [] {
                         gDefaultEngine = TComponent::Create<TCairnEngine>(nullptr);
                         gDefaultSession = TComponent::Create<TCairnSession>(nullptr);
                         gDefaultSession->SetSessionName("Default");
                       },
                       [] {
                         // The instance frees the sessions, the default one
                         // among them.
                         gDefaultSession = nullptr;
                         delete gDefaultEngine;
                       }});
}

TCairnEngine* DefaultEngine() {
  return gDefaultEngine;
}

TCairnSession* DefaultSession() {
  return gDefaultSession;
}

}  // namespace cairn
