// cairn verify: the table's verification (engine/cursor/table_repair.h),
// run as cairn repair runs a repair, without changing anything; exit status
// 1 when it found a problem.
#include "tools/cairn_commands.h"

namespace cairn::tool {

int RunVerify(int argc, char** argv) {
  return RunVerifyOrRepair(argc, argv, true);
}

}  // namespace cairn::tool
