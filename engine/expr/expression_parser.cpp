#include "engine/expr/expression_parser.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/engine.h"
#include "engine/storage/data_file_fields.h"
#include "platform/text.h"

namespace cairn {
namespace {

constexpr TParseModifiers kOperandMask = static_cast<TParseModifiers>(~pmAllowAllFields);

bool IsAllFields(const TExpToken& node) {
  return node.FTokenType == etFIELD && node.FFieldName == "*" && node.FSourceObject == nullptr;
}

}  // namespace

TExpressionParser::TNesting::TNesting(TExpressionParser& parser) : FParser(parser) {
  if (FParser.FNestingLevel >= kMaxExpressionDepth) FParser.DepthError(FParser.Token());
  ++FParser.FNestingLevel;
}

void TExpressionParser::DepthError(const TScannedToken& at) const {
  GeneralError(NestingDepthMessage(FErrorContext), at.Start.Line, at.Start.Column);
}

void TExpressionParser::InvalidNodeError(const TExpToken& node) const {
  GeneralError("Invalid expression " + node.FTokenLiteral + " found in " + FErrorContext,
               node.FLine, node.FColumn);
}

void TExpressionParser::ExpectedNodeError(std::string_view expected, const TExpToken& node) const {
  GeneralError("Expected " + std::string(expected) + " but instead found " + node.FTokenLiteral +
                   " in " + FErrorContext,
               node.FLine, node.FColumn);
}

std::unique_ptr<TExpToken> TExpressionParser::NewNode(TExpTokenType type, TExpOperator op,
                                                      const TScannedToken& first) const {
  auto node = std::make_unique<TExpToken>(type, op);
  node->FLine = first.Start.Line;
  node->FColumn = first.Start.Column;
  return node;
}

void TExpressionParser::Finish(TExpToken& node, const TScannedToken& first,
                               const TScannedToken& at) const {
  node.FTokenLiteral = TextFrom(first.Start.Offset);
  if (node.Depth() > kMaxExpressionDepth) DepthError(at);
}

std::unique_ptr<TExpToken> TExpressionParser::Binary(TExpOperator op,
                                                     std::unique_ptr<TExpToken> left,
                                                     std::unique_ptr<TExpToken> right,
                                                     const TScannedToken& first,
                                                     const TScannedToken& at) {
  auto node = NewNode(etBINARY, op, first);
  node->SetLeft(std::move(left));
  node->SetRight(std::move(right));
  Finish(*node, first, at);
  return node;
}

void TExpressionParser::RefuseAllFields(const TExpToken& operand) const {
  if (IsAllFields(operand)) InvalidNodeError(operand);
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression1(TParseModifiers options) {
  const TScannedToken first = Token();
  auto left = ParseExpression2(options);
  while (CheckTokenSymbol("OR")) {
    const TScannedToken at = Token();
    RefuseAllFields(*left);
    NextToken();
    left = Binary(eoOR, std::move(left), ParseExpression2(options & kOperandMask), first, at);
  }
  return left;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression2(TParseModifiers options) {
  const TScannedToken first = Token();
  auto left = ParseExpression3(options);
  while (CheckTokenSymbol("AND")) {
    const TScannedToken at = Token();
    RefuseAllFields(*left);
    NextToken();
    left = Binary(eoAND, std::move(left), ParseExpression3(options & kOperandMask), first, at);
  }
  return left;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression3(TParseModifiers options) {
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
  const TScannedToken first = Token();
  auto node = NewNode(etUNARY, eoNOT, first);
  NextToken();
  node->SetLeft(ParseExpression4(options & kOperandMask));
  Finish(*node, first, first);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression4(TParseModifiers options) {
  const TScannedToken first = Token();
  auto left = ParseExpression5(options);
  const TScannedToken at = Token();
  TExpOperator op = eoNOTDEFINED;
  bool twoCharacters = false;
  if (CheckToken('=')) {
    op = eoEQ;
  } else if (CheckToken('<')) {
    twoCharacters = NextCharIs('=') || NextCharIs('>');
    op = NextCharIs('=') ? eoLE : NextCharIs('>') ? eoNE : eoLT;
  } else if (CheckToken('>')) {
    twoCharacters = NextCharIs('=') || NextCharIs('<');
    op = NextCharIs('=') ? eoGE : NextCharIs('<') ? eoNE : eoGT;
  } else if (CheckTokenSymbol("NOT") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") ||
             CheckTokenSymbol("IN") || CheckTokenSymbol("IS")) {
    RefuseAllFields(*left);
    if ((options & pmAllowExtPredicates) == 0) InvalidExpressionError();
    return ParsePredicate(std::move(left), options & kOperandMask, first);
  } else {
    return left;
  }
  RefuseAllFields(*left);
  NextToken();
  if (twoCharacters) NextToken();
  auto node = Binary(op, std::move(left), ParseExpression5(options & kOperandMask), first, at);
  node->FDataType = dtBoolean;
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParsePredicate(std::unique_ptr<TExpToken> left,
                                                             TParseModifiers options,
                                                             const TScannedToken& first) {
  const TScannedToken at = Token();
  if (SkipSymbol("IS")) {
    TExpOperator op = eoEQ;
    if (SkipSymbol("NOT")) {
      op = eoNE;
      ErrorIfNotSymbol("NULL");
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT");
    }
    const TScannedToken nullToken = Token();
    auto null = NewNode(etCONST, eoCONST, nullToken);
    null->SetNullValue();
    NextToken();
    Finish(*null, nullToken, nullToken);
    auto node = Binary(op, std::move(left), std::move(null), first, at);
    node->FDataType = dtBoolean;
    return node;
  }
  const bool negated = SkipSymbol("NOT");
  auto node = NewNode(etEXTBINARY, eoNOTDEFINED, first);
  node->FDataType = dtBoolean;
  node->AddArgument(std::move(left));
  if (SkipSymbol("BETWEEN")) {
    node->FTokenOperator = negated ? eoNOTBETWEEN : eoBETWEEN;
    node->AddArgument(ParseExpression5(options));
    ErrorIfNotSkipSymbol("AND");
    node->AddArgument(ParseExpression5(options));
  } else if (SkipSymbol("LIKE")) {
    node->FTokenOperator = negated ? eoNOTLIKE : eoLIKE;
    node->AddArgument(ParseExpression5(options));
    if (SkipSymbol("ESCAPE")) node->AddArgument(ParseExpression8(options));
  } else if (SkipSymbol("IN")) {
    node->FTokenOperator = negated ? eoNOTIN : eoIN;
    ParseInList(*node, options);
  } else {
    ExpectedExpressionError("expression");
  }
  Finish(*node, first, at);
  return node;
}

void TExpressionParser::ParseInList(TExpToken& node, TParseModifiers options) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    if ((options & pmAllowSubSelects) == 0 || FObjectContext == nullptr) InvalidExpressionError();
    TNesting nesting(*this);
    const TScannedToken first = Token();
    auto subQuery = NewNode(etFIELD, eoFIELD, first);
    subQuery->FSourceObject = FObjectContext->ParseSubSelect(*this);
    Finish(*subQuery, first, first);
    node.FTokenOperator = node.FTokenOperator == eoNOTIN ? eoNOTSUBIN : eoSUBIN;
    node.AddArgument(std::move(subQuery));
  } else {
    do {
      node.AddArgument(ParseExpression5(options));
    } while (SkipToken(','));
  }
  ErrorIfNotSkipToken(')');
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression5(TParseModifiers options) {
  const TScannedToken first = Token();
  auto left = ParseExpression6(options);
  for (;;) {
    const TScannedToken at = Token();
    TExpOperator op;
    if (CheckToken('+')) {
      op = eoADD;
    } else if (CheckToken('-')) {
      op = eoSUB;
    } else if (CheckToken('|') && NextCharIs('|')) {
      op = eoADD;
      NextToken();
    } else {
      return left;
    }
    RefuseAllFields(*left);
    NextToken();
    left = Binary(op, std::move(left), ParseExpression6(options & kOperandMask), first, at);
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression6(TParseModifiers options) {
  const TScannedToken first = Token();
  auto left = ParseExpression7(options);
  for (;;) {
    const TScannedToken at = Token();
    TExpOperator op;
    if (CheckToken('*')) {
      op = eoMUL;
    } else if (CheckToken('/')) {
      op = eoDIV;
    } else if (CheckTokenSymbol("MOD")) {
      op = eoMOD;
    } else {
      return left;
    }
    RefuseAllFields(*left);
    NextToken();
    left = Binary(op, std::move(left), ParseExpression7(options & kOperandMask), first, at);
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression7(TParseModifiers options) {
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(options);
  const TScannedToken first = Token();
  auto node = NewNode(etUNARY, CheckToken('+') ? eoPLUS : eoMINUS, first);
  NextToken();
  node->SetLeft(ParseExpression8(options & kOperandMask));
  Finish(*node, first, first);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression8(TParseModifiers options) {
  TNesting nesting(*this);
  switch (TokenKind()) {
    case tkString:
    case tkCharacter:
    case tkInteger:
    case tkReal:
      return ParseConstant();
    case tkBracketedSymbol:
    case tkQuotedSymbol:
      return ParseField(options);
    case tkSymbol:
      return ParseWord(options);
    case '(': {
      NextToken();
      auto node = ParseExpression1(options & kOperandMask);
      ErrorIfNotSkipToken(')');
      return node;
    }
    case '*': {
      if ((options & pmAllowAllFields) == 0) InvalidExpressionError();
      const TScannedToken at = Token();
      auto node = NewNode(etFIELD, eoFIELD, at);
      node->FFieldName.assign(1, '*');
      NextToken();
      Finish(*node, at, at);
      return node;
    }
    case '?': {
      if ((options & pmAllowParameters) == 0) InvalidExpressionError();
      const TScannedToken at = Token();
      auto node = NewNode(etCONST, eoCONST, at);
      node->SetNullValue();
      node->FIsParameter = true;
      NextToken();
      Finish(*node, at, at);
      if (FObjectContext != nullptr) FObjectContext->AddParameter(*node);
      return node;
    }
    default:
      ExpectedExpressionError("expression");
  }
}

std::unique_ptr<TExpToken> TExpressionParser::ParseConstant() {
  const TScannedToken at = Token();
  std::unique_ptr<TExpToken> node;
  if (CheckToken(tkString)) {
    node = NewNode(etCONST, eoCONST, at);
    node->SetStringValue(TokenAsString());
    node->FIsNull = node->FDataSize == 1;  // the empty string is NULL
  } else if (CheckToken(tkCharacter)) {
    node = ParseCharacter();
  } else {
    node = ParseNumber();
  }
  NextToken();
  Finish(*node, at, at);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseCharacter() {
  std::string_view digits = TokenLiteralString().substr(1);
  unsigned code = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (digits.empty() || error != std::errc() || code > 255) {
    ExpectedExpressionError("character constant");
  }
  // Codes 128 to 255 are the characters U+0080 to U+00FF.
  std::string text;
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  auto node = NewNode(etCONST, eoCONST, Token());
  node->SetStringValue(text);
  node->SetDataSize(3);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseNumber() {
  std::string_view text = TokenLiteralString();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto node = NewNode(etCONST, eoCONST, Token());
  if (CheckToken(tkInteger)) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) {
      if (value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        node->SetIntegerValue(static_cast<int32_t>(value));
        return node;
      }
      if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        node->SetLargeIntValue(static_cast<int64_t>(value));
        return node;
      }
    }
  }
  // Reals, and integers beyond 64 bits: the whole token must be a finite
  // number.
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) {
    ExpectedExpressionError("numeric expression");
  }
  node->SetFloatValue(value);
  return node;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseField(TParseModifiers options) {
  const TScannedToken at = Token();
  auto node = NewNode(etFIELD, eoFIELD, at);
  node->FFieldName = Trim(TokenAsString());
  NextToken();
  if (CheckToken('.')) {
    if ((options & pmAllowTableQualifier) == 0) InvalidExpressionError();
    NextToken();
    std::string alias = std::move(node->FFieldName);
    const std::string& extension = Engine().FDataExtension;
    if (alias.size() > extension.size() &&
        SameText(std::string_view(alias).substr(alias.size() - extension.size()), extension)) {
      alias.resize(alias.size() - extension.size());
    }
    node->FSourceAlias = std::move(alias);
    if (CheckToken('*')) {
      if ((options & pmAllowAllFields) == 0) InvalidExpressionError();
      node->FFieldName.assign(1, '*');
    } else if (TokenIsSymbol()) {
      node->FFieldName = Trim(TokenAsString());
    } else {
      ExpectedExpressionError("identifier");
    }
    NextToken();
  }
  Finish(*node, at, at);
  return node;
}

std::unique_ptr<TExpToken> ParseFilterExpression(std::string_view text,
                                                 std::string_view tableName) {
  TExpressionParser parser;
  parser.FErrorCode = CAIRN_INVALIDFILTER;
  parser.FErrorTableName = tableName;
  parser.FErrorContext = "filter expression";
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  auto tree = parser.ParseExpression1(pmAllowExtPredicates);
  if (!parser.CheckToken(tkEndOfText)) parser.ExpectedExpressionError("end of expression");
  return tree;
}

}  // namespace cairn
