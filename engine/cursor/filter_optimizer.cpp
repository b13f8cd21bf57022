#include "engine/cursor/filter_optimizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/directory.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_types.h"
#include "engine/expr/expression_value.h"
#include "engine/expr/text_search_words.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/key.h"
#include "engine/table/data_table.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace cairn {

TOptimizeLevel AndLevel(TOptimizeLevel left, TOptimizeLevel right) {
  if (left == olFull && right == olFull) return olFull;
  if (left == olNone && right == olNone) return olNone;
  return olPartial;
}

TOptimizeLevel OrLevel(TOptimizeLevel left, TOptimizeLevel right) {
  if (left == olNone || right == olNone) return olNone;
  return left == olFull && right == olFull ? olFull : olPartial;
}

namespace {

bool IsComparison(TExpOperator op) {
  return op == eoEQ || op == eoNE || op == eoLT || op == eoGT || op == eoLE || op == eoGE;
}

bool IsAnd(const TExpToken& node) {
  return node.FTokenType == etBINARY && node.FTokenOperator == eoAND;
}

// A constant, or a sign before one (-5 is the minus of 5).
bool IsConstant(const TExpToken& node) {
  if (node.FTokenType == etUNARY &&
      (node.FTokenOperator == eoMINUS || node.FTokenOperator == eoPLUS))
    return IsConstant(*node.FLeftExpToken);
  return node.FTokenType == etCONST;
}

// The value of a constant: the node itself, or a signed constant computed
// into a copy (kept in `folded`); null when computing it fails.
const TExpToken* ConstantValue(const TExpToken& node,
                               std::vector<std::unique_ptr<TExpToken>>& folded) {
  if (node.FTokenType == etCONST) return &node;
  std::unique_ptr<TExpToken> copy = node.Copy();
  try {
    TExpressionEvaluator().Evaluate(*copy);
  } catch (const ECairnEngineError&) {
    return nullptr;
  }
  folded.push_back(std::move(copy));
  return folded.back().get();
}

// A constant that evaluates as NULL in a comparison with a value that is
// not a text.
bool IsNullConstant(const TExpToken& node) {
  return node.FIsNull || node.FDataType == dtNone;
}

// The field a condition tests, directly or through UPPER or LOWER.
struct TTested {
  const TExpToken* Field = nullptr;
  TExpOperator Case = eoNOTDEFINED;  // eoUPPER, eoLOWER, or none
};

bool IsTableField(const TExpToken& node) {
  return node.FTokenType == etFIELD && node.FSourceObject == nullptr && node.FFieldNumber != 0;
}

bool TestedOf(const TExpToken& node, TTested& tested) {
  if (IsTableField(node)) {
    tested = {&node, eoNOTDEFINED};
    return true;
  }
  if (node.FTokenType == etFUNC &&
      (node.FTokenOperator == eoUPPER || node.FTokenOperator == eoLOWER) &&
      node.FArgumentExpTokens.size() == 1) {
    const TExpToken& argument = *node.FArgumentExpTokens[0];
    if (IsTableField(argument) && argument.FDataType == dtString) {
      tested = {&argument, node.FTokenOperator};
      return true;
    }
  }
  return false;
}

// ---- Values as keys of the first field of an index ----

// The first key field of the index a condition uses.
struct TFieldKey {
  int IndexPos = -1;
  const TKeyLayout* Layout = nullptr;
  TKeyField Key;
  int KeySize = 0;
  int PartSize = 0;  // the indicator and the key length of the field
  bool Descending = false;
  bool Float = false;  // NaN keys hold values that evaluate as NULL
};

// One end of a range of values in value order; Key holds KeySize bytes, the
// first Length of which count.
struct TValueEnd {
  enum TKind : uint8_t { veOpen, veInclusive, veExclusive };
  TKind Kind = veOpen;
  std::vector<uint8_t> Key;
  int Length = 0;
};

struct TValueRange {
  TValueEnd Low;
  TValueEnd High;
};

// The rows of a condition on one field: those that evaluate as NULL (or,
// for a text, as '') when Nulls is set, and the values in the ranges.
struct TValueSet {
  bool Nulls = false;
  std::vector<TValueRange> Ranges;
};

// A constant as a key value of the field: its own key when the field can
// hold it exactly (Exact); otherwise, when some value of the field lies
// below it, the key of the largest such value (HasLow).
struct TFit {
  bool Exact = false;
  bool HasLow = false;
  std::vector<uint8_t> Key;
  int Length = 0;
};

std::vector<uint8_t> ValueKey(const TFieldKey& key) {
  // The indicator of a value, then zeros (a key has at least one field).
  std::vector<uint8_t> bytes(static_cast<size_t>(key.KeySize), 0);
  if (!bytes.empty()) bytes.front() = 1;
  return bytes;
}

void EncodeWhole(uint8_t dataType, int64_t value, uint8_t* out) {
  switch (dataType) {
    case dtSmallInt:
      EncodeKeyInt16(static_cast<int16_t>(value), out);
      break;
    case dtWord:
    case dtBoolean:
      EncodeKeyWord(static_cast<uint16_t>(value), out);
      break;
    case dtLargeInt:
      EncodeKeyInt64(value, out);
      break;
    default:  // integer, date, time
      EncodeKeyInt32(static_cast<int32_t>(value), out);
  }
}

// The values a stored field of a whole-number type can hold.
bool WholeDomain(uint8_t dataType, int64_t& least, int64_t& most) {
  switch (dataType) {
    case dtSmallInt:
      least = std::numeric_limits<int16_t>::min();
      most = std::numeric_limits<int16_t>::max();
      return true;
    case dtWord:
    case dtBoolean:
      least = 0;
      most = std::numeric_limits<uint16_t>::max();
      return true;
    case dtInteger:
    case dtDate:
    case dtTime:
      least = std::numeric_limits<int32_t>::min();
      most = std::numeric_limits<int32_t>::max();
      return true;
    case dtLargeInt:
      least = std::numeric_limits<int64_t>::min();
      most = std::numeric_limits<int64_t>::max();
      return true;
  }
  return false;
}

bool IsWholeNumberType(uint8_t dataType) {
  return dataType == dtBoolean || dataType == dtSmallInt || dataType == dtWord ||
         dataType == dtInteger || dataType == dtLargeInt;
}

// A whole-number field against the number floor + (exact ? 0 : a fraction).
void FitWhole(const TFieldKey& key, TInt128 floor, bool exact, TFit& fit) {
  int64_t least = 0;
  int64_t most = 0;
  WholeDomain(key.Key.DataType, least, most);
  fit.Key = ValueKey(key);
  fit.Length = key.PartSize;
  if (floor < least) return;
  const bool above = floor > most || (floor == most && !exact);
  fit.Exact = exact && !above;
  fit.HasLow = !fit.Exact;
  EncodeWhole(key.Key.DataType, above ? most : static_cast<int64_t>(floor), fit.Key.data() + 1);
}

// The same for a double: false for NaN.
bool FitWholeToReal(const TFieldKey& key, double value, TFit& fit) {
  if (std::isnan(value)) return false;
  if (value >= 0x1p63) {
    FitWhole(key, TInt128(std::numeric_limits<int64_t>::max()) + 1, true, fit);
  } else if (value < -0x1p63) {
    FitWhole(key, TInt128(std::numeric_limits<int64_t>::min()) - 1, true, fit);
  } else {
    const double floor = std::floor(value);
    FitWhole(key, static_cast<int64_t>(floor), floor == value, fit);
  }
  return true;
}

// A date field against a timestamp: the day numbers at 00:00.
void FitDateToTimestamp(const TFieldKey& key, double timestamp, TFit& fit) {
  const double perDay = kMillisecondsPerDay;
  double days = std::floor(timestamp / perDay);
  if (days >= 0x1p40 || days <= -0x1p40) {
    FitWhole(key, days > 0 ? TInt128(1) << 40 : -(TInt128(1) << 40), true, fit);
    return;
  }
  while (days * perDay > timestamp) days -= 1;
  while ((days + 1) * perDay <= timestamp) days += 1;
  FitWhole(key, static_cast<int64_t>(days), days * perDay == timestamp, fit);
}

TInt128 FloorDivide(TInt128 value, TInt128 divisor) {
  TInt128 quotient = value / divisor;
  if (value % divisor != 0 && value < 0) quotient -= 1;
  return quotient;
}

// Whether a whole number converts to a double without rounding; otherwise
// `below` is the largest double below it.
bool ExactDouble(int64_t value, double& below) {
  const double d = static_cast<double>(value);
  if (d < 0x1p63 && static_cast<int64_t>(d) == value) {
    below = d;
    return true;
  }
  const bool above = d >= 0x1p63 || static_cast<int64_t>(d) > value;
  below = above ? std::nextafter(d, -INFINITY) : d;
  return false;
}

void FitDouble(const TFieldKey& key, double value, bool exact, TFit& fit) {
  fit.Key = ValueKey(key);
  fit.Length = key.PartSize;
  fit.Exact = exact;
  fit.HasLow = !exact;
  EncodeKeyDouble(value, fit.Key.data() + 1);
}

void FitAmount(const TFieldKey& key, TInt128 amount, TFit& fit) {
  fit.Key = ValueKey(key);
  fit.Length = key.PartSize;
  if (amount < std::numeric_limits<int64_t>::min()) return;
  const bool above = amount > std::numeric_limits<int64_t>::max();
  fit.Exact = !above;
  fit.HasLow = above;
  EncodeKeyInt64(above ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(amount),
                 fit.Key.data() + 1);
}

// A constant that is not NULL against a field that is not a text, compared
// by the evaluation's rules of numbers, dates and times; false when no key
// stands for it.
bool FitNumber(const TFieldKey& key, const TExpToken& constant, TFit& fit) {
  const uint8_t field = key.Key.DataType;
  const uint8_t type = constant.FDataType;
  switch (field) {
    case dtDate:
    case dtTime:
      if (type == field) {
        FitWhole(key, IntegerOf(constant), true, fit);
        return true;
      }
      if (field == dtDate && type == dtTimestamp) {
        const double timestamp = TimestampOf(constant);
        if (std::isnan(timestamp)) return false;
        FitDateToTimestamp(key, timestamp, fit);
        return true;
      }
      return false;
    case dtTimestamp: {
      if (type != dtDate && type != dtTimestamp) return false;
      const double value = TimestampOf(constant);
      if (std::isnan(value)) return false;
      FitDouble(key, value, true, fit);
      return true;
    }
    case dtFloat: {
      if (IsWholeNumberType(type)) {
        double below = 0;
        const bool exact = ExactDouble(IntegerOf(constant), below);
        FitDouble(key, below, exact, fit);
        return true;
      }
      if (type != dtFloat && type != dtBCD) return false;
      const double value = FloatOf(constant);
      if (std::isnan(value)) return false;
      FitDouble(key, value, true, fit);
      return true;
    }
    case dtBCD: {
      if (IsWholeNumberType(type)) {
        FitAmount(key, TInt128(IntegerOf(constant)) * kCurrencyScale, fit);
        return true;
      }
      int64_t amount = 0;
      if (type != dtBCD || !CurrencyOf(constant, amount)) return false;
      FitAmount(key, amount, fit);
      return true;
    }
  }
  if (!IsWholeNumberType(field)) return false;
  if (IsWholeNumberType(type)) {
    FitWhole(key, IntegerOf(constant), true, fit);
    return true;
  }
  if (type == dtFloat) return FitWholeToReal(key, FloatOf(constant), fit);
  if (type == dtBCD) {
    int64_t amount = 0;
    if (!CurrencyOf(constant, amount)) return false;
    FitWhole(key, FloorDivide(amount, kCurrencyScale), amount % kCurrencyScale == 0, fit);
    return true;
  }
  return false;
}

// A text constant (already in the case of the keys) against a string
// field, over the comparison's partial length (0: the whole text). A text
// longer than the field holds has its first bytes as the largest value
// below it.
void FitText(const TFieldKey& key, std::string_view text, int32_t partialLength, TFit& fit) {
  const int keyLength = key.PartSize - 1;
  const bool partial = partialLength > 0 && partialLength < keyLength;
  if (partialLength > 0) text = text.substr(0, static_cast<size_t>(partialLength));
  const size_t most = static_cast<size_t>(std::max(keyLength - 1, 0));
  fit.Key = ValueKey(key);
  fit.Length = partial ? 1 + partialLength : key.PartSize;
  fit.Exact = text.size() <= most;
  fit.HasLow = !fit.Exact;
  const size_t bytes = std::min(text.size(), most);
  if (bytes > 0) std::memcpy(fit.Key.data() + 1, text.data(), bytes);
}

TValueEnd EndAt(const TFit& fit, bool inclusive) {
  return {inclusive ? TValueEnd::veInclusive : TValueEnd::veExclusive, fit.Key, fit.Length};
}

// The values (not the NULLs) for which `value op constant` holds.
void AddValues(TExpOperator op, const TFit& fit, TValueSet& set) {
  const TValueEnd open;
  auto add = [&](TValueEnd low, TValueEnd high) {
    set.Ranges.push_back({std::move(low), std::move(high)});
  };
  switch (op) {
    case eoEQ:
      if (fit.Exact) add(EndAt(fit, true), EndAt(fit, true));
      break;
    case eoNE:
      if (fit.Exact) {
        add(open, EndAt(fit, false));
        add(EndAt(fit, false), open);
      } else {
        add(open, open);
      }
      break;
    case eoLT:
    case eoLE:
      if (fit.Exact || fit.HasLow) add(open, EndAt(fit, fit.HasLow || op == eoLE));
      break;
    default:  // GT, GE
      if (fit.Exact) {
        add(EndAt(fit, op == eoGE), open);
      } else if (fit.HasLow) {
        add(EndAt(fit, false), open);
      } else {
        add(open, open);
      }
  }
}

// Whether '' (a NULL text) satisfies `'' op text`.
bool EmptyTextHolds(TExpOperator op, bool textEmpty) {
  switch (op) {
    case eoEQ:
    case eoGE:
      return textEmpty;
    case eoNE:
    case eoLT:
      return !textEmpty;
    case eoLE:
      return true;
    default:
      return false;
  }
}

// ---- Key ranges ----

TKeyBound BoundAt(std::vector<uint8_t> key, int length, bool after) {
  return {std::move(key), length, after};
}

// The bound before (or after) the entries with a value: blank keys sort
// before them in ascending order and after them in descending order, and
// every entry with a value has the indicator 1.
TKeyBound ValuesBound(const TFieldKey& key, bool afterValues) {
  // The indicator of a value, then zeros (a key has at least one field).
  std::vector<uint8_t> bytes(static_cast<size_t>(key.KeySize), 0);
  if (!bytes.empty()) bytes.front() = 1;
  return BoundAt(std::move(bytes), 1, afterValues);
}

std::vector<uint8_t> NaNKey(const TFieldKey& key) {
  std::vector<uint8_t> bytes = ValueKey(key);
  EncodeKeyDouble(std::numeric_limits<double>::quiet_NaN(), bytes.data() + 1);
  return bytes;
}

// Intervals in key order of a set of values in value order: ascending keys
// put the blanks first, then the values, then (for floats) NaN; descending
// keys the other way round.
TIndexScan ScanOf(const TFieldKey& key, const TValueSet& set) {
  TIndexScan scan;
  scan.IndexPos = key.IndexPos;
  const TKeyBound start;
  if (set.Nulls) {
    if (key.Descending) {
      if (key.Float) scan.Intervals.push_back({start, BoundAt(NaNKey(key), key.PartSize, true)});
      scan.Intervals.push_back({ValuesBound(key, true), start});
    } else {
      scan.Intervals.push_back({start, ValuesBound(key, false)});
      if (key.Float) scan.Intervals.push_back({BoundAt(NaNKey(key), key.PartSize, false), start});
    }
  }
  // The end of the values beyond which only NaN keys lie.
  const TKeyBound valuesEnd =
      key.Float ? BoundAt(NaNKey(key), key.PartSize, key.Descending) : start;
  for (const TValueRange& range : set.Ranges) {
    const TValueEnd& first = key.Descending ? range.High : range.Low;
    const TValueEnd& last = key.Descending ? range.Low : range.High;
    TKeyInterval interval;
    if (first.Kind == TValueEnd::veOpen) {
      interval.From = key.Descending ? valuesEnd : ValuesBound(key, false);
    } else {
      interval.From = BoundAt(first.Key, first.Length, first.Kind == TValueEnd::veExclusive);
    }
    if (last.Kind == TValueEnd::veOpen) {
      interval.To = key.Descending ? ValuesBound(key, true) : valuesEnd;
    } else {
      interval.To = BoundAt(last.Key, last.Length, last.Kind == TValueEnd::veInclusive);
    }
    scan.Intervals.push_back(std::move(interval));
  }
  return scan;
}

}  // namespace

