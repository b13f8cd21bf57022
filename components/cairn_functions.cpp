#include "components/cairn_functions.h"

#include "components/cairn_engine.h"
#include "components/field_types.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

constexpr size_t kMaxFunctionNameLength = 128;

}  // namespace

void TCairnFunctions::CheckInactive() const {
  if (TCairnEngineInstance* instance = TCairnEngineInstance::Current()) instance->CheckInactive();
}

void TCairnFunction::SetName(const std::string& name) {
  FOwner.CheckInactive();
  FName = name;
}

void TCairnFunction::SetResultType(TFieldType type) {
  FOwner.CheckInactive();
  FResultType = type;
}

void TCairnFunction::AddParam(TFieldType type) {
  FOwner.CheckInactive();
  FParams.push_back(type);
}

void TCairnFunction::ClearParams() {
  FOwner.CheckInactive();
  FParams.clear();
}

TFunctionDefinition TCairnFunction::Definition() const {
  TFunctionDefinition definition;
  definition.Name = FName;
  TruncateUtf8(definition.Name, kMaxFunctionNameLength);
  const TEngineFieldType result = EngineFieldType(FResultType);
  if (result.DataType == dtNone)
    DatabaseError("No function result type for function '%s'", {FName});
  definition.ResultType = result.DataType;
  definition.ResultSubType = result.SubType;
  for (TFieldType type : FParams) {
    const TEngineFieldType param = EngineFieldType(type);
    if (param.DataType == dtNone)
      DatabaseError("Function parameter data type missing for function '%s'", {FName});
    definition.ParamDefinitions.push_back({std::string(), param.DataType, param.SubType});
  }
  definition.ParamCount = static_cast<uint16_t>(definition.ParamDefinitions.size());
  return definition;
}

TCairnFunction& TCairnFunctions::Add(const std::string& name, TFieldType resultType) {
  CheckInactive();
  FItems.push_back(std::unique_ptr<TCairnFunction>(new TCairnFunction(*this)));
  TCairnFunction& function = *FItems.back();
  function.FName = name;
  function.FResultType = resultType;
  return function;
}

void TCairnFunctions::Clear() {
  CheckInactive();
  FItems.clear();
}

TCairnFunction* TCairnFunctions::FindFunction(std::string_view name) const {
  for (const auto& function : FItems) {
    if (SameName(function->Name(), name)) return function.get();
  }
  return nullptr;
}

TCairnFunction& TCairnFunctions::FunctionByName(std::string_view name) const {
  TCairnFunction* function = FindFunction(name);
  if (function == nullptr) DatabaseError("Function '%s' not found", {name});
  return *function;
}

}  // namespace cairn
