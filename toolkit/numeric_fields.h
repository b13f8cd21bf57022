// Number and Boolean fields. Native values, least significant byte first
// as the machine keeps them: ftSmallint int16, ftWord uint16, ftInteger and
// ftAutoInc int32, ftLargeint int64, ftFloat and ftCurrency double, ftBCD an
// int64 count of ten-thousandths (the currency amount), ftBoolean uint16 0
// or 1. A value outside the type's range is refused with
// "<value> is not a valid value for field '<name>'. The allowed range is
// <min> to <max>".
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/field.h"

namespace cairn {

// ftInteger, and the base of the other integer fields of up to 32 bits.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger) {}

  int DataSize() const override;
  int64_t MinValue() const;
  int64_t MaxValue() const;
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType type) : TField(owner, type) {}
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};

// Numbered by the source when a record is added.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};

class TLargeintField : public TField {
 public:
  explicit TLargeintField(TComponent* owner) : TField(owner, ftLargeint) {}

  int DataSize() const override { return 8; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
};

// ftFloat, or ftCurrency for an amount of money kept as a double.
class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

  int DataSize() const override { return 8; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;

 protected:
  TFloatField(TComponent* owner, TFieldType type) : TField(owner, type) {}
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}
};

// A decimal with Size decimal places (at most four are kept), held as a
// currency amount; its text has exactly Size decimals.
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner) : TField(owner, ftBCD) {}

  int DataSize() const override { return 8; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  std::string AsString() const override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

  int DataSize() const override { return 2; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
};

}  // namespace cairn
