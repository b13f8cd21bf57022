#include "engine/expr/expression_evaluator.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/engine.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_value.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"

namespace cairn {
namespace {

bool Truth(const TExpToken& token) {
  return !token.FIsNull && IntegerOf(token) != 0;
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// An integer against a double, exactly (the double is finite).
int CompareIntegerFloat(int64_t i, double d) {
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  const double whole = std::trunc(d);
  const int r = Order(i, static_cast<int64_t>(whole));
  if (r != 0) return r;
  return Order(0.0, d - whole);
}

bool IsFloatClass(TTypeClass c) {
  return InSet(kFloatTypes, c);
}

int CompareNumbers(const TExpToken& a, const TExpToken& b) {
  const TTypeClass ca = TypeClassOf(a);
  const TTypeClass cb = TypeClassOf(b);
  const bool floatA = IsFloatClass(ca);
  const bool floatB = IsFloatClass(cb);
  if (floatA || floatB) {
    if (floatA && floatB) return Order(FloatOf(a), FloatOf(b));
    if (ca == tcBCD || cb == tcBCD) return Order(FloatOf(a), FloatOf(b));
    return floatB ? CompareIntegerFloat(IntegerOf(a), FloatOf(b))
                  : -CompareIntegerFloat(IntegerOf(b), FloatOf(a));
  }
  if (ca == tcBCD || cb == tcBCD) {
    auto amount = [](const TExpToken& t) -> TInt128 {
      int64_t value = 0;
      if (t.FDataType == dtBCD) {
        CurrencyOf(t, value);
        return value;
      }
      return static_cast<TInt128>(IntegerOf(t)) * kCurrencyScale;
    };
    return Order(amount(a), amount(b));
  }
  return Order(IntegerOf(a), IntegerOf(b));
}

// Bytes compare as if the shorter were padded with zeros.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The types whose values are whole numbers of one scale: booleans and
// integers.
bool IsWholeNumber(uint8_t dataType) {
  return dataType == dtInteger || dataType == dtSmallInt || dataType == dtWord ||
         dataType == dtLargeInt || dataType == dtBoolean;
}

// Two values of comparable types, neither NULL nor text.
int CompareValues(const TExpToken& a, const TExpToken& b) {
  if ((IsWholeNumber(a.FDataType) && IsWholeNumber(b.FDataType)) ||
      (a.FDataType == b.FDataType && (a.FDataType == dtDate || a.FDataType == dtTime))) {
    return Order(IntegerOf(a), IntegerOf(b));
  }
  const TTypeClass ca = TypeClassOf(a);
  if (ca == tcDate || ca == tcTimestamp) return Order(TimestampOf(a), TimestampOf(b));
  if (ca == tcTime) return Order(IntegerOf(a), IntegerOf(b));
  if (InSet(kByteTypes, ca)) return CompareBytes(BytesOf(a), BytesOf(b));
  if (InSet(kBlobTypes, ca)) return 0;
  return CompareNumbers(a, b);
}

// Rounds a quotient of currency amounts half away from zero.
TInt128 RoundedQuotient(TInt128 dividend, TInt128 divisor) {
  const TInt128 quotient = dividend / divisor;
  const TInt128 remainder = dividend % divisor;
  const TInt128 twice = remainder < 0 ? -remainder * 2 : remainder * 2;
  const TInt128 magnitude = divisor < 0 ? -divisor : divisor;
  if (twice < magnitude) return quotient;
  return (dividend < 0) != (divisor < 0) ? quotient - 1 : quotient + 1;
}

bool FitsInt64(TInt128 value) {
  return value >= std::numeric_limits<int64_t>::min() &&
         value <= std::numeric_limits<int64_t>::max();
}

}  // namespace

TExpressionEvaluator::TExpressionEvaluator() {
  FErrorCode = CAIRN_SQLEXEC;
}

void TExpressionEvaluator::SetLocale(int32_t localeId) {
  if (localeId == 0) {
    FCollation = nullptr;
  } else {
    FRank = CollationRank(Engine().GetLocaleCharMap(localeId));
    FCollation = &FRank;
  }
}

void TExpressionEvaluator::Evaluate(TExpToken& expression) {
  if (expression.Depth() > kMaxExpressionDepth) {
    GeneralError(expression, NestingDepthMessage(FErrorContext));
  }
  Eval(expression);
}

bool TExpressionEvaluator::EvaluateCondition(TExpToken& expression) {
  Evaluate(expression);
  return Truth(expression);
}

void TExpressionEvaluator::Eval(TExpToken& node) {
  switch (node.FTokenType) {
    case etCONST:
      return;
    case etFIELD:
      EvalField(node);
      return;
    case etUNARY:
      EvalUnary(node);
      return;
    case etBINARY:
      EvalBinary(node);
      return;
    case etEXTBINARY:
      EvalPredicate(node);
      return;
    case etFUNC:
      EvalFunction(node);
      return;
    default:
      GeneralError(node, "Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext);
  }
}

void TExpressionEvaluator::EvalField(TExpToken& node) {
  if (FSource == nullptr) {
    TErrorItems items;
    items.DatabaseName = FErrorDBName;
    items.TableName = FErrorTableName;
    items.Message = "Internal error: Column \"" + node.FFieldName + "\" specified illegally";
    items.Line = node.FLine;
    items.Column = node.FColumn;
    RaiseError(CAIRN_SQLPARSE, items);
  }
  node.FIsNull = !FSource->GetFieldValue(node);
  // A stored NaN is no number to compute with.
  if (!node.FIsNull && (node.FDataType == dtFloat || node.FDataType == dtTimestamp) &&
      std::isnan(FloatOf(node))) {
    node.FIsNull = true;
  }
}

void TExpressionEvaluator::EvalUnary(TExpToken& node) {
  TExpToken& operand = *node.FLeftExpToken;
  Eval(operand);
  if (node.FTokenOperator == eoNOT) {
    PutBoolean(node, !Truth(operand));
    return;
  }
  if (operand.FIsNull || node.FDataType == dtNone) {
    PutNull(node);
    return;
  }
  if (node.FTokenOperator == eoPLUS) {
    TakeValue(operand, node);
    return;
  }
  switch (node.FDataType) {
    case dtFloat:
      PutFloat(node, -FloatOf(operand));
      return;
    case dtBCD: {
      int64_t amount = 0;
      if (!CurrencyOf(operand, amount) || amount == std::numeric_limits<int64_t>::min()) {
        OverflowError(node);
      }
      PutCurrency(node, -amount);
      return;
    }
    default: {
      const int64_t value = IntegerOf(operand);
      if (value == std::numeric_limits<int64_t>::min() ||
          !FitsIntegerType(node.FDataType, -value)) {
        OverflowError(node);
      }
      PutInteger(node, -value);
    }
  }
}

void TExpressionEvaluator::EvalBinary(TExpToken& node) {
  TExpToken& left = *node.FLeftExpToken;
  TExpToken& right = *node.FRightExpToken;
  switch (node.FTokenOperator) {
    case eoAND:
      Eval(left);
      if (Truth(left)) Eval(right);
      PutBoolean(node, Truth(left) && Truth(right));
      return;
    case eoOR:
      Eval(left);
      if (!Truth(left)) Eval(right);
      PutBoolean(node, Truth(left) || Truth(right));
      return;
    case eoEQ:
    case eoNE:
    case eoLT:
    case eoGT:
    case eoLE:
    case eoGE:
      Eval(left);
      Eval(right);
      PutBoolean(node, Compare(node.FTokenOperator, left, right, node));
      return;
    default:
      EvalArithmetic(node);
  }
}

bool TExpressionEvaluator::Compare(TExpOperator op, const TExpToken& left, const TExpToken& right,
                                   const TExpToken& node) const {
  int order;
  if (IsTextType(left) && IsTextType(right)) {
    order = CompareTexts(left.FIsNull ? std::string_view() : TextOf(left),
                         right.FIsNull ? std::string_view() : TextOf(right), node.FCaseInsensitive,
                         node.FPartialLength, FCollation);
  } else if (left.FIsNull || right.FIsNull) {
    const bool bothNull = left.FIsNull && right.FIsNull;
    return op == eoEQ ? bothNull : op == eoNE ? !bothNull : false;
  } else {
    order = CompareValues(left, right);
  }
  switch (op) {
    case eoEQ:
      return order == 0;
    case eoNE:
      return order != 0;
    case eoLT:
      return order < 0;
    case eoGT:
      return order > 0;
    case eoLE:
      return order <= 0;
    default:
      return order >= 0;
  }
}

void TExpressionEvaluator::EvalArithmetic(TExpToken& node) {
  Eval(*node.FLeftExpToken);
  Eval(*node.FRightExpToken);
  Arithmetic(node.FTokenOperator, *node.FLeftExpToken, *node.FRightExpToken, node);
}

void TExpressionEvaluator::Arithmetic(TExpOperator op, const TExpToken& left,
                                      const TExpToken& right, TExpToken& node) const {
  if (IsTextType(node)) {
    const std::string_view a = left.FIsNull ? std::string_view() : TextOf(left);
    const std::string_view b = right.FIsNull ? std::string_view() : TextOf(right);
    char* out = TextRoom(node, a.size() + b.size());
    if (!a.empty()) std::memcpy(out, a.data(), a.size());
    if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
    return;
  }
  if (left.FIsNull || right.FIsNull) {
    PutNull(node);
    return;
  }
  switch (node.FDataType) {
    case dtDate:
    case dtTime:
    case dtTimestamp: {
      // The date, time or timestamp moves by the number (days,
      // milliseconds).
      const bool leftMoves = left.FDataType == node.FDataType;
      const TExpToken& moved = leftMoves ? left : right;
      const TExpToken& by = leftMoves ? right : left;
      if (node.FDataType == dtTimestamp) {
        const double step = FloatOf(by);
        const double value = FloatOf(moved) + (op == eoSUB ? -step : step);
        int32_t day = 0;
        int32_t ms = 0;
        if (!DecodeTimestamp(value, day, ms)) DateRangeError(node);
        PutFloat(node, value);
        return;
      }
      int64_t step = IntegerOf(by);
      if (node.FDataType == dtTime) step %= kMillisecondsPerDay;
      int64_t value = 0;
      if (op == eoSUB ? __builtin_sub_overflow(IntegerOf(moved), step, &value)
                      : __builtin_add_overflow(IntegerOf(moved), step, &value)) {
        DateRangeError(node);
      }
      if (node.FDataType == dtTime) {
        value = (value % kMillisecondsPerDay + kMillisecondsPerDay) % kMillisecondsPerDay;
      } else if (!FitsIntegerType(dtDate, value)) {
        DateRangeError(node);
      }
      PutInteger(node, value);
      return;
    }
    case dtFloat: {
      const double a = FloatOf(left);
      const double b = FloatOf(right);
      if ((op == eoDIV || op == eoMOD) && b == 0) {
        PutNull(node);
        return;
      }
      const double value = op == eoADD   ? a + b
                           : op == eoSUB ? a - b
                           : op == eoMUL ? a * b
                           : op == eoDIV ? a / b
                                         : std::fmod(a, b);
      if (std::isfinite(value)) {
        PutFloat(node, value);
      } else {
        PutNull(node);
      }
      return;
    }
    case dtBCD: {
      int64_t a = 0;
      int64_t b = 0;
      if (!CurrencyOf(left, a) || !CurrencyOf(right, b)) OverflowError(node);
      if ((op == eoDIV || op == eoMOD) && b == 0) {
        PutNull(node);
        return;
      }
      TInt128 value;
      switch (op) {
        case eoADD:
          value = static_cast<TInt128>(a) + b;
          break;
        case eoSUB:
          value = static_cast<TInt128>(a) - b;
          break;
        case eoMUL:
          value = RoundedQuotient(static_cast<TInt128>(a) * b, kCurrencyScale);
          break;
        case eoDIV:
          value = RoundedQuotient(static_cast<TInt128>(a) * kCurrencyScale, b);
          break;
        default:
          value = static_cast<TInt128>(a) % b;
          break;
      }
      int64_t rounded = 0;
      if (!FitsInt64(value) ||
          !RoundCurrency(static_cast<int64_t>(value), node.FDataDecimals, rounded)) {
        OverflowError(node);
      }
      PutCurrency(node, rounded);
      return;
    }
    case dtInteger:
    case dtLargeInt: {
      const int64_t a = IntegerOf(left);
      const int64_t b = IntegerOf(right);
      int64_t value = 0;
      bool overflow = false;
      switch (op) {
        case eoADD:
          overflow = __builtin_add_overflow(a, b, &value);
          break;
        case eoSUB:
          overflow = __builtin_sub_overflow(a, b, &value);
          break;
        case eoMUL:
          overflow = __builtin_mul_overflow(a, b, &value);
          break;
        default:  // DIV and MOD
          if (b == 0) {
            PutNull(node);
            return;
          }
          if (b == -1) {
            // The one quotient that leaves the range: the smallest by -1.
            overflow = op == eoDIV && a == std::numeric_limits<int64_t>::min();
            value = op == eoDIV && !overflow ? -a : 0;
          } else {
            value = op == eoDIV ? a / b : a % b;
          }
      }
      if (overflow || !FitsIntegerType(node.FDataType, value)) OverflowError(node);
      PutInteger(node, value);
      return;
    }
    default:
      PutNull(node);
  }
}

void TExpressionEvaluator::EvalPredicate(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  TExpToken& tested = *arguments[0];
  Eval(tested);
  bool holds = false;
  switch (node.FTokenOperator) {
    case eoBETWEEN:
    case eoNOTBETWEEN:
      Eval(*arguments[1]);
      holds = Compare(eoGE, tested, *arguments[1], node);
      if (holds) {
        Eval(*arguments[2]);
        holds = Compare(eoLE, tested, *arguments[2], node);
      }
      PutBoolean(node, node.FTokenOperator == eoBETWEEN ? holds : !holds);
      return;
    case eoIN:
    case eoNOTIN:
      for (size_t i = 1; i < arguments.size() && !holds; ++i) {
        Eval(*arguments[i]);
        holds = Compare(eoEQ, tested, *arguments[i], node);
      }
      PutBoolean(node, node.FTokenOperator == eoIN ? holds : !holds);
      return;
    case eoSUBIN:
    case eoNOTSUBIN:
      if (FSource == nullptr || !FSource->SubSelectContains(*arguments[1], tested, holds)) {
        TErrorItems items;
        items.DatabaseName = FErrorDBName;
        items.TableName = FErrorTableName;
        items.Message =
            "Internal error: Sub-query \"" + arguments[1]->FTokenLiteral + "\" specified illegally";
        items.Line = node.FLine;
        items.Column = node.FColumn;
        RaiseError(CAIRN_SQLPARSE, items);
      }
      PutBoolean(node, node.FTokenOperator == eoSUBIN ? holds : !holds);
      return;
    default: {  // LIKE, NOT LIKE
      TExpToken& pattern = *arguments[1];
      Eval(pattern);
      std::string_view escape;
      if (arguments.size() > 2) {
        TExpToken& character = *arguments[2];
        Eval(character);
        if (!character.FIsNull) {
          escape = TextOf(character);
          if (CharacterCount(escape) != 1) {
            GeneralError(character, "Expected single character but instead found " +
                                        character.FTokenLiteral + " in " + FErrorContext);
          }
        }
      }
      holds = !tested.FIsNull && !pattern.FIsNull &&
              MatchLike(TextOf(tested), TextOf(pattern), escape, node.FCaseInsensitive);
      PutBoolean(node, node.FTokenOperator == eoLIKE ? holds : !holds);
    }
  }
}

void TExpressionEvaluator::TakeValue(const TExpToken& value, TExpToken& node) const {
  if (!ConvertValue(value, node))
    RaiseAt(node, "Cannot convert the value of " + value.FTokenLiteral);
}

void TExpressionEvaluator::PutSlice(TExpToken& node, std::string_view text) const {
  char* out = TextRoom(node, text.size());
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
}

char* TExpressionEvaluator::TextRoom(TExpToken& node, size_t bytes) const {
  if (node.FDataType == dtBlob) {
    if (bytes > static_cast<size_t>(kMaxMemoValueSize)) {
      RaiseAt(node, "Text longer than " + std::to_string(kMaxMemoValueSize) + " bytes");
    }
    node.FValue.resize(bytes);
  } else {
    const size_t limit = static_cast<size_t>(std::max(node.FDataSize - 1, 0));
    if (bytes > limit) RaiseAt(node, "Text longer than " + std::to_string(limit) + " bytes");
    if (node.FValue.size() < bytes + 1) node.FValue.resize(bytes + 1);
    node.FValue[bytes] = 0;
  }
  node.FIsNull = bytes == 0;
  return reinterpret_cast<char*>(node.FValue.data());
}

void TExpressionEvaluator::RaiseAt(const TExpToken& node, std::string_view problem) const {
  GeneralError(node,
               std::string(problem) + " computing " + node.FTokenLiteral + " in " + FErrorContext);
}

void TExpressionEvaluator::OverflowError(const TExpToken& node) const {
  RaiseAt(node, "Numeric overflow");
}

void TExpressionEvaluator::DateRangeError(const TExpToken& node) const {
  RaiseAt(node, "Date outside the years 1 to 9999");
}

}  // namespace cairn
