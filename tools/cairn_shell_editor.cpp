#include "tools/cairn_shell_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/text.h"

namespace cairn::tool {
namespace {

constexpr int kHistorySize = 1000;

volatile sig_atomic_t gInterrupted = 0;
// Written by the handler, so that a Ctrl-C that comes just before the
// editor waits for a key still wakes it.
int gWake[2] = {-1, -1};

void Interrupt(int) {
  gInterrupted = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(gWake[1], &byte, 1);
}

// Waits for a byte of standard input; false when Ctrl-C came first.
bool WaitForKey() {
  struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
  while (gInterrupted == 0) {
    if (poll(waits, 2, -1) < 0 && errno != EINTR) return true;
    if ((waits[1].revents & POLLIN) != 0) {
      char drained[16];
      while (read(gWake[0], drained, sizeof drained) > 0) {
      }
    }
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return gInterrupted == 0;
  }
  return false;
}

// The editor's reading of one character: the bytes of one character in
// the user's encoding (a byte that starts none stands for itself); -1 with
// EINTR on Ctrl-C.
int ReadCharacter(EditLine*, wchar_t* character) {
  mbstate_t state{};
  char bytes[MB_LEN_MAX];
  size_t count = 0;
  while (true) {
    if (!WaitForKey()) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = read(STDIN_FILENO, &bytes[count], 1);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    ++count;
    const size_t decoded = mbrtowc(character, &bytes[count - 1], 1, &state);
    if (decoded == static_cast<size_t>(-2) && count < sizeof bytes) continue;
    if (decoded == static_cast<size_t>(-1) || decoded == static_cast<size_t>(-2)) {
      *character = static_cast<unsigned char>(bytes[0]);
    }
    return 1;
  }
}

// Makes each missing directory of the path, for the owner only.
void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

bool HoldsEncrypted(std::string_view entry) {
  constexpr std::string_view kWord = "ENCRYPTED";
  for (size_t i = 0; i + kWord.size() <= entry.size(); ++i) {
    if (SameText(entry.substr(i, kWord.size()), kWord)) return true;
  }
  return false;
}

}  // namespace

std::string TShellEditor::HistoryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/cairn/sql_history";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/share/cairn/sql_history";
  return {};
}

TShellEditor::TShellEditor() : FPath(HistoryPath()) {
  // Without SA_RESTART, Ctrl-C interrupts the editor's read, which gives
  // up the line.
  struct sigaction interrupt {};
  interrupt.sa_handler = Interrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &FSavedInterrupt);

  // Typed characters are read and shown in the user's own encoding.
  setlocale(LC_CTYPE, "");
  if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;

  FHistory = history_init();
  HistEvent event;
  history(FHistory, &event, H_SETSIZE, kHistorySize);
  history(FHistory, &event, H_SETUNIQUE, 1);
  if (!FPath.empty()) history(FHistory, &event, H_LOAD, FPath.c_str());

  FEditor = el_init("cairn", stdin, stdout, stderr);
  el_set(FEditor, EL_CLIENTDATA, this);
  el_set(FEditor, EL_PROMPT, &TShellEditor::Prompt);
  el_set(FEditor, EL_EDITOR, "emacs");
  el_set(FEditor, EL_HIST, history, FHistory);
  el_set(FEditor, EL_SIGNAL, 0);
  el_set(FEditor, EL_GETCFN, &ReadCharacter);
}

TShellEditor::~TShellEditor() {
  el_end(FEditor);
  history_end(FHistory);
  sigaction(SIGINT, &FSavedInterrupt, nullptr);
}

const char* TShellEditor::Prompt(editline* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return static_cast<TShellEditor*>(data)->FPrompt.c_str();
}

TShellEditor::TRead TShellEditor::ReadLine(std::string_view prompt, std::string& line) {
  FPrompt = prompt;
  // A Ctrl-C pressed while a statement ran cancels too: the terminal has
  // dropped what was typed ahead with it.
  int count = 0;
  const char* text = gInterrupted != 0 ? nullptr : el_gets(FEditor, &count);
  if (gInterrupted != 0 || (text == nullptr && count < 0 && errno == EINTR)) {
    gInterrupted = 0;
    el_reset(FEditor);
    std::fputs("^C\n", stdout);
    std::fflush(stdout);
    return TRead::Cancelled;
  }
  if (text == nullptr || count <= 0) return TRead::End;
  line.assign(text, static_cast<size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return TRead::Line;
}

void TShellEditor::Remember(std::string_view entry) {
  if (entry.empty() || HoldsEncrypted(entry)) return;
  HistEvent event;
  history(FHistory, &event, H_ENTER, std::string(entry).c_str());
  Save();
}

void TShellEditor::Save() {
  if (FPath.empty()) return;
  MakeDirectories(FPath);
  const int fd = open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // A file made earlier by someone else's umask is narrowed too.
  fchmod(fd, 0600);
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    return;
  }
  HistEvent event;
  history(FHistory, &event, H_SAVE_FP, file);
  std::fclose(file);
}

}  // namespace cairn::tool