// ---- The optimizer ----

namespace {

// How a text condition's constant meets the keys: the index must be
// case-insensitive (upper-cased keys) or not, and the constant is taken as
// written or upper-cased. False when no index can answer the condition.
bool TextCase(const TTested& tested, bool caseInsensitive, TExpOperator op,
              std::string_view constant, bool& upperKeys, bool& upperConstant) {
  if (tested.Case == eoNOTDEFINED) {
    upperKeys = upperConstant = caseInsensitive;
    return true;
  }
  upperKeys = true;
  if (caseInsensitive) {
    upperConstant = true;
    return true;
  }
  if (tested.Case == eoUPPER) {
    // UPPER(x) = c holds when the keys, x upper-cased, equal c as written.
    upperConstant = false;
    return true;
  }
  // LOWER(x) = c matches the upper-cased keys only when c is all lower case;
  // an order of lower-cased texts is no order of upper-cased ones.
  upperConstant = true;
  return (op == eoEQ || op == eoNE || op == eoLIKE) && LowerCase(constant) == constant;
}

std::string CaseOf(std::string_view text, bool upper) {
  std::string result(text);
  if (upper) {
    for (char& c : result) c = UpperChar(c);
  }
  return result;
}

}  // namespace

TFilterOptimizer::TFilterOptimizer(TDataTable& table) : FTable(table) {}

