// cairn repair: the table's repair (engine/cursor/table_repair.h), which
// copies the table's files to their backup names first. The table is held
// exclusively while it runs; each line of its log is printed, and the
// phases are shown on the terminal as they go.
#include <cstdio>
#include <string>

#include "engine/cursor/table_repair.h"
#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage(bool verifyOnly) {
  std::fprintf(stderr, "usage: cairn %s DIR TABLE [--password-stdin]\n",
               verifyOnly ? "verify" : "repair");
  return 2;
}

}  // namespace

int RunVerifyOrRepair(int argc, char** argv, bool verifyOnly) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {}, arguments)) return Usage(verifyOnly);
  bool sound = true;
  const int status = RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataCursor& cursor = tool.ExclusiveCursor(arguments.Table);
    TTerminalProgress progress(cursor, verifyOnly ? "Verifying" : "Repairing");
    cursor.SetLogCallback(&progress, [](void* data, std::string_view line) {
      static_cast<TTerminalProgress*>(data)->PrintLine(line);
      return true;
    });
    sound = RepairTable(cursor, verifyOnly, false, true, true, false, false);
  });
  return status != 0 ? status : (sound || !verifyOnly ? 0 : 1);
}

int RunRepair(int argc, char** argv) {
  return RunVerifyOrRepair(argc, argv, false);
}

}  // namespace cairn::tool
