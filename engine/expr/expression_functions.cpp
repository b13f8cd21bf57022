// Words at the primary level: built-in functions with their syntax, the
// constant words, custom functions; and the data types of CAST and of
// column definitions.
#include <algorithm>
#include <array>

#include "engine/core/engine.h"
#include "engine/expr/expression_parser.h"
#include "engine/storage/data_file_fields.h"
#include "platform/text.h"

namespace cairn {

enum TFunctionForm : uint8_t {
  ffAggregate,    // (e), needs aggregates
  ffCount,        // (e | *), needs aggregates
  ffList,         // (e [, separator]), needs aggregates
  ffOne,          // (e)
  ffFor,          // (e FOR n)
  ffWith,         // (e WITH e)
  ffSubstring,    // (e FROM start [FOR length])
  ffReplace,      // (old WITH new IN e)
  ffIn,           // (e IN e)
  ffCast,         // (level-1 AS data-type)
  ffTrim,         // ((LEADING | TRAILING | BOTH) chars FROM e)
  ffTrimBlank,    // (e), trimming blanks
  ffExtract,      // (part FROM e)
  ffRound,        // (e [TO places])
  ffTwo,          // (e, e)
  ffNoArguments,  // [()]
  ffRand,         // [([[RANGE] e])]
  ffIf,           // (condition THEN a ELSE b)
  ffIfNull,       // (e THEN a ELSE b)
  ffNullIf,       // (a, b)
  ffCoalesce,     // (a {, b})
  ffCase,         // CASE [value] WHEN ... END
  ffTable,        // (table)
};

struct TFunctionSyntax {
  std::string_view Name;
  TExpOperator Operator;
  TFunctionForm Form;
  uint8_t DataType;  // the type fixed at parse time, 0 when the verifier decides
};

namespace {

using TSyntax = TFunctionSyntax;

constexpr std::string_view kLengthMessage =
    "Length argument must be greater than 0 and less than or equal to 512";
constexpr std::string_view kScaleMessage =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";

const TSyntax* FindFunction(std::string_view word) {
  static const TSyntax kFunctions[] = {
      {"SUM", eoSUM, ffAggregate, 0},
      {"RUNSUM", eoRUNSUM, ffAggregate, 0},
      {"AVG", eoAVG, ffAggregate, 0},
      {"STDDEV", eoSTDDEV, ffAggregate, 0},
      {"MIN", eoMIN, ffAggregate, 0},
      {"MAX", eoMAX, ffAggregate, 0},
      {"COUNT", eoCOUNT, ffCount, 0},
      {"LIST", eoLIST, ffList, 0},
      {"LOWER", eoLOWER, ffOne, 0},
      {"LCASE", eoLOWER, ffOne, 0},
      {"UPPER", eoUPPER, ffOne, 0},
      {"UCASE", eoUPPER, ffOne, 0},
      {"LEFT", eoLEFT, ffFor, 0},
      {"RIGHT", eoRIGHT, ffFor, 0},
      {"REPEAT", eoREPEAT, ffFor, 0},
      {"CONCAT", eoCONCAT, ffWith, 0},
      {"LENGTH", eoLENGTH, ffOne, 0},
      {"SUBSTRING", eoSUBSTRING, ffSubstring, 0},
      {"REPLACE", eoREPLACE, ffReplace, 0},
      {"POS", eoPOS, ffIn, 0},
      {"POSITION", eoPOS, ffIn, 0},
      {"OCCURS", eoOCCURS, ffIn, 0},
      {"CAST", eoCAST, ffCast, 0},
      {"TRIM", eoTRIMBOTH, ffTrim, 0},
      {"ALLTRIM", eoTRIMBOTH, ffTrimBlank, 0},
      {"LTRIM", eoTRIMLEADING, ffTrimBlank, 0},
      {"RTRIM", eoTRIMTRAILING, ffTrimBlank, 0},
      {"EXTRACT", eoEXTRACTYEAR, ffExtract, 0},
      {"YEARSFROMMSECS", eoMSECSYEARS, ffOne, 0},
      {"DAYSFROMMSECS", eoMSECSDAYS, ffOne, 0},
      {"HOURSFROMMSECS", eoMSECSHOURS, ffOne, 0},
      {"MINSFROMMSECS", eoMSECSMINS, ffOne, 0},
      {"SECSFROMMSECS", eoMSECSSECS, ffOne, 0},
      {"MSECSFROMMSECS", eoMSECSMSECS, ffOne, 0},
      {"ABS", eoABS, ffOne, 0},
      {"ROUND", eoROUND, ffRound, 0},
      {"TRUNCATE", eoTRUNCATE, ffRound, 0},
      {"TRUNC", eoTRUNCATE, ffRound, 0},
      {"MOD", eoMOD, ffTwo, 0},
      {"ATAN2", eoATAN2, ffTwo, 0},
      {"POWER", eoPOWER, ffTwo, 0},
      {"ACOS", eoACOS, ffOne, 0},
      {"ASIN", eoASIN, ffOne, 0},
      {"ATAN", eoATAN, ffOne, 0},
      {"COS", eoCOS, ffOne, 0},
      {"COT", eoCOT, ffOne, 0},
      {"DEGREES", eoDEGREES, ffOne, 0},
      {"EXP", eoEXP, ffOne, 0},
      {"LOG", eoLOG, ffOne, 0},
      {"LOG10", eoLOG10, ffOne, 0},
      {"RADIANS", eoRADIANS, ffOne, 0},
      {"SIN", eoSIN, ffOne, 0},
      {"SQRT", eoSQRT, ffOne, 0},
      {"TAN", eoTAN, ffOne, 0},
      {"CEILING", eoCEILING, ffOne, 0},
      {"CEIL", eoCEILING, ffOne, 0},
      {"FLOOR", eoFLOOR, ffOne, 0},
      {"PI", eoPI, ffNoArguments, 0},
      {"RAND", eoRAND, ffRand, 0},
      {"SIGN", eoSIGN, ffOne, 0},
      {"IF", eoIF, ffIf, 0},
      {"IFNULL", eoIFNULL, ffIfNull, 0},
      {"NULLIF", eoNULLIF, ffNullIf, 0},
      {"COALESCE", eoCOALESCE, ffCoalesce, 0},
      {"CASE", eoCASE, ffCase, 0},
      {"TEXTSEARCH", eoTEXTSEARCH, ffIn, 0},
      {"TEXTOCCURS", eoTEXTOCCURS, ffIn, 0},
      {"LASTAUTOINC", eoLASTAUTOINC, ffTable, 0},
      {"IDENT_CURRENT", eoIDENTCURRENT, ffTable, 0},
      {"CURRENT_DATE", eoCURDATE, ffNoArguments, dtDate},
      {"CURRENT_TIME", eoCURTIME, ffNoArguments, dtTime},
      {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, ffNoArguments, dtTimestamp},
      {"CURRENT_GUID", eoCURGUID, ffNoArguments, dtString},
  };
  for (const TSyntax& syntax : kFunctions) {
    if (syntax.Name.size() == word.size() && SameText(syntax.Name, word)) return &syntax;
  }
  return nullptr;
}

struct TWordOperator {
  std::string_view Word;
  TExpOperator Operator;
};

constexpr TWordOperator kExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},           {"MONTH", eoEXTRACTMONTH},
    {"WEEK", eoEXTRACTWEEK},           {"DAY", eoEXTRACTDAY},
    {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},           {"MINUTE", eoEXTRACTMINUTE},
    {"SECOND", eoEXTRACTSECOND},       {"MSECOND", eoEXTRACTMSECOND},
};

