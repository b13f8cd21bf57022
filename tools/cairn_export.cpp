// cairn export: the table's records as delimited text in a file (the
// cursor's export: a header line of field names, then a line per record in
// the order of the primary index; commas, dates yyyy-mm-dd). The file is
// written whole or not at all.
#include <cstdio>
#include <string>

#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn export DIR TABLE FILE [--password-stdin]\n");
  return 2;
}

}  // namespace

int RunExport(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {}, arguments, true)) return Usage();
  return RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataCursor& cursor = tool.OpenCursor(arguments.Table);
    int32_t written = 0;
    {
      const TTerminalProgress progress(cursor, "Exporting");
      written =
          cursor.ExportTable(arguments.File, TTextFormat{}, true, cursor.FieldDefinitions(), true);
    }
    std::printf("%d record(s) exported to '%s'\n", written, arguments.File.c_str());
  });
}

}  // namespace cairn::tool
