// Runs the built `cairn` tool on a pseudo-terminal opened by the test, as a
// user at a terminal runs it: what is sent is typed, what the tool writes
// (the terminal's echo included) is read back with its CR LF line ends
// made LF.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace cairn::test {

class TPtySession {
 public:
  // Starts `cairn arguments...` with HOME set to home (its data directory
  // under it) on an 80-column terminal.
  TPtySession(const std::vector<std::string>& arguments, const std::string& home) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    FChild = forkpty(&FTerminal, nullptr, nullptr, &size);
    if (FChild < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    if (FChild == 0) {
      setenv("HOME", home.c_str(), 1);
      unsetenv("XDG_DATA_HOME");
      setenv("TERM", "dumb", 1);
      std::vector<std::string> all{CAIRN_TOOL_PATH};
      all.insert(all.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(CAIRN_TOOL_PATH, argv.data());
      _exit(127);
    }
  }
  ~TPtySession() {
    if (FChild > 0) {
      kill(FChild, SIGKILL);
      waitpid(FChild, nullptr, 0);
    }
    close(FTerminal);
  }
  TPtySession(const TPtySession&) = delete;
  TPtySession& operator=(const TPtySession&) = delete;

  void Send(const std::string& keys) {
    if (write(FTerminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("cannot type on the pseudo-terminal");
    }
  }

  // Reads until the output since the last call holds `text`; that output,
  // up to and including the text. Throws when it does not come in time.
  std::string Expect(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t found;
    while ((found = FPending.find(text)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) {
        throw std::runtime_error("waited in vain for \"" + text + "\"; got:\n" + FPending);
      }
    }
    std::string got = FPending.substr(0, found + text.size());
    FPending.erase(0, found + text.size());
    return got;
  }

  // Waits for the tool to end; its exit status, -1 when it did not exit
  // (killed when it has not ended in time).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadSome()) {
      if (std::chrono::steady_clock::now() > deadline) kill(FChild, SIGKILL);
    }
    int status = 0;
    waitpid(FChild, &status, 0);
    FChild = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // False at the end of the output (the tool closed the terminal).
  bool ReadSome() {
    struct pollfd p {
      FTerminal, POLLIN, 0
    };
    if (poll(&p, 1, 1000) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(FTerminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\r') FPending += buffer[i];
    }
    return true;
  }

  int FTerminal = -1;
  pid_t FChild = -1;
  std::string FPending;
};

}  // namespace cairn::test
