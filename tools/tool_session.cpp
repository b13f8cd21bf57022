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
                         TTableArguments& arguments) {
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--password-stdin") {
      arguments.PasswordSource = TPasswordSource::StandardInput;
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
    } else {
      return false;
    }
  }
  return positional == 2;
}

}  // namespace cairn::tool
