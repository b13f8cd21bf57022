// cairn: the engine's command-line tool. It looks into a data directory
// without a program of one's own.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/core/engine_version.h"
#include "tools/cairn_commands.h"

namespace cairn::tool {
namespace {

// One row per command, in the order --help lists them.
const TCommand kCommands[] = {
    {"check", "DIR TABLE [--password-stdin]",
     "checks that a table's indexes, blob chains and free chains hold together, printing each "
     "problem (exit status 1 when there is one); changes nothing",
     RunCheck},
    {"dump", "DIR TABLE [--index NAME] [--password-stdin]",
     "writes the records of a table as CSV, in the order of an index (the primary by default)",
     RunDump},
    {"export", "DIR TABLE FILE [--password-stdin]",
     "writes a table's records to a file as comma-separated text with a header line of field "
     "names; the file is replaced only when complete",
     RunExport},
    {"import", "DIR TABLE FILE [--password-stdin]",
     "appends the records of a comma-separated text file whose first line names the fields",
     RunImport},
    {"info", "DIR TABLE [--password-stdin]",
     "shows a table's header facts, its fields and its indexes", RunInfo},
    {"optimize", "DIR TABLE [--index NAME] [--no-backup] [--password-stdin]",
     "rewrites a table without its deleted records, in the order of an index; the old files "
     "stay as backup files unless --no-backup",
     RunOptimize},
    {"parse", "[--filter [--table NAME]] [TEXT]",
     "shows how a statement, or with --filter a filter expression, is read (the text comes "
     "from standard input when not given)",
     RunParse},
    {"repair", "DIR TABLE [--password-stdin]",
     "copies a table's files to backup files, then checks and fixes the table, printing what it "
     "found and did",
     RunRepair},
    {"sql", "DIR [-c SCRIPT | -f FILE] [--mode table|csv|tsv] [--plan] [--password-stdin]",
     "runs the SQL statements of a script (from -c, a file, or standard input) one after "
     "another, printing each result and the rows affected; stops at the first failed statement, "
     "with its line and column on standard error and exit status 1",
     RunSql},
    {"verify", "DIR TABLE [--password-stdin]",
     "checks a table's headers, records, blobs and indexes, printing each problem (exit status "
     "1 when there is one); changes nothing",
     RunVerify},
};

int PrintHelp(FILE* out) {
  std::fprintf(out, "usage: cairn COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const TCommand& command : kCommands) {
    std::fprintf(out, "  %s %s\n      %s\n", command.Name, command.Usage, command.Summary);
  }
  std::fprintf(out, "  --help\n      this list\n  --version\n      the engine's version\n");
  return out == stdout ? 0 : 2;
}

}  // namespace
}  // namespace cairn::tool

int main(int argc, char** argv) {
  using namespace cairn::tool;
  if (argc < 2) return PrintHelp(stderr);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    return PrintHelp(stdout);
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("Cairn engine %s\n", cairn::EngineVersion());
    return 0;
  }
  for (const TCommand& command : kCommands) {
    if (std::strcmp(argv[1], command.Name) == 0) {
      return command.Run(argc - 2, argv + 2);
    }
  }
  std::fprintf(stderr, "cairn: unknown command '%s'\n", argv[1]);
  return PrintHelp(stderr);
}
