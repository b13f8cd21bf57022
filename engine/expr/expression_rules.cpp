#include "engine/expr/expression_rules.h"

#include <algorithm>

#include "engine/storage/data_file_fields.h"

namespace cairn {
namespace {

TNodeType NumericResultType(TExpOperator op, const TExpToken& a, const TExpToken& b) {
  const TTypeClass ca = TypeClassOf(a);
  const TTypeClass cb = TypeClassOf(b);
  if (InSet(kFloatTypes, ca) || InSet(kFloatTypes, cb)) {
    return {dtFloat, ca == tcCurrency || cb == tcCurrency ? uint8_t{stMoney} : uint8_t{stNone}};
  }
  if (ca == tcBCD || cb == tcBCD) {
    const int da = ca == tcBCD ? a.FDataDecimals : 0;
    const int db = cb == tcBCD ? b.FDataDecimals : 0;
    const int decimals = op == eoMUL ? std::min(4, da + db) : op == eoDIV ? 4 : std::max(da, db);
    return {dtBCD, 0, 0, static_cast<uint8_t>(decimals)};
  }
  return {ca == tcLargeInt || cb == tcLargeInt ? uint8_t{dtLargeInt} : uint8_t{dtInteger}};
}

}  // namespace

TNodeType TypeOfNode(const TExpToken& token) {
  return {token.FDataType, token.FSubType, token.FDataSize, token.FDataDecimals};
}

void SetNodeType(TExpToken& token, const TNodeType& type) {
  token.FDataType = type.DataType;
  token.FSubType = type.SubType;
  token.FDataDecimals = type.Decimals;
  token.SetDataSize(type.DataSize != 0 || type.DataType == dtNone
                        ? type.DataSize
                        : FieldDataSize(type.DataType, type.SubType, 0));
}

TNodeType ArithmeticResultType(TExpOperator op, const TExpToken& left, const TExpToken& right) {
  const TTypeClass l = TypeClassOf(left);
  const TTypeClass r = TypeClassOf(right);
  if (l == tcNull && r == tcNull) return {};
  constexpr TTypeSet kConcatenated = kTextTypes | kBlobTypes;
  if (InSet(kConcatenated, l) || InSet(kConcatenated, r)) {
    return TextResultType(InSet(kBlobTypes, l) || InSet(kBlobTypes, r),
                          TextBound(left) + TextBound(right));
  }
  if (InSet(kDateTimeTypes, l)) return {left.FDataType};
  if (InSet(kDateTimeTypes, r)) return {right.FDataType};
  return NumericResultType(op, l == tcNull ? right : left, r == tcNull ? left : right);
}

int64_t TextBound(const TExpToken& token) {
  if (token.FDataType == dtString) return std::max(token.FDataSize - 1, 0);
  if (token.FDataType == dtBlob) return kMaxMemoValueSize;
  return 0;
}

TNodeType TextResultType(bool memo, int64_t bytes) {
  if (memo) return {dtBlob, stMemo};
  const int64_t capped = std::min<int64_t>(std::max<int64_t>(bytes, 0), kMaxTextValueSize - 1);
  return {dtString, stNone, static_cast<int32_t>(capped + 1)};
}

TTypeSet CastSourceTypes(TTypeClass target) {
  switch (target) {
    case tcFixedChar:
    case tcGUID:
    case tcString:
    case tcMemo:
      return kAllTypes & ~TypeSet({tcGraphic, tcBlob});
    case tcBytes:
    case tcVarBytes:
      return kTextTypes | kByteTypes;
    case tcGraphic:
    case tcBlob:
      return kBlobTypes;
    case tcDate:
    case tcTimestamp:
      return TypeSet({tcDate, tcTimestamp}) | kTextTypes;
    case tcTime:
      return TypeSet({tcTime, tcTimestamp}) | kTextTypes;
    default:  // booleans and numbers
      return kNumericTypes | TypeSet({tcBoolean}) | kTextTypes;
  }
}

bool IsAggregateOperator(TExpOperator op) {
  switch (op) {
    case eoSUM:
    case eoRUNSUM:
    case eoAVG:
    case eoSTDDEV:
    case eoMIN:
    case eoMAX:
    case eoCOUNT:
    case eoLIST:
      return true;
    default:
      return false;
  }
}

bool IsTextFunctionOperator(TExpOperator op) {
  switch (op) {
    case eoUPPER:
    case eoLOWER:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      return true;
    default:
      return false;
  }
}

TNodeType AggregateResultType(TExpOperator op, const TExpToken& argument) {
  switch (op) {
    case eoSUM:
    case eoRUNSUM:
    case eoAVG:
      switch (argument.FDataType) {
        case dtSmallInt:
        case dtWord:
          return {dtInteger};
        case dtInteger:
          return {dtLargeInt};
      }
      return {argument.FDataType, argument.FSubType, 0, argument.FDataDecimals};
    case eoSTDDEV:
      return {dtFloat};
    case eoCOUNT:
      return {dtInteger};
    case eoLIST:
      return {dtBlob, stMemo};
    default:  // MIN, MAX
      return {argument.FDataType,
              argument.FDataType == dtInteger ? uint8_t{stNone} : argument.FSubType,
              argument.FDataSize, argument.FDataDecimals};
  }
}

}  // namespace cairn