TOptimizeLevel TFilterOptimizer::Rate(TExpToken& tree, bool calculateCosts, TFilterPlan& plan) {
  plan.clear();
  FRecordsUsed = FTable.RecordSlotsUsed();
  FRecordSize = FTable.RecordLength();
  return RateNode(tree, calculateCosts, plan);
}

TOptimizeLevel TFilterOptimizer::RateNode(TExpToken& node, bool calculateCosts, TFilterPlan& plan) {
  node.FOptimizeLevel = olNone;
  node.FOptimizeCount = calculateCosts ? FRecordsUsed : 0;
  node.FOptimizeCost = calculateCosts ? FRecordsUsed * FRecordSize : 0;
  if (node.FTokenType == etBINARY &&
      (node.FTokenOperator == eoAND || node.FTokenOperator == eoOR)) {
    TExpToken& left = *node.FLeftExpToken;
    TExpToken& right = *node.FRightExpToken;
    RateNode(left, calculateCosts, plan);
    RateNode(right, calculateCosts, plan);
    if (node.FTokenOperator == eoOR) {
      node.FOptimizeLevel = OrLevel(left.FOptimizeLevel, right.FOptimizeLevel);
      if (calculateCosts && node.FOptimizeLevel != olNone) {
        node.FOptimizeCount = static_cast<int32_t>(
            std::min<int64_t>(int64_t{left.FOptimizeCount} + right.FOptimizeCount, FRecordsUsed));
        node.FOptimizeCost = left.FOptimizeCost + right.FOptimizeCost;
      }
      return node.FOptimizeLevel;
    }
    if (calculateCosts) {
      // Reading the cheaper side's rows costs less than the other side's
      // index work: the other side is checked on those rows instead.
      TExpToken& cheaper = left.FOptimizeCost <= right.FOptimizeCost ? left : right;
      TExpToken& other = &cheaper == &left ? right : left;
      const int64_t reading = int64_t{cheaper.FOptimizeCount} * FRecordSize;
      if (reading < other.FOptimizeCost) {
        other.FOptimizeLevel = olNone;
        other.FOptimizeCount = cheaper.FOptimizeCount;
        other.FOptimizeCost = reading;
      }
      node.FOptimizeCount = std::min(left.FOptimizeCount, right.FOptimizeCount);
      node.FOptimizeCost = left.FOptimizeCost + right.FOptimizeCost;
    }
    node.FOptimizeLevel = AndLevel(left.FOptimizeLevel, right.FOptimizeLevel);
    return node.FOptimizeLevel;
  }
  if (node.FTokenType == etUNARY && node.FTokenOperator == eoNOT) {
    TExpToken& operand = *node.FLeftExpToken;
    // Only an exact set has a complement that holds every row of NOT.
    if (RateNode(operand, calculateCosts, plan) == olFull) {
      node.FOptimizeLevel = olPartial;
      if (calculateCosts) {
        node.FOptimizeCount = std::max(0, FRecordsUsed - operand.FOptimizeCount);
        node.FOptimizeCost = operand.FOptimizeCost + node.FOptimizeCount * FRecordSize;
      }
    }
    return node.FOptimizeLevel;
  }
  TConditionScans scans;
  TOptimizeLevel level = olNone;
  if (!PlanCondition(node, scans, level)) return olNone;
  node.FOptimizeLevel = level;
  if (calculateCosts) {
    const int32_t found = CountScans(scans);
    node.FOptimizeCount = scans.Complement ? std::max(0, FRecordsUsed - found) : found;
    node.FOptimizeCost = ScanCost(scans, found);
    if (scans.Complement) node.FOptimizeCost += node.FOptimizeCount * FRecordSize;
  }
  plan[&node] = std::move(scans);
  return level;
}

