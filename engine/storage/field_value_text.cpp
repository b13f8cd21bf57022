#include "engine/storage/field_value_text.h"

#include <limits>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"

namespace cairn {

bool IsValidValueText(uint8_t dataType, std::string_view text) {
  if (text.empty()) return true;
  int32_t day, ms;
  double d;
  int64_t i;
  bool b;
  switch (dataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      return true;
    case dtDate:
      return SameText(Trim(text), kCurrentDate) || TextToDate(text, day);
    case dtBlob:
      return false;
    case dtBoolean:
      return TextToBoolean(text, b);
    case dtSmallInt:
      return TextToInteger(text, -32768, 32767, i);
    case dtInteger:
      return TextToInteger(text, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), i);
    case dtWord:
      return TextToInteger(text, 0, 65535, i);
    case dtLargeInt:
      return TextToInteger(text, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), i);
    case dtFloat:
      return TextToFloat(text, d);
    case dtBCD:
      return TextToCurrency(text, i);
    case dtTime:
      return SameText(Trim(text), kCurrentTime) || TextToTime(text, ms);
    case dtTimestamp: {
      auto t = Trim(text);
      return SameText(t, kCurrentTimestamp) || SameText(t, kCurrentDate) ||
             SameText(t, kCurrentTime) || TextToTimestamp(text, d);
    }
    default:
      return false;
  }
}

}  // namespace cairn
