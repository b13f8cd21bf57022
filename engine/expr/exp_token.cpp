#include "engine/expr/exp_token.h"

#include <algorithm>
#include <array>

#include "engine/foundation/byte_order.h"
#include "engine/storage/data_file_fields.h"
#include "platform/text.h"

namespace cairn {
namespace {

#define CAIRN_EXP_OPERATOR_NAME(name) #name,
constexpr std::array<std::string_view, 110> kOperatorNames = {
    CAIRN_EXP_OPERATORS(CAIRN_EXP_OPERATOR_NAME)};
#undef CAIRN_EXP_OPERATOR_NAME

bool SameChild(const std::unique_ptr<TExpToken>& a, const std::unique_ptr<TExpToken>& b) {
  if (!a || !b) return !a && !b;
  return a->Compare(*b);
}

}  // namespace

std::string NestingDepthMessage(std::string_view context) {
  return "Maximum nesting depth of " + std::to_string(kMaxExpressionDepth) + " exceeded in " +
         std::string(context);
}

std::string_view ExpOperatorName(TExpOperator op) {
  return op < kOperatorNames.size() ? kOperatorNames[op] : std::string_view("?");
}

TExpOperator MirroredOperator(TExpOperator op) {
  switch (op) {
    case eoLT:
      return eoGT;
    case eoGT:
      return eoLT;
    case eoLE:
      return eoGE;
    case eoGE:
      return eoLE;
    default:
      return op;
  }
}

void TExpToken::Attached(TExpToken& child) {
  child.FUpperExpToken = this;
  int32_t depth = child.FDepth + 1;
  for (TExpToken* node = this; node != nullptr && node->FDepth < depth; ++depth) {
    node->FDepth = depth;
    node = node->FUpperExpToken;
  }
}

TExpToken* TExpToken::SetLeft(std::unique_ptr<TExpToken> token) {
  FLeftExpToken = std::move(token);
  Attached(*FLeftExpToken);
  return FLeftExpToken.get();
}

TExpToken* TExpToken::SetRight(std::unique_ptr<TExpToken> token) {
  FRightExpToken = std::move(token);
  Attached(*FRightExpToken);
  return FRightExpToken.get();
}

TExpToken* TExpToken::SetParam(std::unique_ptr<TExpToken> token) {
  FParamExpToken = std::move(token);
  Attached(*FParamExpToken);
  return FParamExpToken.get();
}

TExpToken* TExpToken::AddArgument(std::unique_ptr<TExpToken> token) {
  FArgumentExpTokens.push_back(std::move(token));
  Attached(*FArgumentExpTokens.back());
  return FArgumentExpTokens.back().get();
}

std::unique_ptr<TExpToken> TExpToken::Copy() const {
  auto copy = std::make_unique<TExpToken>();
  static_cast<TExpTokenFields&>(*copy) = *this;
  if (FLeftExpToken) copy->SetLeft(FLeftExpToken->Copy());
  if (FRightExpToken) copy->SetRight(FRightExpToken->Copy());
  if (FParamExpToken) copy->SetParam(FParamExpToken->Copy());
  for (const auto& argument : FArgumentExpTokens) copy->AddArgument(argument->Copy());
  return copy;
}

void TExpToken::SetDataSize(int32_t size) {
  FDataSize = size;
  if (size > 0 && FValue.size() < static_cast<size_t>(size)) FValue.resize(size);
}

void TExpToken::TakeFieldType(const TFieldDefinition& field) {
  FDataType = field.DataType;
  FSubType = field.SubType;
  FDataDecimals = field.DataDecimals;
  SetDataSize(field.DataSize);
}

void TExpToken::BindToField(const TFieldDefinition& field, void* source) {
  FFieldNumber = field.FieldNum;
  TakeFieldType(field);
  FSourceAlias.clear();
  FDataSource = source;
}

bool TExpToken::Compare(const TExpToken& other) const {
  if (FTokenType != other.FTokenType || FTokenOperator != other.FTokenOperator ||
      !SameText(FFieldName, other.FFieldName) || !SameText(FSourceAlias, other.FSourceAlias) ||
      FIsNull != other.FIsNull || FIsParameter != other.FIsParameter ||
      FDataType != other.FDataType || FSubType != other.FSubType || FDataSize != other.FDataSize ||
      FDataDecimals != other.FDataDecimals || FCaseInsensitive != other.FCaseInsensitive ||
      FDescending != other.FDescending || FPartialLength != other.FPartialLength ||
      FSourceObject != other.FSourceObject || FFunctionDefinition != other.FFunctionDefinition ||
      FArgumentExpTokens.size() != other.FArgumentExpTokens.size()) {
    return false;
  }
  if (!FIsNull && FValue != other.FValue) return false;
  if (!SameChild(FLeftExpToken, other.FLeftExpToken) ||
      !SameChild(FRightExpToken, other.FRightExpToken) ||
      !SameChild(FParamExpToken, other.FParamExpToken)) {
    return false;
  }
  return std::equal(FArgumentExpTokens.begin(), FArgumentExpTokens.end(),
                    other.FArgumentExpTokens.begin(), SameChild);
}

void TExpToken::SetStringValue(std::string_view text) {
  FDataType = dtString;
  FSubType = stNone;
  FDataSize = static_cast<int32_t>(text.size() + 1);
  FValue.assign(text.begin(), text.end());
  FValue.push_back(0);
  FIsNull = false;
}

void TExpToken::SetIntegerValue(int32_t value) {
  FDataType = dtInteger;
  FSubType = stNone;
  FDataSize = 4;
  FValue.assign(4, 0);
  StoreLE<int32_t>(FValue.data(), value);
  FIsNull = false;
}

void TExpToken::SetLargeIntValue(int64_t value) {
  FDataType = dtLargeInt;
  FSubType = stNone;
  FDataSize = 8;
  FValue.assign(8, 0);
  StoreLE<int64_t>(FValue.data(), value);
  FIsNull = false;
}

void TExpToken::SetFloatValue(double value) {
  FDataType = dtFloat;
  FSubType = stNone;
  FDataSize = 8;
  FValue.assign(8, 0);
  StoreLE<double>(FValue.data(), value);
  FIsNull = false;
}

void TExpToken::SetBooleanValue(bool value) {
  FDataType = dtBoolean;
  FSubType = stNone;
  FDataSize = 2;
  FValue.assign(2, 0);
  StoreLE<uint16_t>(FValue.data(), value ? 1 : 0);
  FIsNull = false;
}

void TExpToken::SetNullValue() {
  FDataType = dtNone;
  FSubType = stNone;
  FDataSize = 0;
  FValue.clear();
  FIsNull = true;
}

std::string TExpToken::StringValue() const {
  auto end = std::find(FValue.begin(), FValue.end(), 0);
  return std::string(FValue.begin(), end);
}

int64_t TExpToken::IntegerValue() const {
  const size_t need = FDataType == dtLargeInt ? 8 : FDataType == dtInteger ? 4 : 2;
  if (FValue.size() < need) return 0;
  switch (FDataType) {
    case dtBoolean:
    case dtWord:
      return LoadLE<uint16_t>(FValue.data());
    case dtSmallInt:
      return LoadLE<int16_t>(FValue.data());
    case dtInteger:
      return LoadLE<int32_t>(FValue.data());
    case dtLargeInt:
      return LoadLE<int64_t>(FValue.data());
  }
  return 0;
}

double TExpToken::FloatValue() const {
  return FValue.size() >= 8 ? LoadLE<double>(FValue.data()) : 0.0;
}

}  // namespace cairn
