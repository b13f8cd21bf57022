// The commands of the `cairn` tool. Each command lives in its own source
// file (cairn_<command>.cpp) and is listed once in the table of cairn.cpp.
// A command gets the arguments after its name and returns the exit status;
// it reports failures on stderr with the engine's message. The password of
// an encrypted table is read with --password-stdin from one line of standard
// input, or else asked on the terminal (tool_session.h).
#pragma once

namespace cairn::tool {

struct TCommand {
  const char* Name;
  const char* Usage;    // the arguments, as shown by --help
  const char* Summary;  // one line
  int (*Run)(int argc, char** argv);
};

int RunCheck(int argc, char** argv);
int RunDump(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunImport(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunOptimize(int argc, char** argv);
int RunParse(int argc, char** argv);
int RunRepair(int argc, char** argv);
int RunSql(int argc, char** argv);
int RunVerify(int argc, char** argv);
// What cairn verify and cairn repair share (cairn_repair.cpp).
int RunVerifyOrRepair(int argc, char** argv, bool verifyOnly);

}  // namespace cairn::tool
