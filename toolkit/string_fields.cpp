#include "toolkit/string_fields.h"

#include <cstring>

#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

constexpr int kGuidLength = 38;

bool IsGuidText(std::string_view text) {
  if (text.size() != kGuidLength || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace

TStringField::TStringField(TComponent* owner, TFieldType type) : TField(owner, type) {
  SetSize(20);
}

TValue TStringField::AsValue() const {
  if (IsNull()) return TValue();
  return TValue(AsString());
}

void TStringField::SetAsValue(const TValue& value) {
  if (value.IsNull()) {
    Clear();
  } else {
    SetAsString(value.AsString());
  }
}

std::string TStringField::AsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return std::string();
  buffer.resize(strnlen(buffer.data(), buffer.size()));
  return buffer;
}

void TStringField::SetAsString(std::string_view text) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  size_t n = Utf8PrefixLength(text, static_cast<size_t>(Capacity()));
  if (n > 0) std::memcpy(buffer.data(), text.data(), n);
  SetData(buffer.data());
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) {
  SetSize(kGuidLength);
}

void TGuidField::SetAsString(std::string_view text) {
  if (!text.empty() && !IsGuidText(text))
    throw EConvertError(FormatText("'%s' is not a valid GUID value", {text}));
  TStringField::SetAsString(text);
}

}  // namespace cairn
