#include "tools/tool_session.h"

#include <unistd.h>

#include <cstdio>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"
#include "platform/secret_input.h"

namespace cairn::tool {
namespace {

constexpr int kTerminalAttempts = 3;

// Asks on the controlling terminal with echo off; false when there is no
// terminal or nothing was typed.
bool AskTerminal(std::string& password) {
  return AskTerminalSecret("Password: ", password) && !password.empty();
}

}  // namespace

TToolSession::TToolSession(std::string_view directory, TPasswordSource passwordSource)
    : FPasswordSource(passwordSource) {
  TDataEngine& engine = Engine();
  if (!engine.Initialized()) engine.Initialize(engine.FLockFileName);
  InstallDataTables();
  FSession = &engine.StartDataSession("cairn");
  FSession->SetPasswordCallback(this, &TToolSession::AskForPassword);
  FDirectory = &FSession->OpenDataDirectory(directory, directory, false, false);
}

TToolSession::~TToolSession() {
  try {
    Engine().CloseDataSession(FSession);
  } catch (const std::exception&) {
    // The process ends; what the session held goes with it.
  }
}

TDataCursor& TToolSession::OpenCursor(std::string_view tableName) {
  TDataCursor& cursor = TDataCursor::Create(*FDirectory);
  cursor.SetTableName(tableName);
  cursor.OpenCursor();
  return cursor;
}

TDataCursor& TToolSession::ExclusiveCursor(std::string_view tableName) {
  TDataCursor& cursor = TDataCursor::Create(*FDirectory);
  cursor.SetTableName(tableName);
  cursor.FExclusive = true;
  return cursor;
}

TTerminalProgress::TTerminalProgress(TDataCursor& cursor, std::string_view label) : FLabel(label) {
  if (isatty(STDERR_FILENO) == 0) return;
  cursor.SetProgressCallback(this, [](void* data, uint16_t percent) {
    // An operation that names its phases shows them instead.
    auto* progress = static_cast<TTerminalProgress*>(data);
    if (!progress->FPhased) progress->Show(progress->FLabel, percent);
    return true;
  });
  cursor.SetSteppedProgressCallback(this, [](void* data, std::string_view phase, uint16_t percent) {
    auto* progress = static_cast<TTerminalProgress*>(data);
    progress->FPhased = true;
    progress->Show(phase, percent);
    return true;
  });
}

TTerminalProgress::~TTerminalProgress() {
  if (FShown) std::fprintf(stderr, "\r\033[K");
}

void TTerminalProgress::PrintLine(std::string_view line) {
  if (FShown) {
    std::fprintf(stderr, "\r\033[K");
    FShown = false;
  }
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

void TTerminalProgress::Show(std::string_view phase, uint16_t percent) {
  FShown = true;
  std::fprintf(stderr, "\r\033[K%.*s %u%%", static_cast<int>(phase.size()), phase.data(),
               static_cast<unsigned>(percent));
  std::fflush(stderr);
}

void TToolSession::AddPasswordsFromInput() {
  std::string password;
  while (ReadSecretLine(STDIN_FILENO, password)) {
    if (!password.empty()) FSession->AddPassword(password);
    WipeSecret(password);
  }
  WipeSecret(password);
}

bool TToolSession::ReadPassword(std::string& password) {
  ++FAttempts;
  if (FPasswordSource == TPasswordSource::StandardInput)
    return FAttempts == 1 && ReadSecretLine(STDIN_FILENO, password) && !password.empty();
  return FAttempts <= kTerminalAttempts && AskTerminal(password);
}

bool TToolSession::AskForPassword(void* clientData) {
  auto& tool = *static_cast<TToolSession*>(clientData);
  std::string password;
  const bool given = tool.ReadPassword(password);
  if (given) tool.FSession->AddPassword(password);
  WipeSecret(password);
  return given;
}

int RunReporting(const std::function<void()>& work) {
  try {
    work();
  } catch (const ECairnEngineError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "cairn: %s\n", e.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

bool ParseTableArguments(int argc, char** argv,
                         std::initializer_list<std::string_view> valueOptions,
                         TTableArguments& arguments, bool withFile,
                         std::initializer_list<std::string_view> flags) {
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    bool flag = false;
    for (std::string_view f : flags) flag = flag || f == argument;
    if (argument == "--password-stdin") {
      arguments.PasswordSource = TPasswordSource::StandardInput;
    } else if (flag) {
      arguments.Options[std::string(argument)] = "";
    } else if (argument.starts_with("--")) {
      bool known = false;
      for (std::string_view option : valueOptions) known = known || option == argument;
      if (!known || i + 1 >= argc) return false;
      arguments.Options[std::string(argument)] = argv[++i];
    } else if (positional == 0) {
      arguments.Directory = argument;
      ++positional;
    } else if (positional == 1) {
      arguments.Table = argument;
      ++positional;
    } else if (positional == 2 && withFile) {
      arguments.File = argument;
      ++positional;
    } else {
      return false;
    }
  }
  return positional == (withFile ? 3 : 2);
}

}  // namespace cairn::tool