bool TFilterOptimizer::PlanCondition(TExpToken& node, TConditionScans& scans,
                                     TOptimizeLevel& level) {
  const bool negated = node.FTokenOperator == eoNOTBETWEEN || node.FTokenOperator == eoNOTIN ||
                       node.FTokenOperator == eoNOTLIKE;
  TExpOperator op = node.FTokenOperator;
  // The tested value and the constants it is compared with.
  const TExpToken* testedNode = nullptr;
  std::vector<const TExpToken*> constants;
  if (node.FTokenType == etBINARY && IsComparison(op)) {
    // A constant on the left is turned round, the operator mirrored.
    if (IsConstant(*node.FLeftExpToken) && !IsConstant(*node.FRightExpToken)) {
      std::swap(node.FLeftExpToken, node.FRightExpToken);
      node.FTokenOperator = op = MirroredOperator(op);
    }
    testedNode = node.FLeftExpToken.get();
    constants.push_back(node.FRightExpToken.get());
  } else if (node.FTokenType == etEXTBINARY &&
             (op == eoBETWEEN || op == eoNOTBETWEEN || op == eoIN || op == eoNOTIN ||
              op == eoLIKE || op == eoNOTLIKE)) {
    testedNode = node.FArgumentExpTokens[0].get();
    for (size_t i = 1; i < node.FArgumentExpTokens.size(); ++i)
      constants.push_back(node.FArgumentExpTokens[i].get());
  } else if (node.FTokenType == etFUNC && op == eoTEXTSEARCH) {
    const TExpToken& words = *node.FArgumentExpTokens[0];
    const TExpToken& column = *node.FArgumentExpTokens[1];
    const TIndexDefinition& text = FTable.GetIndexDefinition(kFullTextIndexPos);
    if (!IsConstant(words) || !IsTableField(column) ||
        std::find(text.KeyFields.begin(), text.KeyFields.end(), column.FFieldNumber) ==
            text.KeyFields.end())
      return false;
    // Every word's entries; no words at all find nothing.
    const TKeyLayout& layout = FTable.KeyLayout(kFullTextIndexPos);
    TIndexScan none;
    none.IndexPos = kFullTextIndexPos;
    if (!words.FIsNull) {
      const TFieldDefinition* field = FTable.GetFieldDefinitionByNumber(column.FFieldNumber);
      for (const TTextSearchWord& word :
           TextSearchWords(FTable.DataDirectory().DataEngine(), FTable.ProperTableName(),
                           field->FieldName, TextOf(words), FTable.TextIndexParams())) {
        std::vector<uint8_t> key(kFullTextKeySize, 0);
        layout.BuildTextKey(column.FFieldNumber, word.Key, 0, key.data());
        // The field number and the word, whole or as a prefix.
        const int length =
            3 + (word.Prefix ? static_cast<int>(word.Key.size()) : kMaxTextWordLength + 1);
        TIndexScan scan;
        scan.IndexPos = kFullTextIndexPos;
        scan.Intervals.push_back({BoundAt(key, length, false), BoundAt(key, length, true)});
        scans.Scans.push_back(std::move(scan));
      }
    }
    if (scans.Scans.empty()) scans.Scans.push_back(none);
    level = olFull;
    return true;
  } else {
    return false;
  }
  std::vector<std::unique_ptr<TExpToken>> folded;
  for (const TExpToken*& constant : constants) {
    if (!IsConstant(*constant)) return false;
    constant = ConstantValue(*constant, folded);
    if (constant == nullptr) return false;
  }
  TTested tested;
  if (!TestedOf(*testedNode, tested)) return false;
  const TFieldDefinition* field = FTable.GetFieldDefinitionByNumber(tested.Field->FFieldNumber);
  if (field == nullptr || field->DataType == dtBlob || field->DataType == dtBytes ||
      field->DataType == dtVarBytes ||
      (field->DataType == dtString && field->SubType == stWideChar))
    return false;
  const bool text = field->DataType == dtString;
  // A text field compares with a text as texts (a NULL text is ''), with a
  // NULL of no type as with a NULL.
  auto asText = [&](const TExpToken& constant) { return text && IsTextType(constant); };
  const bool isLike = op == eoLIKE || op == eoNOTLIKE;
  if (isLike && !asText(*constants[0])) return false;
  // The case of the keys and of the constants.
  bool upperKeys = false;
  bool upperConstants = false;
  if (text) {
    const TExpOperator caseOp = isLike ? eoLIKE : (op == eoIN || op == eoNOTIN) ? eoEQ : op;
    for (const TExpToken* constant : constants) {
      const std::string_view value =
          constant->FIsNull || !IsTextType(*constant) ? std::string_view() : TextOf(*constant);
      if (!TextCase(tested, node.FCaseInsensitive, caseOp, value, upperKeys, upperConstants))
        return false;
    }
  } else if (tested.Case != eoNOTDEFINED) {
    return false;
  }
  // The index: the first field is the field; for texts the case of the
  // keys fits; the smallest key, the first on a tie.
  TFieldKey key;
  for (int pos = 0; pos <= FTable.IndexCount(); ++pos) {
    const TIndexDefinition& index = FTable.GetIndexDefinition(pos);
    if (index.KeyFieldCount == 0 || index.KeyFields[0] != field->FieldNum) continue;
    if (text && index.KeyCaseInsensitive != upperKeys) continue;
    const TKeyLayout& layout = FTable.KeyLayout(pos);
    if (key.Layout != nullptr && layout.KeySize() >= key.KeySize) continue;
    key.IndexPos = pos;
    key.Layout = &layout;
    key.Key = layout.Fields()[0];
    key.KeySize = layout.KeySize();
    key.PartSize = key.Key.KeyLength() + 1;
    key.Descending = key.Key.Descending;
    key.Float = field->DataType == dtFloat || field->DataType == dtTimestamp;
  }
  if (key.Layout == nullptr) return false;

  // The values, by the evaluation's rules.
  TValueSet set;
  level = olFull;
  // One comparison `value cmp constant`; false when no key stands for it.
  auto compare = [&](TExpOperator cmp, const TExpToken& constant, TValueSet& into) {
    if (asText(constant)) {
      const std::string_view value = constant.FIsNull ? std::string_view() : TextOf(constant);
      TFit fit;
      FitText(key, CaseOf(value, upperConstants), node.FPartialLength, fit);
      AddValues(cmp, fit, into);
      into.Nulls = into.Nulls || EmptyTextHolds(cmp, value.empty());
      return true;
    }
    if (IsNullConstant(constant)) {
      // A NULL equals only a NULL and is in no order.
      if (cmp == eoEQ) into.Nulls = true;
      if (cmp == eoNE) into.Ranges.push_back({});
      return true;
    }
    TFit fit;
    if (!FitNumber(key, constant, fit)) return false;
    AddValues(cmp, fit, into);
    into.Nulls = into.Nulls || cmp == eoNE;
    return true;
  };
  switch (op) {
    case eoBETWEEN:
    case eoNOTBETWEEN: {
      TValueSet low;
      TValueSet high;
      if (!compare(eoGE, *constants[0], low) || !compare(eoLE, *constants[1], high)) return false;
      set.Nulls = low.Nulls && high.Nulls;
      if (!low.Ranges.empty() && !high.Ranges.empty())
        set.Ranges.push_back({low.Ranges[0].Low, high.Ranges[0].High});
      break;
    }
    case eoIN:
    case eoNOTIN:
      for (const TExpToken* constant : constants) {
        if (!compare(eoEQ, *constant, set)) return false;
      }
      break;
    case eoLIKE:
    case eoNOTLIKE: {
      const TExpToken& pattern = *constants[0];
      if (pattern.FIsNull) break;  // LIKE NULL holds nowhere
      std::string_view escape;
      if (constants.size() > 1 && !constants[1]->FIsNull) {
        escape = TextOf(*constants[1]);
        if (CharacterCount(escape) != 1) return false;
      }
      // The literal characters before the first wildcard.
      const std::string_view p = TextOf(pattern);
      std::string prefix;
      size_t i = 0;
      while (i < p.size() && p[i] != '%' && p[i] != '_') {
        size_t next = NextCharacter(p, i);
        if (!escape.empty() && p.substr(i, next - i) == escape) {
          if (next >= p.size()) return false;
          i = next;
          next = NextCharacter(p, i);
        }
        prefix.append(p.substr(i, next - i));
        i = next;
      }
      if (prefix.empty()) return false;
      const std::string_view rest = p.substr(i);
      if (!rest.empty() && rest.find_first_not_of('%') != std::string_view::npos) level = olPartial;
      prefix = CaseOf(prefix, upperConstants);
      TFit fit;
      FitText(key, prefix, 0, fit);
      if (!fit.Exact) break;  // no value of the field is that long
      if (!rest.empty()) {
        // Every key that begins with the prefix.
        fit.Length = 1 + static_cast<int>(prefix.size());
      }
      set.Ranges.push_back({EndAt(fit, true), EndAt(fit, true)});
      break;
    }
    default:
      if (!compare(op, *constants[0], set)) return false;
  }
  if (op == eoNE && node.FPartialLength > 0) level = olPartial;
  scans.Scans.push_back(ScanOf(key, set));
  if (negated) {
    if (level != olFull) return false;
    scans.Complement = true;
    level = olPartial;
  }
  return true;
}

