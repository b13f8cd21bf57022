// Fuzz target: the filter expression parser. A filter error (10051) is an
// expected outcome; anything else that escapes, a crash, a hang or a stack
// overflow is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/expr/expression_parser.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    fuzz::CheckTree(ParseFilterExpression(text, "t").get());
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() != CAIRN_INVALIDFILTER) std::abort();
  }
  return 0;
}
