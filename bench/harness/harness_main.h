// The command line shared by the harness programs, one per engine.
//
//   PROGRAM --list
//       prints one line per configuration the program offers:
//       config <TAB> name <TAB> engine <TAB> encrypted (0/1) <TAB> description
//   PROGRAM --config NAME --rows N --dir DIR [--sync normal|full]
//           [--access shared|exclusive] [--cache-bytes BYTES] [--batch N]
//       runs the workload (workload.h) once in DIR, which must be absent or
//       empty, and prints the configuration line, then one line per
//       operation as it completes:
//       result <TAB> config <TAB> engine <TAB> encrypted <TAB> sync <TAB>
//       access <TAB> cache bytes <TAB> batch <TAB> rows <TAB> operation
//       <TAB> units <TAB> seconds <TAB> checksum (hex, or "-" for a write)
//       Defaults: normal durability, shared access, 4 MiB of cache, batches
//       of 1,000 changes (each change kind in one transaction).
//
// Exit status: 0 when every read matched the model, 1 when the run failed
// (the reason on standard error), 2 for a wrong command line. The files
// stay in DIR for the caller to inspect or remove.
#pragma once

#include <vector>

#include "bench/harness/adapter.h"

namespace cairn::bench {

int HarnessMain(int argc, char** argv, const std::vector<TBenchConfiguration>& configurations);

}  // namespace cairn::bench
