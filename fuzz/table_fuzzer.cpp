// Fuzz target: opening and scanning a table from fuzzed bytes of all three
// of its files (the input framing of SplitTableInput). An engine error is
// an expected outcome; anything else that escapes, a crash, a hang or a huge
// allocation is a fault.
#include <cstddef>
#include <cstdint>

#include "fuzz/table_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn::fuzz;
  ScanOrRefuse(SplitTableInput(data, size));
  return 0;
}
