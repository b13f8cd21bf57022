// What a parse raised: the code, the message item with its position, and the
// whole text of the exception. Code 0 when nothing was raised.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/foundation/errors.h"

namespace cairn::test {

struct TRaised {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  std::string What;
};

template <class F>
TRaised Raised(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const ECairnEngineError& e) {
    return {e.ErrorCode(), e.Items().Message, e.Items().Line, e.Items().Column, e.what()};
  }
  return {};
}

}  // namespace cairn::test