int32_t TFilterOptimizer::CountScans(const TConditionScans& condition) {
  int64_t found = -1;
  for (const TIndexScan& scan : condition.Scans) {
    if (FTable.GetIndexDefinition(scan.IndexPos).NoKeyStatistics) return 0;
    const int32_t entries = FTable.IndexEntryCount(scan.IndexPos);
    int64_t count = 0;
    TIndexPosition at;
    for (const TKeyInterval& interval : scan.Intervals) {
      auto place = [&](const TKeyBound& bound, int32_t whole) {
        if (bound.Key.empty()) return whole;
        FTable.SeekKey(scan.IndexPos, bound.Key.data(), bound.Length, bound.After, at);
        return at.Sequence;
      };
      const int32_t from = place(interval.From, 1);
      const int32_t to = place(interval.To, entries + 1);
      count += std::max(0, to - from);
    }
    found = found < 0 ? count : std::min(found, count);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(found, 0, FRecordsUsed));
}

int64_t TFilterOptimizer::ScanCost(const TConditionScans& condition, int32_t count) const {
  if (condition.Scans.empty()) return 0;
  const int pos = condition.Scans[0].IndexPos;
  const int64_t bytes = int64_t{count} * FTable.KeyLayout(pos).KeySize();
  const bool compressed = FTable.GetIndexDefinition(pos).KeyCompressionType != icNone;
  return bytes + bytes * (compressed ? 3 : 4) / 10;
}