constexpr TWordOperator kTrimModes[] = {
    {"LEADING", eoTRIMLEADING}, {"TRAILING", eoTRIMTRAILING}, {"BOTH", eoTRIMBOTH}};

enum TTypeArguments : uint8_t { taNone, taLength, taDecimal, taFloat, taInteger, taGuid };

struct TTypeWord {
  std::string_view Name;
  uint8_t DataType;
  uint8_t SubType;
  TTypeArguments Arguments;
};

constexpr TTypeWord kTypeWords[] = {
    {"SMALLINT", dtSmallInt, stNone, taNone},
    {"WORD", dtWord, stNone, taNone},
    {"INTEGER", dtInteger, stNone, taInteger},
    {"INT", dtInteger, stNone, taInteger},
    {"AUTOINC", dtInteger, stAutoInc, taNone},
    {"LARGEINT", dtLargeInt, stNone, taNone},
    {"DECIMAL", dtBCD, stNone, taDecimal},
    {"NUMERIC", dtBCD, stNone, taDecimal},
    {"FLOAT", dtFloat, stNone, taFloat},
    {"MONEY", dtFloat, stMoney, taNone},
    {"CHARACTER", dtString, stFixedChar, taLength},
    {"CHAR", dtString, stFixedChar, taLength},
    {"VARCHAR", dtString, stNone, taLength},
    {"WIDECHAR", dtString, stWideChar, taLength},
    {"GUID", dtString, stGUID, taGuid},
    {"BYTES", dtBytes, stNone, taLength},
    {"BINARY", dtBytes, stNone, taLength},
    {"VARBYTES", dtVarBytes, stNone, taLength},
    {"VARBINARY", dtVarBytes, stNone, taLength},
    {"DATE", dtDate, stNone, taNone},
    {"TIME", dtTime, stNone, taNone},
    {"TIMESTAMP", dtTimestamp, stNone, taNone},
    {"BOOLEAN", dtBoolean, stNone, taNone},
    {"BOOL", dtBoolean, stNone, taNone},
    {"BIT", dtBoolean, stNone, taNone},
    {"BLOB", dtBlob, stNone, taNone},
    {"LONGVARBINARY", dtBlob, stNone, taNone},
    {"LONGVARCHAR", dtBlob, stMemo, taNone},
    {"MEMO", dtBlob, stMemo, taNone},
    {"GRAPHIC", dtBlob, stGraphic, taNone},
};

