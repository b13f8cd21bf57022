// cairn check: the structural check of a table (engine/table/table_check.h).
// The table's files are opened for reading only, so the check changes
// nothing on disk; it runs under the table's read lock beside other users.
#include <cstdio>
#include <string>

#include "engine/table/table_check.h"
#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn check DIR TABLE [--password-stdin]\n");
  return 2;
}

}  // namespace

int RunCheck(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {}, arguments)) return Usage();
  int problems = 0;
  const int status = RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataDirectory& dir = tool.Directory();
    TDataTable& table = AsDataTable(
        dir.OpenDataTable(arguments.Table, "", false, false, false, false, false, true, true));
    CheckTableStructure(table, [&](const std::string& line) {
      std::printf("%s\n", line.c_str());
      ++problems;
    });
    dir.CloseDataTable(table, false, false, false, false);
    if (problems == 0)
      std::printf("The table '%s' has no problems\n", arguments.Table.c_str());
    else
      std::printf("The table '%s' has %d problem(s)\n", arguments.Table.c_str(), problems);
  });
  return status != 0 ? status : (problems == 0 ? 0 : 1);
}

}  // namespace cairn::tool
