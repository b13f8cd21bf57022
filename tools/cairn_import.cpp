// cairn import: appends the records of a delimited text file, as cairn
// export writes it, to the table: the first line names the fields of the
// columns. A line that does not fit the table stops the import there with
// its line and column; the records before it stay.
#include <cstdio>
#include <string>

#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn import DIR TABLE FILE [--password-stdin]\n");
  return 2;
}

}  // namespace

int RunImport(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {}, arguments, true)) return Usage();
  return RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataCursor& cursor = tool.OpenCursor(arguments.Table);
    int32_t added = 0;
    {
      const TTerminalProgress progress(cursor, "Importing");
      added = cursor.ImportTable(arguments.File, TTextFormat{}, {}, true, true);
    }
    std::printf("%d record(s) imported into the table '%s'\n", added, arguments.Table.c_str());
  });
}

}  // namespace cairn::tool
