// Value texts: the literals accepted as a field's Default, Minimum and
// Maximum. The canonical text forms of values are platform/value_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/value_text.h"

namespace cairn {

constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimestamp = "CURRENT_TIMESTAMP";
constexpr std::string_view kCurrentGUID = "CURRENT_GUID";

// Whether a Default, Minimum or Maximum text fits a field of this type. The
// empty text always fits; string, bytes and varbytes fields take any text.
bool IsValidValueText(uint8_t dataType, std::string_view text);

}  // namespace cairn
