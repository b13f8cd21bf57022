// The engine's custom SQL functions.
#include <algorithm>

#include "engine/core/engine.h"
#include "platform/text.h"

namespace cairn {

void TDataEngine::LoadFunctionDefinitions() {
  FFunctionDefinitions.clear();
  if (!FGetFunctionsCallback) return;
  uint16_t count = 0;
  std::vector<TFunctionDefinition> definitions;
  FGetFunctionsCallback.Function(FGetFunctionsCallback.ClientData, count, definitions,
                                 kMaxFunctionDefinitions);
  count = std::min<uint16_t>(
      {count, kMaxFunctionDefinitions, static_cast<uint16_t>(definitions.size())});
  definitions.resize(count);
  FFunctionDefinitions = std::move(definitions);
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(uint16_t functionIndex) const {
  if (functionIndex == 0 || functionIndex > FFunctionDefinitions.size()) return nullptr;
  return &FFunctionDefinitions[functionIndex - 1];
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(std::string_view name) const {
  for (const TFunctionDefinition& f : FFunctionDefinitions) {
    if (SameText(f.Name, name)) return &f;
  }
  return nullptr;
}

bool TDataEngine::CustomFunction(uint16_t functionIndex, const std::vector<std::string>& params,
                                 std::string& result) {
  result.clear();
  if (!FFunctionCallback) return false;
  return FFunctionCallback.Function(FFunctionCallback.ClientData, functionIndex, params, result);
}

void TDataEngine::SetFunctionCallback(void* clientData, pFunctionCallback f) {
  FFunctionCallback = {clientData, f};
}
void TDataEngine::SetGetFunctionsCallback(void* clientData, pGetFunctionsCallback f) {
  FGetFunctionsCallback = {clientData, f};
}

}  // namespace cairn
