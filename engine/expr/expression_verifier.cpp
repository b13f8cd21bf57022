#include "engine/expr/expression_verifier.h"

#include <algorithm>

#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_value.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {
namespace {

constexpr TTypeSet kOrderLeftTypes = kAllTypes & ~TypeSet({tcBoolean});
constexpr TTypeSet kAddLeftTypes = kTextTypes | kBlobTypes | kDateTimeTypes | kNumericTypes;
constexpr TTypeSet kSubLeftTypes = kDateTimeTypes | kNumericTypes;

bool IsComparison(TExpOperator op) {
  return op == eoEQ || op == eoNE || op == eoLT || op == eoGT || op == eoLE || op == eoGE;
}

bool IsStringConstant(const TExpToken& token) {
  return token.FTokenType == etCONST && token.FDataType == dtString && !token.FIsNull &&
         !token.FIsParameter;
}

// The types the right operand of a comparison may have, by the left one.
TTypeSet ComparableTypes(TTypeClass left, bool ordering) {
  switch (left) {
    case tcNull:
      return kAllTypes;
    case tcDate:
    case tcTimestamp:
      return TypeSet({tcDate, tcTimestamp});
    case tcTime:
      return TypeSet({tcTime});
    case tcFixedChar:
    case tcGUID:
    case tcString:
    case tcMemo:
      return kTextTypes;
    case tcGraphic:
    case tcBlob:
      return TypeSet({tcNull});
    case tcBoolean:
      return TypeSet({tcBoolean}) | kIntegerTypes;
    case tcBytes:
    case tcVarBytes:
      return kByteTypes;
    case tcCurrency:
    case tcFloat:
    case tcBCD:
      return kNumericTypes;
    default:  // the integers
      return ordering ? kNumericTypes : kNumericTypes | TypeSet({tcBoolean});
  }
}

// The types the right operand of an arithmetic operator may have, by the
// left one.
TTypeSet ArithmeticRightTypes(TExpOperator op, TTypeClass left) {
  if (op != eoADD && op != eoSUB) return kNumericTypes;
  switch (left) {
    case tcNull:
      return op == eoADD ? kAddLeftTypes : kSubLeftTypes;
    case tcDate:
    case tcTime:
    case tcTimestamp:
      return kIntegerTypes;
    case tcFixedChar:
    case tcGUID:
    case tcString:
    case tcMemo:
      return kTextTypes;
    case tcGraphic:
    case tcBlob:
      return TypeSet({tcNull});
    case tcCurrency:
    case tcFloat:
    case tcBCD:
      return kNumericTypes;
    default:  // the integers: a number plus a date, time or timestamp moves it
      return op == eoADD ? kNumericTypes | kDateTimeTypes : kNumericTypes;
  }
}

// The type a parameter gets opposite an operand of an arithmetic operator.
TNodeType ArithmeticPlace(TExpOperator op, const TExpToken& other) {
  const TTypeClass c = TypeClassOf(other);
  if (InSet(kDateTimeTypes, c)) return {dtInteger};
  if (InSet(kTextTypes, c)) return {dtString};
  if (InSet(kNumericTypes, c)) return TypeOfNode(other);
  return op == eoADD ? TNodeType{dtString} : TNodeType{dtFloat};
}

}  // namespace

void TExpressionVerifier::SetFieldCallback(void* clientData, pVerifyFieldCallback callback) {
  FFieldClientData = clientData;
  FFieldCallback = callback;
}

void TExpressionVerifier::VerifyExpression(TExpToken& expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  if (expression.Depth() > kMaxExpressionDepth) {
    GeneralError(expression, NestingDepthMessage(FErrorContext));
  }
  if (transformBooleans) {
    VerifyCondition(expression);
  } else {
    Verify(expression);
    PlaceParameter(expression, kAllTypes, {dtString});
  }
  // A boolean field turned into a comparison adds a level.
  if (expression.Depth() > kMaxExpressionDepth) {
    GeneralError(expression, NestingDepthMessage(FErrorContext));
  }
}

