// Runs the built `cairn` tool as a child process: arguments, standard input
// given, standard output and error and the exit status taken back. The
// child runs in a session of its own, without a controlling terminal, so
// that nothing it does can wait for a user.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace cairn::test {

struct TToolResult {
  int Status = -1;  // the exit status; -1 when the tool did not exit normally
  std::string Out;
  std::string Err;
};

inline TToolResult RunTool(const std::vector<std::string>& arguments,
                           const std::string& input = {}) {
  TTempDir io;
  WriteFileBytes(io.File("in"), input);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, io.File("in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, io.File("out").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&files, 2, io.File("err").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> all{CAIRN_TOOL_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, CAIRN_TOOL_PATH, &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " CAIRN_TOOL_PATH);
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("lost the tool's process");
  TToolResult result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadFileBytes(io.File("out"));
  result.Err = ReadFileBytes(io.File("err"));
  return result;
}

}  // namespace cairn::test
