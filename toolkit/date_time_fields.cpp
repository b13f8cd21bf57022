#include "toolkit/date_time_fields.h"

#include <cstdint>

#include "platform/value_text.h"
#include "toolkit/exceptions.h"

namespace cairn {

TValue TDateTimeField::AsValue() const {
  double v;
  return GetData(&v) ? TValue(TDateTime::FromTimestamp(v)) : TValue();
}

void TDateTimeField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  double v = value.AsDateTime().Timestamp();
  SetData(&v);
}

void TDateTimeField::SetAsString(std::string_view text) {
  if (text.empty()) return Clear();
  double v;
  if (!TextToTimestamp(text, v))
    throw EConvertError(FormatText("'%s' is not a valid date and time", {text}));
  SetData(&v);
}

TValue TDateField::AsValue() const {
  int32_t v;
  return GetData(&v) ? TValue(TDateTime::FromDate(v)) : TValue();
}

void TDateField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  int32_t v = value.AsDateTime().DayNumber();
  SetData(&v);
}

std::string TDateField::AsString() const {
  int32_t v;
  int y, m, d;
  if (!GetData(&v) || v < 1) return std::string();
  DecodeDate(v, y, m, d);
  return IsValidDate(y, m, d) ? DateToText(v) : std::string();
}

void TDateField::SetAsString(std::string_view text) {
  if (text.empty()) return Clear();
  int32_t v;
  if (!TextToDate(text, v)) throw EConvertError(FormatText("'%s' is not a valid date", {text}));
  SetData(&v);
}

TValue TTimeField::AsValue() const {
  int32_t v;
  return GetData(&v) ? TValue(TDateTime::FromTime(v)) : TValue();
}

void TTimeField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  int32_t v = value.AsDateTime().TimeOfDay();
  SetData(&v);
}

std::string TTimeField::AsString() const {
  int32_t v;
  if (!GetData(&v) || v < 0 || v >= kMillisecondsPerDay) return std::string();
  return TimeToText(v);
}

void TTimeField::SetAsString(std::string_view text) {
  if (text.empty()) return Clear();
  int32_t v;
  if (!TextToTime(text, v)) throw EConvertError(FormatText("'%s' is not a valid time", {text}));
  SetData(&v);
}

}  // namespace cairn
