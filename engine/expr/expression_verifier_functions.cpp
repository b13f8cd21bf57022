// The verifier's rules for function nodes: argument types, result types and
// the sizes of their texts.
#include <algorithm>

#include "engine/core/engine_functions.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_value.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {
namespace {

constexpr TTypeSet kListableTypes = kAllTypes & ~TypeSet({tcGraphic, tcBlob});
constexpr TNodeType kPlacedText{dtString};
constexpr TNodeType kPlacedInteger{dtInteger};
constexpr TNodeType kPlacedFloat{dtFloat};

// A constant integer as written (not a parameter).
bool ConstantInteger(const TExpToken& token, int64_t& value) {
  if (token.FTokenType != etCONST || token.FIsNull || token.FIsParameter ||
      !InSet(kIntegerTypes, TypeClassOf(token))) {
    return false;
  }
  value = IntegerOf(token);
  return true;
}

bool IsMemo(const TExpToken& token) {
  return token.FDataType == dtBlob;
}

// The types that may stand beside a branch of this class in IF, IFNULL,
// COALESCE, NULLIF and CASE.
TTypeSet BranchGroup(TTypeClass c) {
  if (InSet(kTextTypes, c)) return kTextTypes;
  if (InSet(kNumericTypes, c)) return kNumericTypes;
  if (InSet(kByteTypes, c)) return kByteTypes;
  if (c == tcDate || c == tcTimestamp) return TypeSet({tcDate, tcTimestamp});
  if (c == tcGraphic || c == tcBlob) return TypeSet({tcGraphic, tcBlob});
  return TypeSet({c});
}

// The type that holds every typed branch: the longest text (a memo when one
// is), the widest number, a timestamp beside a date.
TNodeType CommonBranchType(const std::vector<TExpToken*>& branches) {
  TNodeType common;
  bool first = true;
  bool allMoney = true;
  bool sameType = true;
  for (const TExpToken* branch : branches) {
    const TTypeClass c = TypeClassOf(*branch);
    if (c == tcNull) continue;
    allMoney = allMoney && c == tcCurrency;
    if (first) {
      common = TypeOfNode(*branch);
      first = false;
      continue;
    }
    sameType = sameType && branch->FDataType == common.DataType;
    if (InSet(kTextTypes, c)) {
      if (IsMemo(*branch) || common.DataType == dtBlob) {
        common = {dtBlob, stMemo};
      } else {
        common = TextResultType(
            false, std::max<int64_t>(TextBound(*branch), int64_t{common.DataSize} - 1));
      }
    } else if (InSet(kNumericTypes, c)) {
      const TTypeClass held = TypeClassOf(common.DataType, common.SubType);
      if (InSet(kFloatTypes, c) || InSet(kFloatTypes, held)) {
        common = {dtFloat};
      } else if (c == tcBCD || held == tcBCD) {
        const uint8_t decimals = std::max(c == tcBCD ? branch->FDataDecimals : uint8_t{0},
                                          held == tcBCD ? common.Decimals : uint8_t{0});
        common = {dtBCD, 0, 0, decimals};
      } else if (c == tcLargeInt || held == tcLargeInt) {
        common = {dtLargeInt};
      } else if (!sameType) {
        common = {dtInteger};
      }
    } else if (InSet(kByteTypes, c)) {
      common = {sameType ? common.DataType : uint8_t{dtVarBytes}, 0,
                std::max(common.DataSize, branch->FDataSize)};
    } else if (c == tcTimestamp) {
      common = {dtTimestamp};
    }
  }
  if (first) return kPlacedText;
  if (common.DataType == dtFloat) common.SubType = allMoney ? stMoney : stNone;
  if (common.DataType == dtInteger) common.SubType = stNone;
  return common;
}

}  // namespace

