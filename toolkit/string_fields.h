// Text fields. The native value is UTF-8 text ending with a zero byte, the
// rest of the DataSize bytes zero. Text written is cut at the field's byte
// capacity on a character boundary.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/field.h"

namespace cairn {

// ftString, or ftFixedChar for text whose trailing blanks belong to it.
// Size is the capacity in bytes; DataSize is Size + 1.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType type = ftString);

  int DataSize() const override { return Capacity() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;

 protected:
  // The most bytes of text the field holds.
  virtual int Capacity() const { return Size(); }
};

// Text kept as UTF-8 in at most twice its Size (counted in characters) in
// bytes; DataSize is 2 * Size + 1.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner) : TStringField(owner, ftWideString) {}

 protected:
  int Capacity() const override { return 2 * Size(); }
};

// A GUID as text in braces, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; Size
// is 38. Any other text but the empty one is refused.
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);

  void SetAsString(std::string_view text) override;
};

}  // namespace cairn
