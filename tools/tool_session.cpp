#include "tools/tool_session.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"

namespace cairn::tool {
namespace {

constexpr int kTerminalAttempts = 3;

// Wipes a password's bytes before the string lets go of them.
void Wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// Reads one line (without its line end) from a descriptor, byte by byte so
// that nothing after the line is consumed; false at the end of input with
// nothing read.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  // Room for any usual password at once, so that growing leaves no copies
  // of its first bytes behind.
  line.reserve(256);
  char c;
  ssize_t n;
  while ((n = read(fd, &c, 1)) == 1 && c != '\n') line.push_back(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return n == 1 || !line.empty();
}

// The terminal's settings while echo is off, so that a signal that ends the
// program gives the terminal its echo back.
int gTerminal = -1;
struct termios gSavedTerminal;

void RestoreTerminal(int signalNumber) {
  tcsetattr(gTerminal, TCSAFLUSH, &gSavedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Asks on the controlling terminal with echo off; false when there is no
// terminal or nothing was typed.
bool AskTerminal(std::string& password) {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  constexpr char kPrompt[] = "Password: ";
  struct termios settings;
  // Nothing is read unless the echo is off.
  if (tcgetattr(fd, &settings) != 0) {
    close(fd);
    return false;
  }
  gTerminal = fd;
  gSavedTerminal = settings;
  // The handlers of the program (the shell's Ctrl-C) come back afterwards.
  struct sigaction saved[std::size(kEndingSignals)];
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminal;
    sigemptyset(&restore.sa_mask);
    sigaction(kEndingSignals[i], &restore, &saved[i]);
  }
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // The echo goes off before the prompt shows: a password typed as soon as
  // the prompt is seen must not appear on the screen.
  bool answered = tcsetattr(fd, TCSAFLUSH, &settings) == 0 &&
                  write(fd, kPrompt, sizeof kPrompt - 1) >= 0 && ReadLine(fd, password);
  tcsetattr(fd, TCSAFLUSH, &gSavedTerminal);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &saved[i], nullptr);
  }
  gTerminal = -1;
  if (write(fd, "\n", 1) < 0) answered = false;
  close(fd);
  return answered && !password.empty();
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
  while (ReadLine(STDIN_FILENO, password)) {
    if (!password.empty()) FSession->AddPassword(password);
    Wipe(password);
  }
  Wipe(password);
}

bool TToolSession::ReadPassword(std::string& password) {
  ++FAttempts;
  if (FPasswordSource == TPasswordSource::StandardInput)
    return FAttempts == 1 && ReadLine(STDIN_FILENO, password) && !password.empty();
  return FAttempts <= kTerminalAttempts && AskTerminal(password);
}

bool TToolSession::AskForPassword(void* clientData) {
  auto& tool = *static_cast<TToolSession*>(clientData);
  std::string password;
  const bool given = tool.ReadPassword(password);
  if (given) tool.FSession->AddPassword(password);
  Wipe(password);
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