namespace {

bool Reached(const TKeyLayout& layout, const TIndexPosition& at, const TKeyBound& to) {
  if (to.Key.empty()) return false;
  const int order = layout.Compare(at.Key.data(), to.Key.data(), to.Length);
  return to.After ? order > 0 : order >= 0;
}

}  // namespace

bool TFilterOptimizer::SeekBound(int indexPos, const TKeyBound& from, TIndexPosition& at) {
  return from.Key.empty() ? FTable.SeekFirst(indexPos, at)
                          : FTable.SeekKey(indexPos, from.Key.data(), from.Length, from.After, at);
}

void TFilterOptimizer::WalkBits(int indexPos, TIndexPosition& at, bool on,
                                std::initializer_list<const TKeyBound*> ends, TDataBitmap& bits) {
  const TKeyLayout& layout = FTable.KeyLayout(indexPos);
  for (; on; on = FTable.Step(indexPos, at, true)) {
    for (const TKeyBound* to : ends) {
      if (Reached(layout, at, *to)) return;
    }
    if (at.RecordNumber <= bits.BitCount()) bits.SetBit(at.RecordNumber);
  }
}

void TFilterOptimizer::ScanBits(const TIndexScan& scan, TDataBitmap& bits) {
  TIndexPosition at;
  for (const TKeyInterval& interval : scan.Intervals) {
    const bool on = SeekBound(scan.IndexPos, interval.From, at);
    WalkBits(scan.IndexPos, at, on, {&interval.To}, bits);
  }
}

