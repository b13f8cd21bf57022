// The engine's session list, and the record events that call out of a
// session.
#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/session.h"

namespace cairn {

TDataSession& TDataEngine::StartDataSession(std::string_view name) {
  auto session = std::make_unique<TDataSession>(*this, name);
  TSectionGuard guard(FDataSessionSection);
  FDataSessionList.push_back(session.get());
  return *session.release();
}

void TDataEngine::CloseDataSession(const TDataSession* session) {
  std::unique_ptr<TDataSession> closing;
  {
    TSectionGuard guard(FDataSessionSection);
    const auto it = std::find(FDataSessionList.begin(), FDataSessionList.end(), session);
    if (it == FDataSessionList.end()) return;
    closing.reset(*it);
    FDataSessionList.erase(it);
  }
}

void TDataEngine::FreeAllSessions() {
  TSectionGuard guard(FDataSessionSection);
  while (!FDataSessionList.empty()) {
    std::unique_ptr<TDataSession> closing(FDataSessionList.back());
    FDataSessionList.pop_back();
  }
}

void TDataEngine::CallOutOfSession(TDataSession* session, const std::function<void()>& call) {
  if (session == nullptr) {
    call();
    return;
  }
  TInsideEngineGuard guard(*session);
  call();
}

size_t TDataEngine::DataSessionCount() {
  TSectionGuard guard(FDataSessionSection);
  return FDataSessionList.size();
}

}  // namespace cairn
