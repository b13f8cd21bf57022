// cairn optimize: the table rewritten without its deleted slots, in the
// order of an index (engine/cursor/table_maintenance.h); the old files stay
// as the backup files unless --no-backup.
#include <cstdio>
#include <string>

#include "engine/cursor/table_maintenance.h"
#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cairn optimize DIR TABLE [--index NAME] [--no-backup] [--password-stdin]\n");
  return 2;
}

}  // namespace

int RunOptimize(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {"--index"}, arguments, false, {"--no-backup"}))
    return Usage();
  return RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataCursor& cursor = tool.ExclusiveCursor(arguments.Table);
    const auto index = arguments.Options.find("--index");
    const bool noBackup = arguments.Options.count("--no-backup") > 0;
    int32_t copied = 0;
    {
      const TTerminalProgress progress(cursor, "Optimizing");
      copied = OptimizeTable(cursor, index == arguments.Options.end() ? "" : index->second,
                             noBackup, true);
    }
    std::printf("%d record(s) copied into the optimized table '%s'\n", copied,
                arguments.Table.c_str());
  });
}

}  // namespace cairn::tool