void TExpressionVerifier::Verify(TExpToken& node) {
  switch (node.FTokenType) {
    case etCONST:
      if (node.FDataType == dtString && !node.FIsNull) {
        node.SetDataSize(std::max(node.FDataSize, static_cast<int32_t>(TextOf(node).size() + 1)));
      }
      return;
    case etFIELD:
      VerifyField(node);
      return;
    case etUNARY:
      VerifyUnary(node);
      return;
    case etBINARY:
      VerifyBinary(node);
      return;
    case etEXTBINARY:
      VerifyPredicate(node);
      return;
    case etFUNC:
      VerifyFunction(node);
      return;
    default:
      GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
}

void TExpressionVerifier::VerifyField(TExpToken& node) {
  const bool allFields = node.FFieldName == "*" && node.FSourceObject == nullptr;
  if (allFields || FFieldCallback == nullptr || !FFieldCallback(FFieldClientData, node)) {
    ExpectedExpressionError(node, "column name");
  }
  node.SetDataSize(node.FDataSize);
}

void TExpressionVerifier::VerifyCondition(TExpToken& node) {
  Verify(node);
  PlaceParameter(node, TypeSet({tcBoolean}), {dtBoolean});
  TransformCondition(node);
}

void TExpressionVerifier::TransformCondition(TExpToken& node) const {
  if (!FTransformBooleans || node.FTokenType != etFIELD || node.FDataType != dtBoolean ||
      node.FSourceObject != nullptr) {
    return;
  }
  auto field = std::make_unique<TExpToken>();
  static_cast<TExpTokenFields&>(*field) = node;
  auto truth = std::make_unique<TExpToken>(etCONST, eoCONST);
  truth->SetBooleanValue(true);
  truth->FTokenLiteral = "TRUE";
  truth->FLine = node.FLine;
  truth->FColumn = node.FColumn;
  TExpTokenFields comparison;
  comparison.FTokenLiteral = node.FTokenLiteral;
  comparison.FTokenType = etBINARY;
  comparison.FTokenOperator = eoEQ;
  comparison.FLine = node.FLine;
  comparison.FColumn = node.FColumn;
  static_cast<TExpTokenFields&>(node) = std::move(comparison);
  node.SetLeft(std::move(field));
  node.SetRight(std::move(truth));
  SetNodeType(node, {dtBoolean});
}

void TExpressionVerifier::VerifyOperand(TExpToken& operand, TTypeSet validTypes,
                                        const TNodeType& placed) {
  Verify(operand);
  PlaceParameter(operand, validTypes, placed);
  CheckTypes(operand, validTypes);
}

void TExpressionVerifier::PlaceParameter(TExpToken& parameter, TTypeSet validTypes,
                                         const TNodeType& placed) const {
  if (!parameter.FIsParameter) return;
  if (parameter.FIsNull) {
    SetNodeType(parameter, {placed.DataType, placed.SubType, placed.DataType == dtString ? 1 : 0,
                            placed.Decimals});
    return;
  }
  if (InSet(validTypes, TypeClassOf(parameter))) return;
  TExpToken converted;
  SetNodeType(converted, {placed.DataType, placed.SubType,
                          placed.DataType == dtString ? kMaxTextValueSize : 0, placed.Decimals});
  if (!ConvertValue(parameter, converted)) ExpectedTypesError(parameter, validTypes);
  if (converted.FDataType == dtString)
    converted.FDataSize = static_cast<int32_t>(TextOf(converted).size() + 1);
  parameter.FDataType = converted.FDataType;
  parameter.FSubType = converted.FSubType;
  parameter.FDataDecimals = converted.FDataDecimals;
  parameter.FIsNull = converted.FIsNull;
  parameter.FValue = std::move(converted.FValue);
  parameter.SetDataSize(converted.FDataSize);
}

void TExpressionVerifier::VerifyUnary(TExpToken& node) {
  TExpToken& operand = *node.FLeftExpToken;
  switch (node.FTokenOperator) {
    case eoNOT:
      VerifyCondition(operand);
      CheckBooleanTypes(operand);
      SetNodeType(node, {dtBoolean});
      return;
    case eoMINUS:
    case eoPLUS: {
      VerifyOperand(operand, kNumericTypes, {dtFloat});
      TNodeType type = TypeOfNode(operand);
      if (type.DataType == dtInteger) type.SubType = stNone;
      // A negated word or smallint may leave its range: it widens.
      if (node.FTokenOperator == eoMINUS &&
          (type.DataType == dtSmallInt || type.DataType == dtWord)) {
        type = {dtInteger};
      }
      SetNodeType(node, type);
      return;
    }
    default:
      GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken& node) {
  TExpToken& left = *node.FLeftExpToken;
  TExpToken& right = *node.FRightExpToken;
  const TExpOperator op = node.FTokenOperator;
  if (op == eoAND || op == eoOR) {
    VerifyCondition(left);
    VerifyCondition(right);
    CheckBooleanTypes(left);
    CheckBooleanTypes(right);
    SetNodeType(node, {dtBoolean});
  } else if (IsComparison(op)) {
    Verify(left);
    Verify(right);
    CheckComparison(left, right, op);
    SetNodeType(node, {dtBoolean});
  } else if (op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV || op == eoMOD) {
    VerifyArithmetic(node);
  } else {
    GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
}

void TExpressionVerifier::CheckComparison(TExpToken& left, TExpToken& right, TExpOperator op) {
  const bool ordering = op != eoEQ && op != eoNE;
  if (left.FIsParameter && right.FIsParameter) {
    PlaceParameter(left, kTextTypes, {dtString});
    PlaceParameter(right, kTextTypes, {dtString});
  } else {
    PlaceParameter(left, ComparableTypes(TypeClassOf(right), ordering), TypeOfNode(right));
    PlaceParameter(right, ComparableTypes(TypeClassOf(left), ordering), TypeOfNode(left));
  }
  VerifyDateTimeLiteral(left, right);
  // = NULL and <> NULL are the forms IS NULL and IS NOT NULL.
  const bool nullLeft = !ordering && IsNullLiteral(left);
  if (!nullLeft) CheckTypes(left, ordering ? kOrderLeftTypes : kAllTypes);
  if (ordering || !IsNullLiteral(right)) {
    CheckTypes(right, ComparableTypes(nullLeft ? tcNull : TypeClassOf(left), ordering));
  }
}

void TExpressionVerifier::VerifyArithmetic(TExpToken& node) {
  TExpToken& left = *node.FLeftExpToken;
  TExpToken& right = *node.FRightExpToken;
  const TExpOperator op = node.FTokenOperator;
  Verify(left);
  Verify(right);
  const TTypeSet leftTypes = op == eoADD   ? kAddLeftTypes
                             : op == eoSUB ? kSubLeftTypes
                                           : kNumericTypes;
  if (left.FIsParameter && right.FIsParameter) {
    const TNodeType placed = op == eoADD ? TNodeType{dtString} : TNodeType{dtFloat};
    PlaceParameter(left, leftTypes, placed);
    PlaceParameter(right, leftTypes, placed);
  } else {
    PlaceParameter(left, leftTypes, ArithmeticPlace(op, right));
    PlaceParameter(right, ArithmeticRightTypes(op, TypeClassOf(left)), ArithmeticPlace(op, left));
  }
  CheckTypes(left, leftTypes);
  CheckTypes(right, ArithmeticRightTypes(op, TypeClassOf(left)));
  SetNodeType(node, ArithmeticResultType(op, left, right));
}

void TExpressionVerifier::VerifyPredicate(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  TExpToken& tested = *arguments[0];
  switch (node.FTokenOperator) {
    case eoBETWEEN:
    case eoNOTBETWEEN:
      for (auto& argument : arguments) Verify(*argument);
      CheckComparison(tested, *arguments[1], eoGE);
      CheckComparison(tested, *arguments[2], eoLE);
      break;
    case eoIN:
    case eoNOTIN:
      for (auto& argument : arguments) Verify(*argument);
      for (size_t i = 1; i < arguments.size(); ++i) CheckComparison(tested, *arguments[i], eoEQ);
      break;
    case eoSUBIN:
    case eoNOTSUBIN:
      Verify(tested);
      VerifyField(*arguments[1]);
      CheckComparison(tested, *arguments[1], eoEQ);
      break;
    case eoLIKE:
    case eoNOTLIKE:
      VerifyOperand(tested, kTextTypes, {dtString});
      VerifyOperand(*arguments[1], kTextTypes, {dtString});
      if (arguments.size() > 2) {
        TExpToken& escape = *arguments[2];
        VerifyOperand(escape, kStringTypes, {dtString});
        if (IsStringConstant(escape) && CharacterCount(TextOf(escape)) != 1) {
          ExpectedExpressionError(escape, "single character");
        }
      }
      break;
    default:
      GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
  SetNodeType(node, {dtBoolean});
}

void TExpressionVerifier::CheckTypes(const TExpToken& token, TTypeSet validTypes) const {
  const TTypeClass c = TypeClassOf(token);
  if (InSet(validTypes, c) || (c == tcNull && FAllowUnknownTypes)) return;
  ExpectedTypesError(token, validTypes);
}

void TExpressionVerifier::CheckCastTypes(const TExpToken& cast, const TExpToken& operand) const {
  CheckTypes(operand, CastSourceTypes(TypeClassOf(cast)));
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken& token) const {
  if (token.FTokenType != etFIELD) ExpectedTokenTypesError(token, tnField);
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken& token) const {
  if (token.FTokenType != etFIELD && token.FTokenType != etCONST) {
    ExpectedTokenTypesError(token, tnField | tnConstant);
  }
}

void TExpressionVerifier::VerifyDateTimeLiteral(TExpToken& left, TExpToken& right) const {
  auto convert = [this](TExpToken& constant, const TExpToken& other) {
    const TTypeClass c = TypeClassOf(other);
    if (!IsStringConstant(constant) || !InSet(kDateTimeTypes, c)) return;
    TExpToken value;
    SetNodeType(value, {other.FDataType});
    bool converted = ConvertValue(constant, value);
    // A date compares with a timestamp too: a text with a time is one.
    if (!converted && c == tcDate) {
      SetNodeType(value, {dtTimestamp});
      converted = ConvertValue(constant, value);
    }
    if (!converted) ExpectedTypesError(constant, TypeSet({c}));
    constant.FDataType = value.FDataType;
    constant.FSubType = stNone;
    constant.FValue = std::move(value.FValue);
    constant.SetDataSize(value.FDataSize);
  };
  convert(right, left);
  convert(left, right);
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken& token, TTypeSet validTypes) const {
  if (FAllowUnknownTypes) validTypes |= TypeSet({tcNull});
  GeneralError(token, "Expected " + TypeSetText(validTypes) + " but instead found " +
                          token.FTokenLiteral + " in " + FErrorContext);
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken& token,
                                                  TTokenKindNames kinds) const {
  static constexpr std::string_view kNames[] = {
      "unary operator", "binary operator", "compare operator", "extended binary operator",
      "column name",    "constant value",  "function name"};
  std::string list;
  int remaining = __builtin_popcount(kinds);
  for (int i = 0; i < 7; ++i) {
    if ((kinds >> i & 1) == 0) continue;
    list += kNames[i];
    --remaining;
    if (remaining > 1) list += ", ";
    if (remaining == 1) list += " or ";
  }
  ExpectedExpressionError(token, list);
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken& token,
                                                  std::string_view expected) const {
  GeneralError(token, "Expected " + std::string(expected) + " but instead found " +
                          token.FTokenLiteral + " in " + FErrorContext);
}

}  // namespace cairn
