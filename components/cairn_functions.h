// The custom SQL functions of the engine component: a name, a result type
// and parameter types, as dataset field types. The engine asks for them
// when it starts (TCairnEngineInstance) and calls the engine component's
// OnCustomFunction to evaluate one.
//
// Changing the list or an item (adding, renaming, retyping) requires an
// inactive engine: "Cannot perform this operation when the engine is
// active".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_functions.h"
#include "toolkit/db_types.h"

namespace cairn {

class TCairnFunctions;

class TCairnFunction {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  TFieldType ResultType() const { return FResultType; }
  void SetResultType(TFieldType type);
  // The parameters' types, in order.
  const std::vector<TFieldType>& Params() const { return FParams; }
  void AddParam(TFieldType type);
  void ClearParams();

  // The engine's definition: the name cut to 128 bytes, the types converted.
  // Raises "No function result type for function '%s'" without a result
  // type and "Function parameter data type missing for function '%s'" for
  // a parameter without one.
  TFunctionDefinition Definition() const;

 private:
  friend class TCairnFunctions;
  explicit TCairnFunction(TCairnFunctions& owner) : FOwner(owner) {}

  TCairnFunctions& FOwner;
  std::string FName;
  TFieldType FResultType = ftUnknown;
  std::vector<TFieldType> FParams;
};

class TCairnFunctions {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TCairnFunction& operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }
  TCairnFunction& Add(const std::string& name, TFieldType resultType);
  void Clear();
  // By name, ignoring case: null when none, or "Function '%s' not found".
  TCairnFunction* FindFunction(std::string_view name) const;
  TCairnFunction& FunctionByName(std::string_view name) const;

  // Raises unless the engine is inactive.
  void CheckInactive() const;

 private:
  std::vector<std::unique_ptr<TCairnFunction>> FItems;
};

}  // namespace cairn
