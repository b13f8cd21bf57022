// The engine error a call raises, for tests that check how a call fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "engine/foundation/errors.h"

namespace cairn::test {

// The code of the engine error that call raises; 0 when it raises none.
template <class F>
uint16_t ErrorCodeOf(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const ECairnEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The engine error that call raises, for checks beyond its code. A call that
// raises none fails the test and gives an error of code 0.
template <class F>
ECairnEngineError ErrorRaisedBy(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const ECairnEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return ECairnEngineError(TErrorRecord{});
}

}  // namespace cairn::test
