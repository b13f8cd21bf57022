// Parameter values of a statement: one record buffer, described by field
// definitions, moved into the statement's "?" nodes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

// For each i below paramCount, the definitions' count and the number of
// tokens: token i takes DataType and SubType of definition i and is NULL
// when the indicator byte at its Offset is 0. Otherwise, a value of any
// type but blob is the DataSize bytes after the indicator, with the
// definition's DataDecimals; a blob value is the length (4 bytes) and the
// address after the indicator, whose bytes are copied (a memo's with a
// terminating zero after them). A NULL blob's length and address are not
// read. Tokens beyond paramCount keep their values; surplus values are
// ignored. A null buffer sets nothing.
void SetParameterValues(const std::vector<TExpToken*>& tokens, uint32_t paramCount,
                        std::span<const TFieldDefinition> definitions, const uint8_t* buffer);

}  // namespace cairn
