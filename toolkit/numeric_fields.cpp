#include "toolkit/numeric_fields.h"

#include <cstring>
#include <limits>

#include "platform/value_text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

template <class T>
bool Read(const TField& field, T& value) {
  return field.GetData(&value);
}

template <class T>
void Write(TField& field, T value) {
  field.SetData(&value);
}

}  // namespace

int TIntegerField::DataSize() const {
  return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

int64_t TIntegerField::MinValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::min();
    case ftWord:
      return 0;
    default:
      return std::numeric_limits<int32_t>::min();
  }
}

int64_t TIntegerField::MaxValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::max();
    case ftWord:
      return std::numeric_limits<uint16_t>::max();
    default:
      return std::numeric_limits<int32_t>::max();
  }
}

TValue TIntegerField::AsValue() const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      return Read(*this, v) ? TValue(v) : TValue();
    }
    case ftWord: {
      uint16_t v;
      return Read(*this, v) ? TValue(v) : TValue();
    }
    default: {
      int32_t v;
      return Read(*this, v) ? TValue(v) : TValue();
    }
  }
}

void TIntegerField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  int64_t v = value.AsInteger();
  if (v < MinValue() || v > MaxValue())
    DatabaseError(
        "%s is not a valid value for field '%s'. The allowed range is %s to %s",
        {std::to_string(v), DisplayName(), std::to_string(MinValue()), std::to_string(MaxValue())});
  switch (DataType()) {
    case ftSmallint:
      return Write(*this, static_cast<int16_t>(v));
    case ftWord:
      return Write(*this, static_cast<uint16_t>(v));
    default:
      return Write(*this, static_cast<int32_t>(v));
  }
}

TValue TLargeintField::AsValue() const {
  int64_t v;
  return Read(*this, v) ? TValue(v) : TValue();
}

void TLargeintField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  Write(*this, value.AsInteger());
}

TValue TFloatField::AsValue() const {
  double v;
  return Read(*this, v) ? TValue(v) : TValue();
}

void TFloatField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  Write(*this, value.AsFloat());
}

TValue TBCDField::AsValue() const {
  int64_t v;
  return Read(*this, v) ? TValue(TCurrency{v}) : TValue();
}

void TBCDField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  Write(*this, value.AsCurrency());
}

std::string TBCDField::AsString() const {
  int64_t v;
  return Read(*this, v) ? CurrencyToText(v, static_cast<uint8_t>(Size())) : std::string();
}

TValue TBooleanField::AsValue() const {
  uint16_t v;
  return Read(*this, v) ? TValue(v != 0) : TValue();
}

void TBooleanField::SetAsValue(const TValue& value) {
  if (value.IsNull()) return Clear();
  Write(*this, static_cast<uint16_t>(value.AsBoolean() ? 1 : 0));
}

}  // namespace cairn