void TExpressionVerifier::VerifyFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  if (IsAggregateOperator(node.FTokenOperator)) {
    VerifyAggregate(node);
    return;
  }
  if (IsTextFunctionOperator(node.FTokenOperator)) {
    VerifyTextFunction(node);
    return;
  }
  switch (node.FTokenOperator) {
    case eoCAST: {
      TExpToken& operand = *arguments[0];
      Verify(operand);
      PlaceParameter(operand, CastSourceTypes(TypeClassOf(node)), TypeOfNode(node));
      CheckCastTypes(node, operand);
      node.SetDataSize(node.FDataSize);
      return;
    }
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND: {
      const bool datePart = node.FTokenOperator <= eoEXTRACTDAYOFYEAR;
      VerifyOperand(*arguments[0], TypeSet({datePart ? tcDate : tcTime, tcTimestamp}),
                    {dtTimestamp});
      SetNodeType(node, {dtInteger});
      return;
    }
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      VerifyOperand(*arguments[0], kIntegerTypes | TypeSet({tcTime}), {dtLargeInt});
      SetNodeType(
          node, {arguments[0]->FDataType == dtLargeInt ? uint8_t{dtLargeInt} : uint8_t{dtInteger}});
      return;
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
    case eoMOD:
    case eoATAN2:
    case eoPOWER:
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
    case eoCEILING:
    case eoFLOOR:
    case eoPI:
    case eoRAND:
    case eoSIGN:
      VerifyNumericFunction(node);
      return;
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCASE:
      VerifyBranches(node);
      return;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: {
      VerifyOperand(*arguments[0], kTextTypes, kPlacedText);
      TExpToken& column = *arguments[1];
      CheckFieldTokenType(column);
      VerifyField(column);
      CheckStringTypes(column);
      SetNodeType(node,
                  {node.FTokenOperator == eoTEXTSEARCH ? uint8_t{dtBoolean} : uint8_t{dtWord}});
      return;
    }
    case eoLASTAUTOINC:
    case eoIDENTCURRENT: {
      // The argument names a table; it is not resolved as a column.
      const TExpToken& table = *arguments[0];
      CheckFieldConstantTokenType(table);
      if (table.FTokenType == etCONST) CheckTypes(table, kStringTypes);
      SetNodeType(node, {dtInteger});
      return;
    }
    case eoCUSTOMFUNC:
      VerifyCustomFunction(node);
      return;
    case eoCURDATE:
      SetNodeType(node, {dtDate});
      return;
    case eoCURTIME:
      SetNodeType(node, {dtTime});
      return;
    case eoCURTIMESTAMP:
      SetNodeType(node, {dtTimestamp});
      return;
    case eoCURGUID:
      SetNodeType(node, {dtString, stGUID, FieldDataSize(dtString, stGUID, 38)});
      return;
    default:
      GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
}

