// The definitions of custom SQL functions, as the get-functions callback
// gives them to the engine when it starts (TDataEngine,
// engine_functions.cpp). Functions are numbered from 1 in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cairn {

// A parameter or result of a custom SQL function.
struct TFunctionParam {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

struct TFunctionDefinition {
  std::string Name;  // at most 128 characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint16_t ParamCount = 0;
  std::vector<TFunctionParam> ParamDefinitions;
};

constexpr uint16_t kMaxFunctionDefinitions = 1023;

}  // namespace cairn