bool TFilterOptimizer::RestrictRange(const TExpToken& tree, const TFilterPlan& plan,
                                     TDataBitmap& bits) {
  // Two exact conditions of one interval each on the same index (A > 1 AND
  // A < 5): one walk from the later start to the earlier end.
  const TIndexScan* scans[2] = {};
  for (int i = 0; i < 2; ++i) {
    const TExpToken& side = i == 0 ? *tree.FLeftExpToken : *tree.FRightExpToken;
    const auto found = plan.find(&side);
    if (side.FOptimizeLevel != olFull || found == plan.end() || found->second.Complement ||
        found->second.Scans.size() != 1 || found->second.Scans[0].Intervals.size() != 1)
      return false;
    scans[i] = &found->second.Scans[0];
  }
  const int pos = scans[0]->IndexPos;
  if (scans[1]->IndexPos != pos) return false;
  const TKeyInterval& a = scans[0]->Intervals[0];
  const TKeyInterval& b = scans[1]->Intervals[0];
  TIndexPosition atA;
  TIndexPosition atB;
  TDataBitmap found;
  found.SetBitCount(bits.BitCount());
  if (SeekBound(pos, a.From, atA) && SeekBound(pos, b.From, atB)) {
    const TKeyLayout& layout = FTable.KeyLayout(pos);
    TIndexPosition& start =
        layout.Compare(atA.Key.data(), atB.Key.data(), layout.KeySize()) >= 0 ? atA : atB;
    WalkBits(pos, start, true, {&a.To, &b.To}, found);
  }
  bits.AndBits(found);
  return true;
}

