// Fuzz target: opening and scanning the sample table from a fuzzed
// index file (header, index definitions, pages,
// full-text parameters) beside its other files as they were written.
// An engine error is an expected outcome; anything else that escapes, a
// crash, a hang or a huge allocation is a fault.
#include <cstddef>
#include <cstdint>

#include "fuzz/table_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn::fuzz;
  TTableImage image = PlainSampleTable();
  image.Index.assign(data, data + size);
  ScanOrRefuse(image);
  return 0;
}
