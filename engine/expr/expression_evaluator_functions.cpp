// The evaluator's built-in functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

#include "engine/core/engine.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_value.h"
#include "engine/expr/text_search_words.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {
namespace {

constexpr int64_t kMillisecondsPerHour = 3600000;
constexpr int64_t kMillisecondsPerMinute = 60000;
// The mean year of the Gregorian calendar: 365.2425 days.
constexpr int64_t kMillisecondsPerYear = 31556952000;

bool Truth(const TExpToken& token) {
  return !token.FIsNull && IntegerOf(token) != 0;
}

std::string_view TextOrEmpty(const TExpToken& token) {
  return token.FIsNull ? std::string_view() : TextOf(token);
}

// 0 is Monday: day number 1, 1 January of year 1, was a Monday.
int Weekday(int32_t day) {
  return static_cast<int>((day - 1) % 7);
}

// The week of the year by ISO 8601: weeks begin on Monday, and week 1 holds
// the year's first Thursday.
int IsoWeek(int32_t day) {
  const int32_t thursday = day - Weekday(day) + 3;
  int year, month, dayOfMonth;
  DecodeDate(thursday < 1 ? 1 : thursday, year, month, dayOfMonth);
  return static_cast<int>((thursday - EncodeDate(year, 1, 1)) / 7 + 1);
}

int64_t PowerOfTen(int exponent) {
  int64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// Rounds (or cuts toward zero) an integer to a multiple of unit; false on
// overflow.
bool RoundToUnit(int64_t value, int64_t unit, bool truncate, int64_t& result) {
  int64_t quotient = value / unit;
  const int64_t remainder = value % unit;
  if (!truncate && (remainder < 0 ? -remainder : remainder) >= unit - unit / 2) {
    quotient += value < 0 ? -1 : 1;
  }
  return !__builtin_mul_overflow(quotient, unit, &result);
}

bool ContainsCharacter(std::string_view set, std::string_view character) {
  for (size_t i = 0; i < set.size();) {
    const size_t next = NextCharacter(set, i);
    if (set.substr(i, next - i) == character) return true;
    i = next;
  }
  return false;
}

size_t CountOccurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

void TExpressionEvaluator::EvalFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  if (IsAggregateOperator(node.FTokenOperator)) {
    EvalAggregate(node);
    return;
  }
  if (IsTextFunctionOperator(node.FTokenOperator)) {
    EvalTextFunction(node);
    return;
  }
  switch (node.FTokenOperator) {
    case eoCAST:
      Eval(*arguments[0]);
      TakeValue(*arguments[0], node);
      return;
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCASE:
      EvalBranches(node);
      return;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      EvalTextSearch(node);
      return;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT: {
      const TExpToken& table = *arguments[0];
      const std::string name =
          table.FTokenType == etCONST ? std::string(TextOrEmpty(table)) : table.FFieldName;
      int32_t value = 0;
      if (FSource == nullptr || !FSource->LastAutoIncValue(name, value)) {
        GeneralError(node, "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
      }
      PutInteger(node, value);
      return;
    }
    case eoCUSTOMFUNC:
      EvalCustomFunction(node);
      return;
    case eoCURGUID: {
      std::string text;
      if (int error = CreateGuidText(text)) RaiseError(static_cast<uint16_t>(OSError(error)));
      PutSlice(node, text);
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
    case eoEXTRACTMSECOND:
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
      EvalDateTimeFunction(node);
      return;
    default:
      EvalNumericFunction(node);
  }
}

void TExpressionEvaluator::EvalTextFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  bool anyNull = false;
  for (auto& argument : arguments) {
    Eval(*argument);
    anyNull = anyNull || argument->FIsNull;
  }
  const TExpOperator op = node.FTokenOperator;
  switch (op) {
    case eoLENGTH:
      PutInteger(node, static_cast<int64_t>(CharacterCount(TextOrEmpty(*arguments[0]))));
      return;
    case eoPOS:
    case eoOCCURS: {
      // An empty (NULL) text is found nowhere.
      int64_t result = 0;
      if (!anyNull) {
        const std::string_view part = TextOf(*arguments[0]);
        const std::string_view text = TextOf(*arguments[1]);
        if (op == eoOCCURS) {
          result = static_cast<int64_t>(CountOccurrences(text, part));
        } else if (const size_t at = text.find(part); at != std::string_view::npos) {
          result = static_cast<int64_t>(CharacterCount(text.substr(0, at))) + 1;
        }
      }
      PutInteger(node, result);
      return;
    }
    case eoCONCAT:
      Arithmetic(eoADD, *arguments[0], *arguments[1], node);
      return;
    case eoREPLACE: {
      const TExpToken& s = *arguments[2];
      if (s.FIsNull) {
        PutNull(node);
        return;
      }
      const std::string_view text = TextOf(s);
      const std::string_view old = TextOrEmpty(*arguments[0]);
      const std::string_view replacement = TextOrEmpty(*arguments[1]);
      const size_t count = old.empty() ? 0 : CountOccurrences(text, old);
      char* out = TextRoom(node, text.size() - count * old.size() + count * replacement.size());
      size_t from = 0;
      for (size_t i = 0; i < count; ++i) {
        const size_t at = text.find(old, from);
        if (at > from) std::memcpy(out, text.data() + from, at - from);
        out += at - from;
        if (!replacement.empty()) std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
        from = at + old.size();
      }
      if (from < text.size()) std::memcpy(out, text.data() + from, text.size() - from);
      return;
    }
    default:
      break;
  }
  if (anyNull) {
    PutNull(node);
    return;
  }
  switch (op) {
    case eoUPPER:
    case eoLOWER: {
      const std::string_view text = TextOf(*arguments[0]);
      char* out = TextRoom(node, text.size());
      for (size_t i = 0; i < text.size(); ++i) {
        out[i] = op == eoUPPER ? UpperChar(text[i]) : LowerChar(text[i]);
      }
      return;
    }
    case eoLEFT:
    case eoRIGHT: {
      const std::string_view text = TextOf(*arguments[0]);
      const auto count = static_cast<size_t>(std::max<int64_t>(IntegerOf(*arguments[1]), 0));
      if (op == eoLEFT) {
        PutSlice(node, text.substr(0, CharacterOffset(text, count)));
      } else {
        const size_t characters = CharacterCount(text);
        PutSlice(node,
                 text.substr(CharacterOffset(text, characters > count ? characters - count : 0)));
      }
      return;
    }
    case eoREPEAT: {
      const std::string_view text = TextOf(*arguments[0]);
      const int64_t times = IntegerOf(*arguments[1]);
      if (times <= 0) {
        PutNull(node);
        return;
      }
      size_t total = 0;
      if (__builtin_mul_overflow(text.size(), static_cast<uint64_t>(times), &total)) {
        total = std::numeric_limits<size_t>::max();
      }
      char* out = TextRoom(node, total);
      for (int64_t i = 0; i < times; ++i, out += text.size()) {
        std::memcpy(out, text.data(), text.size());
      }
      return;
    }
    case eoSUBSTRING: {
      const std::string_view text = TextOf(*arguments[0]);
      const int64_t position = std::max<int64_t>(IntegerOf(*arguments[1]), 1);
      const size_t start = CharacterOffset(text, static_cast<size_t>(position - 1));
      std::string_view rest = text.substr(start);
      if (arguments.size() > 2) {
        const auto count = static_cast<size_t>(std::max<int64_t>(IntegerOf(*arguments[2]), 0));
        rest = rest.substr(0, CharacterOffset(rest, count));
      }
      PutSlice(node, rest);
      return;
    }
    default: {  // TRIM: any of the characters of the first argument
      const std::string_view characters = TextOf(*arguments[0]);
      std::string_view text = TextOf(*arguments[1]);
      if (op != eoTRIMTRAILING) {
        size_t start = 0;
        while (
            start < text.size() &&
            ContainsCharacter(characters, text.substr(start, NextCharacter(text, start) - start))) {
          start = NextCharacter(text, start);
        }
        text.remove_prefix(start);
      }
      if (op != eoTRIMLEADING) {
        while (!text.empty()) {
          size_t last = text.size() - 1;
          while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
          if (!ContainsCharacter(characters, text.substr(last))) break;
          text.remove_suffix(text.size() - last);
        }
      }
      PutSlice(node, text);
    }
  }
}

void TExpressionEvaluator::EvalNumericFunction(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  for (auto& argument : arguments) {
    Eval(*argument);
    if (argument->FIsNull) {
      PutNull(node);
      return;
    }
  }
  const TExpOperator op = node.FTokenOperator;
  auto putFloat = [&](double value) {
    // A domain error or an overflow leaves no number: NULL.
    if (std::isfinite(value)) {
      PutFloat(node, value);
    } else {
      PutNull(node);
    }
  };
  switch (op) {
    case eoPI:
      PutFloat(node, std::numbers::pi);
      return;
    case eoRAND: {
      if (!FRandom) FRandom.emplace(std::random_device{}());
      const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(*FRandom);
      putFloat(arguments.empty() ? unit : std::floor(unit * FloatOf(*arguments[0])));
      return;
    }
    case eoMOD:
      Arithmetic(eoMOD, *arguments[0], *arguments[1], node);
      return;
    case eoATAN2:
      putFloat(std::atan2(FloatOf(*arguments[1]), FloatOf(*arguments[0])));
      return;
    case eoPOWER:
      putFloat(std::pow(FloatOf(*arguments[0]), FloatOf(*arguments[1])));
      return;
    default:
      break;
  }
  const TExpToken& x = *arguments[0];
  const double value = FloatOf(x);
  switch (op) {
    case eoACOS:
      putFloat(std::acos(value));
      return;
    case eoASIN:
      putFloat(std::asin(value));
      return;
    case eoATAN:
      putFloat(std::atan(value));
      return;
    case eoCOS:
      putFloat(std::cos(value));
      return;
    case eoCOT:
      putFloat(1.0 / std::tan(value));
      return;
    case eoDEGREES:
      putFloat(value * 180.0 / std::numbers::pi);
      return;
    case eoEXP:
      putFloat(std::exp(value));
      return;
    case eoLOG:
      putFloat(value > 0 ? std::log(value) : NAN);
      return;
    case eoLOG10:
      putFloat(value > 0 ? std::log10(value) : NAN);
      return;
    case eoRADIANS:
      putFloat(value * std::numbers::pi / 180.0);
      return;
    case eoSIN:
      putFloat(std::sin(value));
      return;
    case eoSQRT:
      putFloat(std::sqrt(value));
      return;
    case eoTAN:
      putFloat(std::tan(value));
      return;
    default:
      break;
  }
  // ABS, ROUND, TRUNCATE, CEILING, FLOOR and SIGN keep to the argument's
  // kind of number.
  const TTypeClass c = TypeClassOf(x);
  const bool isFloat = InSet(kFloatTypes, c);
  const bool isBcd = c == tcBCD;
  int64_t integer = isFloat ? 0 : IntegerOf(x);
  if (isBcd && !CurrencyOf(x, integer)) OverflowError(node);
  switch (op) {
    case eoSIGN:
      PutInteger(node, isFloat ? (value > 0) - (value < 0) : (integer > 0) - (integer < 0));
      return;
    case eoCEILING:
    case eoFLOOR: {
      const double rounded = op == eoCEILING ? std::ceil(value) : std::floor(value);
      if (isBcd) {
        int64_t result = integer / kCurrencyScale;
        const bool cut = integer % kCurrencyScale != 0;
        if (cut && op == eoCEILING && integer > 0) ++result;
        if (cut && op == eoFLOOR && integer < 0) --result;
        PutInteger(node, result);
        return;
      }
      if (!isFloat) {
        PutInteger(node, integer);
        return;
      }
      if (!FitsLargeInt(rounded)) OverflowError(node);
      PutInteger(node, static_cast<int64_t>(rounded));
      return;
    }
    case eoABS:
      if (isFloat) {
        PutFloat(node, std::fabs(value));
        return;
      }
      if (integer < 0 && (integer == std::numeric_limits<int64_t>::min() ||
                          (!isBcd && !FitsIntegerType(node.FDataType, -integer)))) {
        OverflowError(node);
      }
      if (isBcd) {
        PutCurrency(node, integer < 0 ? -integer : integer);
      } else {
        PutInteger(node, integer < 0 ? -integer : integer);
      }
      return;
    default: {  // ROUND, TRUNCATE
      const bool truncate = op == eoTRUNCATE;
      const int64_t places =
          std::clamp<int64_t>(arguments.size() > 1 ? IntegerOf(*arguments[1]) : 0, -30, 30);
      if (isFloat) {
        const double scale = std::pow(10.0, static_cast<double>(std::abs(places)));
        double scaled = places >= 0 ? value * scale : value / scale;
        if (!std::isfinite(scaled)) {
          putFloat(value);
          return;
        }
        scaled = truncate ? std::trunc(scaled) : std::round(scaled);
        putFloat(places >= 0 ? scaled / scale : scaled * scale);
        return;
      }
      // Integers and BCD amounts: drop the digits below the place.
      const int64_t dropped = (isBcd ? 4 : 0) - places;
      int64_t result = integer;
      if (dropped > 18) {
        result = 0;
      } else if (dropped > 0 &&
                 !RoundToUnit(integer, PowerOfTen(static_cast<int>(dropped)), truncate, result)) {
        OverflowError(node);
      }
      if (isBcd) {
        PutCurrency(node, result);
      } else if (FitsIntegerType(node.FDataType, result)) {
        PutInteger(node, result);
      } else {
        OverflowError(node);
      }
    }
  }
}

void TExpressionEvaluator::EvalDateTimeFunction(TExpToken& node) {
  const TExpOperator op = node.FTokenOperator;
  if (op == eoCURDATE || op == eoCURTIME || op == eoCURTIMESTAMP) {
    const TLocalDateTime now = LocalDateTime();
    const int32_t day = EncodeDate(now.Year, now.Month, now.Day);
    const int32_t ms = EncodeTime(now.Hour, now.Minute, now.Second, now.Millisecond);
    if (op == eoCURTIMESTAMP) {
      PutFloat(node, EncodeTimestamp(day, ms));
    } else {
      PutInteger(node, op == eoCURDATE ? day : ms);
    }
    return;
  }
  TExpToken& argument = *node.FArgumentExpTokens[0];
  Eval(argument);
  if (argument.FIsNull) {
    PutNull(node);
    return;
  }
  if (op >= eoMSECSYEARS) {
    const int64_t ms = IntegerOf(argument);
    static constexpr int64_t kUnits[] = {kMillisecondsPerYear,
                                         kMillisecondsPerDay,
                                         kMillisecondsPerHour,
                                         kMillisecondsPerMinute,
                                         1000,
                                         1};
    PutInteger(node, ms / kUnits[op - eoMSECSYEARS]);
    return;
  }
  int32_t day = 0;
  int32_t ms = 0;
  if (argument.FDataType == dtTimestamp) {
    if (!DecodeTimestamp(FloatOf(argument), day, ms)) DateRangeError(node);
  } else if (argument.FDataType == dtDate) {
    day = static_cast<int32_t>(IntegerOf(argument));
  } else {
    ms = static_cast<int32_t>(IntegerOf(argument));
  }
  int year = 0, month = 0, dayOfMonth = 0;
  if (day >= 1) DecodeDate(day, year, month, dayOfMonth);
  int64_t result = 0;
  switch (op) {
    case eoEXTRACTYEAR:
      result = year;
      break;
    case eoEXTRACTMONTH:
      result = month;
      break;
    case eoEXTRACTWEEK:
      result = IsoWeek(day);
      break;
    case eoEXTRACTDAY:
      result = dayOfMonth;
      break;
    case eoEXTRACTDAYOFWEEK:  // 1 is Sunday, 7 Saturday
      result = (Weekday(day) + 1) % 7 + 1;
      break;
    case eoEXTRACTDAYOFYEAR:
      result = day - EncodeDate(year, 1, 1) + 1;
      break;
    case eoEXTRACTHOUR:
      result = ms / kMillisecondsPerHour;
      break;
    case eoEXTRACTMINUTE:
      result = ms / kMillisecondsPerMinute % 60;
      break;
    case eoEXTRACTSECOND:
      result = ms / 1000 % 60;
      break;
    default:
      result = ms % 1000;
      break;
  }
  PutInteger(node, result);
}

void TExpressionEvaluator::EvalAggregate(TExpToken& node) {
  TExpToken& argument = *node.FArgumentExpTokens[0];
  if (node.FTokenOperator == eoCOUNT && argument.FTokenType == etFIELD &&
      argument.FFieldName == "*") {
    PutInteger(node, 1);
    return;
  }
  Eval(argument);
  if (argument.FIsNull) {
    PutNull(node);
    return;
  }
  switch (node.FTokenOperator) {
    case eoCOUNT:
      PutInteger(node, 1);
      return;
    case eoLIST:
      if (IsTextType(argument)) {
        PutSlice(node, TextOf(argument));
      } else {
        std::string text;
        AppendValueText(argument, text);
        PutSlice(node, text);
      }
      return;
    default:
      TakeValue(argument, node);
  }
}

void TExpressionEvaluator::EvalBranches(TExpToken& node) {
  auto& arguments = node.FArgumentExpTokens;
  TExpToken* taken = nullptr;
  switch (node.FTokenOperator) {
    case eoIF:
      Eval(*arguments[0]);
      taken = Truth(*arguments[0]) ? arguments[1].get() : arguments[2].get();
      break;
    case eoIFNULL:
      Eval(*arguments[0]);
      taken = arguments[0]->FIsNull ? arguments[1].get() : arguments[2].get();
      break;
    case eoNULLIF:
      Eval(*arguments[0]);
      Eval(*arguments[1]);
      if (Compare(eoEQ, *arguments[0], *arguments[1], node)) {
        PutNull(node);
      } else {
        TakeValue(*arguments[0], node);
      }
      return;
    case eoCOALESCE:
      for (auto& argument : arguments) {
        Eval(*argument);
        if (!argument->FIsNull) {
          TakeValue(*argument, node);
          return;
        }
      }
      PutNull(node);
      return;
    default:  // CASE
      for (auto& argument : arguments) {
        if (argument->FTokenOperator == eoCASEOPTION) {
          Eval(*argument->FLeftExpToken);
          if (!Truth(*argument->FLeftExpToken)) continue;
          taken = argument->FRightExpToken.get();
        } else {
          taken = argument->FLeftExpToken.get();
        }
        break;
      }
      if (taken == nullptr) {
        PutNull(node);
        return;
      }
      break;
  }
  Eval(*taken);
  TakeValue(*taken, node);
}

void TExpressionEvaluator::EvalTextSearch(TExpToken& node) {
  TExpToken& words = *node.FArgumentExpTokens[0];
  TExpToken& column = *node.FArgumentExpTokens[1];
  Eval(words);
  Eval(column);
  const bool search = node.FTokenOperator == eoTEXTSEARCH;
  if (words.FIsNull || column.FIsNull) {
    if (search) {
      PutBoolean(node, false);
    } else {
      PutInteger(node, 0);
    }
    return;
  }
  // The words are found as the full-text index finds them: the same filter,
  // splitter, stop words, cut and upper-casing.
  const TExpTextIndex index = FSource->TextIndexOf(column);
  const TTextIndexParams& params = *index.Params;
  TDataEngine& engine = Engine();
  TWordList list;
  engine.BuildWordList(index.TableName, column.FFieldName,
                       engine.TextIndexFilter(index.TableName, column.FFieldName, TextOf(column)),
                       list, params.SpaceChars, params.IncludeChars, true, false);
  const std::map<std::string, uint32_t> present = IndexWords(list, params.StopWords);
  bool all = true;
  bool any = false;
  uint64_t occurrences = 0;
  for (const TTextSearchWord& word :
       TextSearchWords(engine, index.TableName, column.FFieldName, TextOf(words), params)) {
    any = true;
    uint64_t found = 0;
    for (auto it = present.lower_bound(word.Key); it != present.end(); ++it) {
      const bool match = word.Prefix ? it->first.compare(0, word.Key.size(), word.Key) == 0
                                     : it->first == word.Key;
      if (!match) break;
      found += it->second;
    }
    all = all && found > 0;
    occurrences += found;
  }
  if (search) {
    PutBoolean(node, any && all);
  } else {
    PutInteger(node, static_cast<int64_t>(std::min<uint64_t>(occurrences, 65535)));
  }
}

void TExpressionEvaluator::EvalCustomFunction(TExpToken& node) {
  const TFunctionDefinition& definition = *node.FFunctionDefinition;
  std::vector<std::string> params;
  for (auto& argument : node.FArgumentExpTokens) {
    Eval(*argument);
    params.emplace_back();
    AppendValueText(*argument, params.back());
  }
  TDataEngine& engine = Engine();
  uint16_t index = 0;
  for (uint16_t i = 1; i <= engine.FunctionCount() && index == 0; ++i) {
    if (engine.GetFunctionDefinitionByPos(i) == &definition) index = i;
  }
  std::string result;
  if (index == 0 || !engine.CustomFunction(index, params, result)) {
    RaiseAt(node, "The function " + definition.Name + " gave no result");
  }
  TExpToken text;
  text.SetStringValue(result);
  text.FIsNull = result.empty();
  text.FTokenLiteral = definition.Name;
  TakeValue(text, node);
}

}  // namespace cairn