constexpr uint16_t kGuidLength = 38;

}  // namespace

std::unique_ptr<TExpToken> TExpressionParser::ParseWord(TParseModifiers options) {
  const std::string_view word = TokenLiteralString();
  if (const TFunctionSyntax* syntax = FindFunction(word)) return ParseFunction(*syntax, options);
  const bool isTrue = SameText(word, "TRUE");
  if (isTrue || SameText(word, "FALSE") || SameText(word, "NULL")) {
    const TScannedToken at = Token();
    auto node = NewNode(etCONST, eoCONST, at);
    if (SameText(word, "NULL")) {
      node->SetNullValue();
    } else {
      node->SetBooleanValue(isTrue);
    }
    NextToken();
    Finish(*node, at, at);
    return node;
  }
  if (const TFunctionDefinition* definition = Engine().GetFunctionDefinitionByName(word)) {
    const TScannedToken at = Token();
    auto node = NewNode(etFUNC, eoCUSTOMFUNC, at);
    node->FFunctionDefinition = definition;
    node->FDataType = definition->ResultType;
    node->FSubType = definition->ResultSubType;
    NextToken();
    ParseCustomFunction(*node, options);
    Finish(*node, at, at);
    return node;
  }
  return ParseField(options);
}

void TExpressionParser::ParseCustomFunction(TExpToken& node, TParseModifiers options) {
  ErrorIfNotSkipToken('(');
  for (uint16_t i = 0; i < node.FFunctionDefinition->ParamCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node.AddArgument(ParseExpression1(options & ~pmAllowAllFields));
  }
  ErrorIfNotSkipToken(')');
}

std::unique_ptr<TExpToken> TExpressionParser::ParseFunction(const TFunctionSyntax& syntax,
                                                            TParseModifiers options) {
  const TScannedToken first = Token();
  const bool aggregate =
      syntax.Form == ffAggregate || syntax.Form == ffCount || syntax.Form == ffList;
  if (aggregate && (options & pmAllowAggregates) == 0) InvalidExpressionError();
  auto node = NewNode(etFUNC, syntax.Operator, first);
  NextToken();
  switch (syntax.Form) {
    case ffNoArguments:
      SkipEmptyParentheses();
      if (syntax.DataType != 0) {
        node->FDataType = syntax.DataType;
        node->FDataSize = syntax.Operator == eoCURGUID
                              ? FieldDataSize(dtString, stGUID, kGuidLength)
                              : FieldDataSize(syntax.DataType, stNone, 0);
      }
      break;
    case ffRand:
      if (SkipToken('(')) {
        if (!CheckToken(')')) {
          SkipSymbol("RANGE");
          node->AddArgument(ParseExpression5(options & ~pmAllowAllFields));
        }
        ErrorIfNotSkipToken(')');
      }
      break;
    case ffCase:
      ParseCase(*node, options & ~pmAllowAllFields);
      break;
    default:
      ErrorIfNotSkipToken('(');
      ParseFunctionArguments(*node, syntax, options & ~pmAllowAllFields);
      ErrorIfNotSkipToken(')');
  }
  Finish(*node, first, first);
  return node;
}