void TExpressionVerifier::VerifyTextFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  auto text = [&](size_t i) -> TExpToken& {
    VerifyOperand(*arguments[i], kTextTypes, kPlacedText);
    return *arguments[i];
  };
  auto count = [&](size_t i) -> TExpToken& {
    VerifyOperand(*arguments[i], kIntegerTypes, kPlacedInteger);
    return *arguments[i];
  };
  // At most n characters of up to four bytes each.
  auto characters = [](const TExpToken& n, int64_t bound) {
    int64_t value = 0;
    return ConstantInteger(n, value) ? std::min(bound, std::max<int64_t>(value, 0) * 4) : bound;
  };
  switch (node.FTokenOperator) {
    case eoUPPER:
    case eoLOWER: {
      const TExpToken& s = text(0);
      SetNodeType(node, TextResultType(IsMemo(s), TextBound(s)));
      return;
    }
    case eoLENGTH:
    case eoPOS:
    case eoOCCURS:
      for (size_t i = 0; i < arguments.size(); ++i) text(i);
      SetNodeType(node, {dtInteger});
      return;
    case eoLEFT:
    case eoRIGHT: {
      const TExpToken& s = text(0);
      SetNodeType(node, TextResultType(IsMemo(s), characters(count(1), TextBound(s))));
      return;
    }
    case eoREPEAT: {
      const TExpToken& s = text(0);
      int64_t times = 0;
      const int64_t bound = ConstantInteger(count(1), times)
                                ? std::clamp<int64_t>(times, 0, kMaxTextValueSize) * TextBound(s)
                                : kMaxTextValueSize;
      SetNodeType(node, TextResultType(IsMemo(s), bound));
      return;
    }
    case eoCONCAT: {
      const TExpToken& a = text(0);
      const TExpToken& b = text(1);
      SetNodeType(node, TextResultType(IsMemo(a) || IsMemo(b), TextBound(a) + TextBound(b)));
      return;
    }
    case eoSUBSTRING: {
      const TExpToken& s = text(0);
      count(1);
      const int64_t bound =
          arguments.size() > 2 ? characters(count(2), TextBound(s)) : TextBound(s);
      SetNodeType(node, TextResultType(IsMemo(s), bound));
      return;
    }
    case eoREPLACE: {
      const TExpToken& old = text(0);
      const TExpToken& replacement = text(1);
      const TExpToken& s = text(2);
      // Each replaced occurrence of `old` takes at least one byte of s.
      const int64_t size = TextBound(s);
      const int64_t longest = std::max<int64_t>(TextBound(replacement), 1);
      int64_t bound = size * longest;
      if (old.FTokenType == etCONST && !old.FIsNull && !old.FIsParameter) {
        const auto o = static_cast<int64_t>(TextOf(old).size());
        bound = size / o * TextBound(replacement) + size % o;
      }
      SetNodeType(node, TextResultType(IsMemo(s) || IsMemo(replacement), std::max(size, bound)));
      return;
    }
    default: {  // TRIM: the characters to remove, then the text
      text(0);
      const TExpToken& s = text(1);
      SetNodeType(node, TextResultType(IsMemo(s), TextBound(s)));
      return;
    }
  }
}

void TExpressionVerifier::VerifyNumericFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  for (auto& argument : arguments) VerifyOperand(*argument, kNumericTypes, kPlacedFloat);
  switch (node.FTokenOperator) {
    case eoABS: {
      TNodeType type = TypeOfNode(*arguments[0]);
      if (type.DataType == dtInteger) type.SubType = stNone;
      SetNodeType(node, type);
      return;
    }
    case eoROUND:
    case eoTRUNCATE: {
      if (arguments.size() > 1) {
        PlaceParameter(*arguments[1], kIntegerTypes, kPlacedInteger);
        CheckIntegerTypes(*arguments[1]);
      }
      TNodeType type = TypeOfNode(*arguments[0]);
      // Rounding to tens may leave a 16-bit range: integers widen.
      if (InSet(kIntegerTypes, TypeClassOf(*arguments[0])) && type.DataType != dtLargeInt) {
        type = {dtInteger};
      }
      SetNodeType(node, type);
      return;
    }
    case eoMOD:
      SetNodeType(node, ArithmeticResultType(eoMOD, *arguments[0], *arguments[1]));
      return;
    case eoCEILING:
    case eoFLOOR:
      SetNodeType(node, {dtLargeInt});
      return;
    case eoSIGN:
      SetNodeType(node, {dtInteger});
      return;
    default:
      SetNodeType(node, {dtFloat});
      return;
  }
}

