#include "engine/core/session.h"

#include <algorithm>

#include "engine/core/directory.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {

namespace {

const char kInMemoryDirectoryName[] = "Memory";

}  // namespace

TDataSession::TDataSession(TDataEngine& engine, std::string_view name)
    : FName(name), FDataEngine(engine), FPrivateDirectory(GetTempDirectory()) {}

TDataSession::~TDataSession() {
  // The open tables share the passwords' cipher contexts and may still write
  // enciphered units while they close: free the directories first.
  while (!FDataDirectoryList.empty()) FDataDirectoryList.pop_back();
  FPasswordList.clear();
  FPasswordStack.clear();
}

std::string TDataSession::PrivateDirectory() const {
  return FPrivateDirectory.empty() ? CurrentDirectory() : FPrivateDirectory;
}

void TDataSession::SetPrivateDirectory(std::string_view value) {
  FPrivateDirectory = WithTrailingDelimiter(Trim(value));
}

uint16_t TDataSession::ProgressPercent() const {
  return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress);
}

// Directories ---------------------------------------------------------------

TDataDirectory& TDataSession::OpenDataDirectory(std::string_view name, std::string_view path,
                                                bool keepSharedTablesOpen, bool compareNames) {
  std::string directory = WithTrailingDelimiter(Trim(path));
  if (directory.empty() && !SameName(name, kInMemoryDirectoryName)) directory = CurrentDirectory();
  for (const auto& existing : FDataDirectoryList) {
    // Paths compare exactly, as the file system and the file registry do:
    // two names that differ only in case are two directories here.
    if (existing->Directory() == directory && (!compareNames || SameName(existing->Name(), name))) {
      existing->IncUseCount();
      return *existing;
    }
  }
  auto created = std::make_unique<TDataDirectory>(*this, name, directory);
  created->IncUseCount();
  created->FKeepTablesOpen = keepSharedTablesOpen;
  FDataDirectoryList.push_back(std::move(created));
  return *FDataDirectoryList.back();
}

void TDataSession::CloseDataDirectory(const TDataDirectory* directory) {
  const auto it = std::find_if(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                               [&](const auto& d) { return d.get() == directory; });
  if (it == FDataDirectoryList.end() || (*it)->UseCount() == 0) return;
  (*it)->DecUseCount();
  if ((*it)->UseCount() > 0) return;
  // Freeing resets the directory's statements and cursors first.
  std::unique_ptr<TDataDirectory> closing = std::move(*it);
  FDataDirectoryList.erase(it);
}

// Passwords -----------------------------------------------------------------

namespace {

using TPasswordList = std::vector<std::unique_ptr<TDataPassword>>;

TPasswordList::iterator FindPassword(TPasswordList& list, std::string_view value) {
  return std::find_if(list.begin(), list.end(),
                      [&](const auto& p) { return p->ComparePassword(value); });
}

}  // namespace

void TDataSession::AddPassword(std::string_view value) {
  if (value.empty() || CheckForPassword(value)) return;
  const auto kept = FindPassword(FPasswordStack, value);
  if (kept != FPasswordStack.end()) {
    FPasswordList.push_back(std::move(*kept));
    FPasswordStack.erase(kept);
    return;
  }
  auto password = std::make_unique<TDataPassword>();
  password->Initialize(value);
  FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(std::string_view value) {
  const auto it = FindPassword(FPasswordList, value);
  if (it == FPasswordList.end()) return;
  FPasswordStack.push_back(std::move(*it));
  FPasswordList.erase(it);
}

void TDataSession::DeleteAllPasswords() {
  for (auto& password : FPasswordList) FPasswordStack.push_back(std::move(password));
  FPasswordList.clear();
}

bool TDataSession::CheckForPassword(std::string_view value) const {
  return GetDataPassword(value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(std::string_view value) const {
  for (const auto& password : FPasswordList)
    if (password->ComparePassword(value)) return password.get();
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordForDigest(const TMD5Digest& storedDigest) const {
  for (const auto& password : FPasswordList)
    if (password->CompareDigest(storedDigest)) return password.get();
  return nullptr;
}

// Callbacks -----------------------------------------------------------------

void TDataSession::SetPasswordCallback(void* clientData, pPasswordCallback callback) {
  FPasswordCallback = {clientData, callback};
}

bool TDataSession::AskForPassword() {
  return FPasswordCallback && FPasswordCallback.Function(FPasswordCallback.ClientData);
}

void TDataSession::SavePasswordCallbackData() { FSavedPasswordCallback = FPasswordCallback; }

void TDataSession::RestorePasswordCallbackData() {
  FPasswordCallback = FSavedPasswordCallback;
  FSavedPasswordCallback = {};
}

bool TDataSession::EnterInsideEngine() {
  if (FInsideEngine) return true;
  SavePasswordCallbackData();
  FInsideEngine = true;
  return false;
}

void TDataSession::LeaveInsideEngine(bool wasInside) {
  if (wasInside) return;
  FInsideEngine = false;
  RestorePasswordCallbackData();
}

void TDataSession::SetProcedureProgressCallback(void* clientData,
                                                pProcedureProgressCallback callback) {
  FProcedureProgressCallback = {clientData, callback};
}

void TDataSession::DoProcedureProgress(std::string_view status, uint16_t percentDone,
                                       bool& abort) {
  if (FProcedureProgressCallback)
    FProcedureProgressCallback.Function(FProcedureProgressCallback.ClientData, status,
                                        percentDone, abort);
}

void TDataSession::CheckCallbacks(void* newClientData) {
  auto& password = FInsideEngine ? FSavedPasswordCallback : FPasswordCallback;
  if (password) password.ClientData = newClientData;
  if (FProcedureProgressCallback) FProcedureProgressCallback.ClientData = newClientData;
  for (const auto& directory : FDataDirectoryList) directory->CheckCallbacks(newClientData);
}

}  // namespace cairn