void TExpressionParser::ParseFunctionArguments(TExpToken& node, const TFunctionSyntax& syntax,
                                               TParseModifiers options) {
  auto e5 = [&] { node.AddArgument(ParseExpression5(options)); };
  auto e1 = [&](TParseModifiers o) { node.AddArgument(ParseExpression1(o)); };
  switch (syntax.Form) {
    case ffAggregate:
    case ffOne:
      e5();
      break;
    case ffCount:
      node.AddArgument(ParseExpression5(options | pmAllowAllFields));
      break;
    case ffList:
      e5();
      if (SkipToken(',')) e5();
      break;
    case ffFor:
      e5();
      SkipSeparator("FOR");
      e5();
      break;
    case ffWith:
      e5();
      SkipSeparator("WITH");
      e5();
      break;
    case ffSubstring:
      e5();
      SkipSeparator("FROM");
      e5();
      if (SkipSymbol("FOR") || SkipToken(',')) e5();
      break;
    case ffReplace:
      e5();
      SkipSeparator("WITH");
      e5();
      SkipSeparator("IN");
      e5();
      break;
    case ffIn:
      e5();
      SkipSeparator("IN");
      e5();
      break;
    case ffCast:
      e1(options);
      SkipSeparator("AS");
      ParseDataTypeExpression(node, false);
      break;
    case ffTrim:
    case ffExtract: {
      const bool trim = syntax.Form == ffTrim;
      const auto* begin = trim ? std::begin(kTrimModes) : std::begin(kExtractParts);
      const auto* end = trim ? std::end(kTrimModes) : std::end(kExtractParts);
      const auto* part = std::find_if(
          begin, end, [&](const TWordOperator& w) { return CheckTokenSymbol(w.Word); });
      if (part == end) {
        ExpectedExpressionError(trim ? "LEADING, TRAILING, or BOTH"
                                     : "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, "
                                       "MINUTE, SECOND, or MSECOND");
      }
      node.FTokenOperator = part->Operator;
      NextToken();
      if (trim) e5();
      SkipSeparator("FROM");
      e5();
      break;
    }
    case ffTrimBlank: {
      auto blank = NewNode(etCONST, eoCONST, Token());
      blank->SetStringValue(" ");
      blank->FTokenLiteral = "' '";
      node.AddArgument(std::move(blank));
      e5();
      break;
    }
    case ffRound:
      e5();
      if (SkipSymbol("TO") || SkipToken(',')) node.AddArgument(ParseExpression8(options));
      break;
    case ffTwo:
      e5();
      ErrorIfNotSkipToken(',');
      e5();
      break;
    case ffIf:
    case ffIfNull: {
      const TParseModifiers o = syntax.Form == ffIf ? options | pmAllowExtPredicates : options;
      e1(o);
      SkipSeparator("THEN");
      e1(o);
      SkipSeparator("ELSE");
      e1(o);
      break;
    }
    case ffNullIf:
      e1(options);
      ErrorIfNotSkipToken(',');
      e1(options);
      break;
    case ffCoalesce:
      do {
        e1(options);
      } while (SkipToken(','));
      break;
    case ffTable:
      node.AddArgument(ParseExpression8(options));
      break;
    case ffNoArguments:
    case ffRand:
    case ffCase:
      break;
  }
}

void TExpressionParser::ParseCase(TExpToken& node, TParseModifiers options) {
  std::unique_ptr<TExpToken> value;
  if (!CheckTokenSymbol("WHEN")) value = ParseExpression1(options);
  ErrorIfNotSymbol("WHEN");
  while (CheckTokenSymbol("WHEN")) {
    const TScannedToken when = Token();
    NextToken();
    const TScannedToken first = Token();
    auto condition = ParseExpression1(options);
    if (value) {
      auto equal = NewNode(etBINARY, eoEQ, first);
      equal->FDataType = dtBoolean;
      equal->FTokenLiteral = value->FTokenLiteral + " = " + condition->FTokenLiteral;
      equal->SetLeft(value->Copy());
      equal->SetRight(std::move(condition));
      if (equal->Depth() > kMaxExpressionDepth) DepthError(first);
      condition = std::move(equal);
    }
    ErrorIfNotSkipSymbol("THEN");
    auto option = NewNode(etBINARY, eoCASEOPTION, when);
    option->SetLeft(std::move(condition));
    option->SetRight(ParseExpression1(options));
    Finish(*option, when, when);
    node.AddArgument(std::move(option));
  }
  if (CheckTokenSymbol("ELSE")) {
    const TScannedToken at = Token();
    NextToken();
    auto result = NewNode(etUNARY, eoCASERESULT, at);
    result->SetLeft(ParseExpression1(options));
    Finish(*result, at, at);
    node.AddArgument(std::move(result));
  }
  ErrorIfNotSkipSymbol("END");
}

