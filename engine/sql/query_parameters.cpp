#include "engine/sql/query_parameters.h"

#include <algorithm>
#include <cstring>

namespace cairn {

void SetParameterValues(const std::vector<TExpToken*>& tokens, uint32_t paramCount,
                        std::span<const TFieldDefinition> definitions, const uint8_t* buffer) {
  if (buffer == nullptr) return;
  const size_t count = std::min<size_t>({paramCount, definitions.size(), tokens.size()});
  for (size_t i = 0; i < count; ++i) {
    const TFieldDefinition& definition = definitions[i];
    TExpToken& token = *tokens[i];
    const uint8_t* at = buffer + definition.Offset;
    token.FDataType = definition.DataType;
    token.FSubType = definition.SubType;
    token.FIsNull = at[0] == 0;
    if (definition.DataType != dtBlob) {
      token.FDataDecimals = definition.DataDecimals;
      token.SetDataSize(definition.DataSize);
      if (!token.FIsNull) std::memcpy(token.FValue.data(), at + 1, definition.DataSize);
      continue;
    }
    token.FDataDecimals = 0;
    if (token.FIsNull) {
      token.SetDataSize(0);
      continue;
    }
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    std::memcpy(&length, at + 1, sizeof(length));
    std::memcpy(&data, at + 1 + sizeof(length), sizeof(data));
    const bool memo = definition.SubType == stMemo;
    token.SetDataSize(static_cast<int32_t>(length + (memo ? 1 : 0)));
    std::fill(token.FValue.begin(), token.FValue.end(), 0);
    if (length > 0 && data != nullptr) std::memcpy(token.FValue.data(), data, length);
  }
}

}  // namespace cairn
