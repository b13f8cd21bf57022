#include "engine/expr/expression_aggregate.h"

#include <cmath>

#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_value.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"

namespace cairn {

namespace {

// LIST's separator: its second argument, "," without one.
std::string SeparatorOf(const TExpToken& aggregate) {
  if (aggregate.FTokenOperator != eoLIST || aggregate.FArgumentExpTokens.size() < 2) {
    return std::string(1, ',');
  }
  return std::string(TextOf(*aggregate.FArgumentExpTokens[1]));
}

}  // namespace

TExpAggregate::TExpAggregate(const TExpToken& aggregate, const TExpressionEvaluator& evaluator)
    : FAggregate(aggregate), FEvaluator(evaluator), FSeparator(SeparatorOf(aggregate)) {
  SetNodeType(FExtreme, TypeOfNode(aggregate));
  Reset();
}

void TExpAggregate::Reset() {
  FCount = 0;
  FIntegerSum = 0;
  FFloatSum = 0;
  FSquareSum = 0;
  FExtreme.FIsNull = true;
  FList.clear();
}

void TExpAggregate::Add(const TExpToken& rowValue) {
  if (rowValue.FIsNull) return;
  const TExpOperator op = FAggregate.FTokenOperator;
  ++FCount;
  switch (op) {
    case eoCOUNT:
      return;
    case eoMIN:
    case eoMAX:
      if (FCount == 1 ||
          FEvaluator.Compare(op == eoMIN ? eoLT : eoGT, rowValue, FExtreme, FAggregate)) {
        CopyValue(rowValue, FExtreme);
      }
      return;
    case eoLIST: {
      const size_t added = (FCount > 1 ? FSeparator.size() : 0) + TextOf(rowValue).size();
      if (FList.size() + added > static_cast<size_t>(kMaxMemoValueSize)) {
        FEvaluator.RaiseAt(FAggregate,
                           "Text longer than " + std::to_string(kMaxMemoValueSize) + " bytes");
      }
      if (FCount > 1) FList += FSeparator;
      FList += TextOf(rowValue);
      return;
    }
    default:
      break;
  }
  const double value = FloatOf(rowValue);
  FFloatSum += value;
  FSquareSum += value * value;
  int64_t amount = 0;
  switch (rowValue.FDataType) {
    case dtBCD:
      CurrencyOf(rowValue, amount);
      break;
    case dtFloat:
    case dtTimestamp:
      return;
    default:
      amount = IntegerOf(rowValue);
  }
  if (__builtin_add_overflow(FIntegerSum, amount, &FIntegerSum)) {
    FEvaluator.OverflowError(FAggregate);
  }
}

void TExpAggregate::Result(TExpToken& result) const {
  const TExpOperator op = FAggregate.FTokenOperator;
  if (op == eoCOUNT) {
    PutInteger(result, FCount);
    return;
  }
  if (FCount == 0) {
    PutNull(result);
    return;
  }
  switch (op) {
    case eoMIN:
    case eoMAX:
      CopyValue(FExtreme, result);
      return;
    case eoLIST:
      PutText(result, FList);
      return;
    case eoSTDDEV: {
      const double n = static_cast<double>(FCount);
      const double variance =
          FCount == 1 ? 0.0 : std::max(0.0, (FSquareSum - FFloatSum * FFloatSum / n) / (n - 1));
      const double deviation = std::sqrt(variance);
      if (std::isfinite(deviation)) {
        PutFloat(result, deviation);
      } else {
        PutNull(result);
      }
      return;
    }
    default:
      break;
  }
  const bool average = op == eoAVG;
  switch (result.FDataType) {
    case dtFloat:
    case dtTimestamp: {
      const double value = average ? FFloatSum / static_cast<double>(FCount) : FFloatSum;
      int32_t day = 0;
      int32_t ms = 0;
      if (!std::isfinite(value)) {
        PutNull(result);
      } else if (result.FDataType == dtTimestamp && !DecodeTimestamp(value, day, ms)) {
        FEvaluator.DateRangeError(FAggregate);
      } else {
        PutFloat(result, value);
      }
      return;
    }
    case dtBCD: {
      int64_t amount = FIntegerSum;
      if (average) {
        const TInt128 sum = FIntegerSum;
        const TInt128 half = FCount / 2;
        amount = static_cast<int64_t>((sum >= 0 ? sum + half : sum - half) / FCount);
      }
      int64_t rounded = 0;
      if (!RoundCurrency(amount, result.FDataDecimals, rounded)) {
        FEvaluator.OverflowError(FAggregate);
      }
      PutCurrency(result, rounded);
      return;
    }
    default: {
      int64_t value = average ? FIntegerSum / FCount : FIntegerSum;
      if (result.FDataType == dtTime) {
        value = (value % kMillisecondsPerDay + kMillisecondsPerDay) % kMillisecondsPerDay;
      } else if (!FitsIntegerType(result.FDataType, value)) {
        if (result.FDataType == dtDate) FEvaluator.DateRangeError(FAggregate);
        FEvaluator.OverflowError(FAggregate);
      }
      PutInteger(result, value);
    }
  }
}

}  // namespace cairn