void TExpressionParser::SkipSeparator(std::string_view keyword) {
  if (SkipSymbol(keyword) || SkipToken(',')) return;
  ExpectedExpressionError(std::string(keyword) + " or ,");
}

void TExpressionParser::SkipEmptyParentheses() {
  if (SkipToken('(')) ErrorIfNotSkipToken(')');
}

bool TExpressionParser::ParseIntegerArgument(int64_t& value, std::unique_ptr<TExpToken>& argument) {
  argument = ParseExpression1(0);
  const TExpToken* constant = argument.get();
  const bool negative = argument->FTokenType == etUNARY && argument->FTokenOperator == eoMINUS;
  if (argument->FTokenType == etUNARY &&
      (argument->FTokenOperator == eoMINUS || argument->FTokenOperator == eoPLUS)) {
    constant = argument->FLeftExpToken.get();
  }
  if (constant->FTokenType != etCONST || constant->FIsNull ||
      (constant->FDataType != dtInteger && constant->FDataType != dtLargeInt)) {
    return false;
  }
  value = negative ? -constant->IntegerValue() : constant->IntegerValue();
  return true;
}

bool TExpressionParser::ParseDataType(TDataTypeSpec& type, bool ignoreMissing) {
  const TTypeWord* word = nullptr;
  if (CheckToken(tkSymbol)) {
    for (const TTypeWord& candidate : kTypeWords) {
      if (CheckTokenSymbol(candidate.Name)) word = &candidate;
    }
  }
  if (word == nullptr) {
    if (ignoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  type = TDataTypeSpec{word->DataType, word->SubType, 0, 0};
  NextToken();
  switch (word->Arguments) {
    case taLength: {
      ErrorIfNotSkipToken('(');
      const int64_t limit = type.SubType == stWideChar ? 256 : 512;
      int64_t length = 0;
      std::unique_ptr<TExpToken> argument;
      if (!ParseIntegerArgument(length, argument) || length < 1 || length > limit) {
        GeneralError(kLengthMessage, argument->FLine, argument->FColumn);
      }
      type.Length = static_cast<uint16_t>(length);
      ErrorIfNotSkipToken(')');
      break;
    }
    case taDecimal:
    case taFloat:
      if (SkipToken('(')) {
        int64_t precision = 0;
        std::unique_ptr<TExpToken> argument;
        if (!ParseIntegerArgument(precision, argument)) ExpectedNodeError("Integer", *argument);
        if (SkipToken(',')) {
          int64_t scale = 0;
          const bool integer = ParseIntegerArgument(scale, argument);
          if (word->Arguments == taFloat) {
            if (!integer) ExpectedNodeError("Integer", *argument);
          } else if (!integer || scale < 0 || scale > 4) {
            GeneralError(kScaleMessage, argument->FLine, argument->FColumn);
          } else {
            type.Decimals = static_cast<uint8_t>(scale);
          }
        }
        ErrorIfNotSkipToken(')');
      }
      break;
    case taInteger:
      if (SkipSymbol("IDENTITY")) type.SubType = stAutoInc;
      break;
    case taGuid:
      type.Length = kGuidLength;
      break;
    case taNone:
      break;
  }
  return true;
}

bool TExpressionParser::ParseDataTypeExpression(TExpToken& token, bool ignoreMissing) {
  TDataTypeSpec type;
  if (!ParseDataType(type, ignoreMissing)) return false;
  token.FDataType = type.DataType;
  token.FSubType = type.SubType;
  token.SetDataSize(FieldDataSize(type.DataType, type.SubType, type.Length));
  token.FDataDecimals = type.Decimals;
  return true;
}

}  // namespace cairn
