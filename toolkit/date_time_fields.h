// Date and time fields. Native values: ftDate an int32 day number, ftTime an
// int32 count of milliseconds since midnight, ftDateTime a double timestamp
// (platform/value_text.h). Their texts are the canonical forms
// "yyyy-mm-dd", "hh:mm[:ss[.zzz]]" and the two joined by a blank.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/field.h"

namespace cairn {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner) : TField(owner, ftDateTime) {}

  int DataSize() const override { return 8; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  void SetAsString(std::string_view text) override;

 protected:
  TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}
};

// The date part of a date and time written to it is kept.
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}

  int DataSize() const override { return 4; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
};

// The time of day of a date and time written to it is kept.
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

  int DataSize() const override { return 4; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
};

}  // namespace cairn