void TExpressionVerifier::VerifyAggregate(TExpToken& node) {
  TExpToken& argument = *node.FArgumentExpTokens[0];
  switch (node.FTokenOperator) {
    case eoSUM:
    case eoRUNSUM:
    case eoAVG:
      VerifyOperand(argument, kNumericTypes | kDateTimeTypes, kPlacedFloat);
      break;
    case eoSTDDEV:
      VerifyOperand(argument, kNumericTypes, kPlacedFloat);
      break;
    case eoMIN:
    case eoMAX:
      VerifyOperand(argument, kAllTypes & ~kBlobTypes, kPlacedText);
      break;
    case eoCOUNT:
      // COUNT(*) counts rows; any other argument counts its values.
      if (argument.FTokenType != etFIELD || argument.FFieldName != "*") {
        VerifyOperand(argument, kAllTypes, kPlacedText);
      }
      break;
    default:  // LIST
      VerifyOperand(argument, kListableTypes, kPlacedText);
      if (node.FArgumentExpTokens.size() > 1) {
        VerifyOperand(*node.FArgumentExpTokens[1], kStringTypes, kPlacedText);
      }
      break;
  }
  SetNodeType(node, AggregateResultType(node.FTokenOperator, argument));
}

void TExpressionVerifier::VerifyBranches(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  std::vector<TExpToken*> results;
  switch (node.FTokenOperator) {
    case eoIF:
      VerifyCondition(*arguments[0]);
      CheckBooleanTypes(*arguments[0]);
      results = {arguments[1].get(), arguments[2].get()};
      break;
    case eoIFNULL:
      Verify(*arguments[0]);
      PlaceParameter(*arguments[0], kAllTypes, kPlacedText);
      results = {arguments[1].get(), arguments[2].get()};
      break;
    case eoNULLIF:
      Verify(*arguments[0]);
      Verify(*arguments[1]);
      CheckComparison(*arguments[0], *arguments[1], eoEQ);
      results = {arguments[0].get()};
      break;
    case eoCOALESCE:
      for (auto& argument : arguments) results.push_back(argument.get());
      break;
    default:  // CASE: WHEN condition THEN result options and an ELSE result
      for (auto& argument : arguments) {
        if (argument->FTokenOperator == eoCASEOPTION) {
          VerifyCondition(*argument->FLeftExpToken);
          CheckBooleanTypes(*argument->FLeftExpToken);
          results.push_back(argument->FRightExpToken.get());
        } else {
          results.push_back(argument->FLeftExpToken.get());
        }
      }
      break;
  }
  if (node.FTokenOperator != eoNULLIF) {
    for (TExpToken* result : results) Verify(*result);
  }
  if (std::all_of(results.begin(), results.end(),
                  [](const TExpToken* r) { return IsNullLiteral(*r); })) {
    GeneralError(node, "At least one of the " + std::string(ExpOperatorName(node.FTokenOperator)) +
                           " expression arguments must be a non-NULL value");
  }
  // The first typed branch decides what the others may be; NULL constants
  // fit any, and a parameter without a value takes the common type.
  std::vector<TExpToken*> typed;
  TTypeSet group = kAllTypes;
  for (TExpToken* result : results) {
    if (IsNullLiteral(*result) || (result->FIsParameter && result->FIsNull)) continue;
    if (typed.empty()) group = BranchGroup(TypeClassOf(*result));
    CheckTypes(*result, group);
    typed.push_back(result);
  }
  const TNodeType common = CommonBranchType(typed);
  for (TExpToken* result : results) PlaceParameter(*result, group, common);
  SetNodeType(node, common);
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken& node) {
  const TFunctionDefinition& definition = *node.FFunctionDefinition;
  auto& arguments = node.FArgumentExpTokens;
  for (size_t i = 0; i < arguments.size(); ++i) {
    TNodeType placed = kPlacedText;
    if (i < definition.ParamDefinitions.size() && definition.ParamDefinitions[i].DataType != 0) {
      placed = {definition.ParamDefinitions[i].DataType, definition.ParamDefinitions[i].SubType};
    }
    // Arguments reach the function as their texts.
    VerifyOperand(*arguments[i], kListableTypes, placed);
  }
  if (definition.ResultType == dtString) {
    SetNodeType(node, {dtString, definition.ResultSubType, kMaxTextValueSize});
  } else {
    SetNodeType(node, {definition.ResultType, definition.ResultSubType});
  }
}

}  // namespace cairn