void TFilterOptimizer::ConditionBits(const TConditionScans& condition, TDataBitmap& bits) {
  TDataBitmap found;
  TDataBitmap more;
  for (size_t i = 0; i < condition.Scans.size(); ++i) {
    TDataBitmap& into = i == 0 ? found : more;
    into.SetBitCount(bits.BitCount());
    into.ClearBits();
    ScanBits(condition.Scans[i], into);
    if (i > 0) found.AndBits(more);
  }
  if (condition.Scans.empty()) found.SetBitCount(bits.BitCount());
  if (condition.Complement) found.NotBits();
  bits.AndBits(found);
}

void TFilterOptimizer::Restrict(const TExpToken& tree, const TFilterPlan& plan, TDataBitmap& bits) {
  if (tree.FOptimizeLevel == olNone) return;
  if (tree.FTokenType == etBINARY && tree.FTokenOperator == eoAND) {
    if (RestrictRange(tree, plan, bits)) return;
    Restrict(*tree.FLeftExpToken, plan, bits);
    Restrict(*tree.FRightExpToken, plan, bits);
    return;
  }
  if (tree.FTokenType == etBINARY && tree.FTokenOperator == eoOR) {
    TDataBitmap right = bits;
    Restrict(*tree.FLeftExpToken, plan, bits);
    Restrict(*tree.FRightExpToken, plan, right);
    bits.OrBits(right);
    return;
  }
  if (tree.FTokenType == etUNARY && tree.FTokenOperator == eoNOT) {
    // The operand is exact: its rows are ruled out.
    TDataBitmap rows;
    rows.SetBitCount(bits.BitCount());
    rows.SetBits();
    Restrict(*tree.FLeftExpToken, plan, rows);
    rows.NotBits();
    bits.AndBits(rows);
    return;
  }
  const auto found = plan.find(&tree);
  if (found != plan.end()) ConditionBits(found->second, bits);
}

// ---- Rewrite ----

namespace {

// Whether b should be evaluated before a.
bool Beats(const TExpToken& b, const TExpToken& a, bool calculateCosts) {
  if (!calculateCosts) return b.FOptimizeLevel > a.FOptimizeLevel;
  if (b.FOptimizeCost == a.FOptimizeCost) return false;
  const TExpToken& lower = b.FOptimizeCost < a.FOptimizeCost ? b : a;
  const TExpToken& higher = &lower == &b ? a : b;
  const bool lowerWins = lower.FOptimizeLevel != olNone || higher.FOptimizeLevel == olNone;
  return (lowerWins ? &lower : &higher) == &b;
}

// The cheapest condition of an AND chain.
const TExpToken& Smallest(const TExpToken& node, bool calculateCosts) {
  if (!IsAnd(node)) return node;
  const TExpToken& left = Smallest(*node.FLeftExpToken, calculateCosts);
  const TExpToken& right = Smallest(*node.FRightExpToken, calculateCosts);
  return Beats(right, left, calculateCosts) ? right : left;
}

}  // namespace

bool TFilterOptimizer::Rewrite(TExpToken& tree, bool calculateCosts) {
  if (tree.FTokenType == etUNARY && tree.FTokenOperator == eoNOT)
    return Rewrite(*tree.FLeftExpToken, calculateCosts);
  if (tree.FTokenType != etBINARY || (tree.FTokenOperator != eoAND && tree.FTokenOperator != eoOR))
    return false;
  bool moved = false;
  if (IsAnd(tree) && Beats(Smallest(*tree.FRightExpToken, calculateCosts),
                           Smallest(*tree.FLeftExpToken, calculateCosts), calculateCosts)) {
    std::swap(tree.FLeftExpToken, tree.FRightExpToken);
    moved = true;
  }
  moved = Rewrite(*tree.FLeftExpToken, calculateCosts) || moved;
  moved = Rewrite(*tree.FRightExpToken, calculateCosts) || moved;
  return moved;
}

}  // namespace cairn
