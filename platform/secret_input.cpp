#include "platform/secret_input.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>

namespace cairn {
namespace {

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

}  // namespace

bool ReadSecretLine(int fd, std::string& line) {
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

bool AskTerminalSecret(const char* prompt, std::string& secret) {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct termios settings;
  // Nothing is read unless the echo is off.
  if (tcgetattr(fd, &settings) != 0) {
    close(fd);
    return false;
  }
  gTerminal = fd;
  gSavedTerminal = settings;
  // The program's own handlers (an interactive shell's Ctrl-C) come back
  // afterwards.
  struct sigaction saved[std::size(kEndingSignals)];
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminal;
    sigemptyset(&restore.sa_mask);
    sigaction(kEndingSignals[i], &restore, &saved[i]);
  }
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // The echo goes off before the prompt shows: a secret typed as soon as
  // the prompt is seen must not appear on the screen.
  bool answered = tcsetattr(fd, TCSAFLUSH, &settings) == 0 &&
                  write(fd, prompt, strlen(prompt)) >= 0 && ReadSecretLine(fd, secret);
  tcsetattr(fd, TCSAFLUSH, &gSavedTerminal);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &saved[i], nullptr);
  }
  gTerminal = -1;
  if (write(fd, "\n", 1) < 0) answered = false;
  close(fd);
  return answered;
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

void WipeSecret(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace cairn
