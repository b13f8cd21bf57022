// Helpers for lock tests across processes.
//
// TLockPeer forks a child at construction; the child runs commands on
// request and answers with an integer. The commands are given before the
// fork, so the child has them; whatever they open, the child opens itself,
// with its own descriptors, as another process of the database would.
// Construct the peer before the parent opens anything of the database.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/lock_file_positions.h"
#include "engine/foundation/errors.h"

namespace cairn::test {

class TLockPeer {
 public:
  explicit TLockPeer(std::vector<std::function<int()>> commands)
      : FCommands(std::move(commands)) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) ADD_FAILURE() << "pipe failed";
    FPid = fork();
    if (FPid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      ChildLoop(toChild[0], toParent[1]);
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    FToChild = toChild[1];
    FFromChild = toParent[0];
  }

  ~TLockPeer() {
    const int stop = -1;
    if (write(FToChild, &stop, sizeof stop) != sizeof stop) ADD_FAILURE() << "peer gone";
    int status = 0;
    waitpid(FPid, &status, 0);
    close(FToChild);
    close(FFromChild);
  }

  TLockPeer(const TLockPeer&) = delete;
  TLockPeer& operator=(const TLockPeer&) = delete;

  // Runs command i in the child: its result, or minus the engine error code
  // it raised.
  int Run(int command) {
    if (write(FToChild, &command, sizeof command) != sizeof command) return -99999;
    int result = -99999;
    if (read(FFromChild, &result, sizeof result) != sizeof result) return -99999;
    return result;
  }

 private:
  void ChildLoop(int in, int out) {
    int command = 0;
    while (read(in, &command, sizeof command) == sizeof command && command >= 0) {
      int result = 0;
      try {
        result = FCommands.at(static_cast<size_t>(command))();
      } catch (const std::exception& e) {
        result = -static_cast<int>(ConvertExceptionToCode(e));
      }
      if (write(out, &result, sizeof result) != sizeof result) break;
    }
  }

  std::vector<std::function<int()>> FCommands;
  pid_t FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

// The lock some other open file description holds over a range of a file,
// as a fresh descriptor sees it (F_OFD_GETLK); Length 0 when there is none.
inline TLockRange LockHeldOver(const std::string& path, int64_t offset, int64_t length) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  struct flock query = {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = offset;
  query.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &query) != 0) ADD_FAILURE() << "F_OFD_GETLK failed";
  close(fd);
  if (query.l_type == F_UNLCK) return {};
  return {query.l_start, query.l_len};
}

inline TLockRange LockHeldOver(const std::string& path, const TLockRange& range) {
  return LockHeldOver(path, range.Offset, range.Length);
}

}  // namespace cairn::test
