#include "engine/expr/expression_scanner.h"

#include "platform/text.h"

namespace cairn {
namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsSymbolStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsSymbolChar(unsigned char c) {
  return IsSymbolStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}

bool IsContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

void TExpressionScanner::SetExpression(std::string_view text, int32_t lineOffset,
                                       int32_t columnOffset) {
  FText.assign(text.substr(0, text.find('\0')));
  FPos = 0;
  FLine = lineOffset;
  FColumn = columnOffset;
  FToken = TScannedToken{tkEndOfText, {0, lineOffset, columnOffset}, 0};
  FPreviousEnd = 0;
}

void TExpressionScanner::Step() {
  if (!IsContinuationByte(static_cast<unsigned char>(FText[FPos]))) ++FColumn;
  ++FPos;
}

bool TExpressionScanner::AtLineEnd() const {
  return FPos < FText.size() && (FText[FPos] == '\r' || FText[FPos] == '\n');
}

void TExpressionScanner::StepLineEnd() {
  if (FText[FPos] == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n') ++FPos;
  ++FPos;
  ++FLine;
  FColumn = 1;
}

void TExpressionScanner::SkipBlanksAndComments() {
  while (FPos < FText.size()) {
    const auto c = static_cast<unsigned char>(FText[FPos]);
    const char next = FPos + 1 < FText.size() ? FText[FPos + 1] : '\0';
    if (AtLineEnd()) {
      StepLineEnd();
    } else if (c <= ' ') {
      Step();
    } else if (c == '-' && next == '-') {
      while (FPos < FText.size() && !AtLineEnd()) Step();
    } else if (c == '/' && next == '*') {
      Step();
      Step();
      while (!(FText.compare(FPos, 2, "*/") == 0)) {
        if (FPos >= FText.size()) MissingAtScan('/');
        if (AtLineEnd()) {
          StepLineEnd();
        } else {
          Step();
        }
      }
      Step();
      Step();
    } else {
      return;
    }
  }
}

void TExpressionScanner::MissingAtScan(char expected) const {
  GeneralError("Missing " + std::string(1, expected) + " in " + FErrorContext, FLine, FColumn);
}

void TExpressionScanner::ScanDelimited(char close, bool doubledCloses) {
  Step();
  for (;;) {
    if (FPos >= FText.size() || AtLineEnd()) MissingAtScan(close);
    const char c = FText[FPos];
    Step();
    if (c != close) continue;
    if (!doubledCloses || FPos >= FText.size() || FText[FPos] != close) return;
    Step();
  }
}

void TExpressionScanner::ScanNumber() {
  FToken.Kind = FText[FPos] == '.' ? tkReal : tkInteger;
  while (FPos < FText.size()) {
    const char c = FText[FPos];
    const bool afterExponent =
        FPos > FToken.Start.Offset && (FText[FPos - 1] == 'E' || FText[FPos - 1] == 'e');
    if (c == '.' || c == 'E' || c == 'e') {
      FToken.Kind = tkReal;
    } else if (!IsDigit(c) && !((c == '+' || c == '-') && afterExponent)) {
      return;
    }
    Step();
  }
}

int32_t TExpressionScanner::NextToken() {
  FPreviousEnd = FToken.End;
  SkipBlanksAndComments();
  FToken.Start = {FPos, FLine, FColumn};
  if (FPos >= FText.size()) {
    FToken.Kind = tkEndOfText;
  } else {
    const auto c = static_cast<unsigned char>(FText[FPos]);
    const bool digitFollows =
        FPos + 1 < FText.size() && IsDigit(static_cast<unsigned char>(FText[FPos + 1]));
    if (IsSymbolStart(c)) {
      FToken.Kind = tkSymbol;
      while (FPos < FText.size() && IsSymbolChar(static_cast<unsigned char>(FText[FPos]))) Step();
    } else if (c == '[') {
      FToken.Kind = tkBracketedSymbol;
      ScanDelimited(']', false);
    } else if (c == '\'') {
      FToken.Kind = tkString;
      ScanDelimited('\'', true);
    } else if (c == '"') {
      FToken.Kind = tkQuotedSymbol;
      ScanDelimited('"', true);
    } else if (c == '#') {
      FToken.Kind = tkCharacter;
      Step();
      while (FPos < FText.size() && IsDigit(static_cast<unsigned char>(FText[FPos]))) Step();
    } else if (IsDigit(c) || (c == '.' && digitFollows)) {
      ScanNumber();
    } else {
      FToken.Kind = c;
      Step();
    }
  }
  FToken.End = FPos;
  return FToken.Kind;
}

bool TExpressionScanner::CheckTokenSymbol(std::string_view keyword) const {
  const std::string_view word = Literal(FToken);
  return FToken.Kind == tkSymbol && word.size() == keyword.size() && SameText(word, keyword);
}

bool TExpressionScanner::TokenIsSymbol() const {
  return FToken.Kind == tkSymbol || FToken.Kind == tkBracketedSymbol ||
         FToken.Kind == tkQuotedSymbol;
}

bool TExpressionScanner::SkipToken(int32_t kind) {
  if (!CheckToken(kind)) return false;
  NextToken();
  return true;
}

bool TExpressionScanner::SkipSymbol(std::string_view keyword) {
  if (!CheckTokenSymbol(keyword)) return false;
  NextToken();
  return true;
}

void TExpressionScanner::ErrorIfNotToken(int32_t kind) const {
  if (!CheckToken(kind)) ExpectedTokenError(static_cast<char>(kind));
}

void TExpressionScanner::ErrorIfNotSymbol(std::string_view keyword) const {
  if (!CheckTokenSymbol(keyword)) ExpectedExpressionError(keyword);
}

void TExpressionScanner::ErrorIfNotSkipToken(int32_t kind) {
  ErrorIfNotToken(kind);
  NextToken();
}

void TExpressionScanner::ErrorIfNotSkipSymbol(std::string_view keyword) {
  ErrorIfNotSymbol(keyword);
  NextToken();
}

bool TExpressionScanner::NextCharIs(char c) const {
  return FPos < FText.size() && FText[FPos] == c;
}

std::string_view TExpressionScanner::Literal(const TScannedToken& token) const {
  return std::string_view(FText).substr(token.Start.Offset, token.End - token.Start.Offset);
}

std::string TExpressionScanner::TokenAsString() const {
  std::string_view raw = Literal(FToken);
  if (FToken.Kind < tkBracketedSymbol || FToken.Kind > tkQuotedSymbol) return std::string(raw);
  // Strings collapse doubled single quotes; names both doubled single and
  // doubled double quotes.
  std::string_view inner = raw.substr(1, raw.size() - 2);
  const bool collapseDouble = FToken.Kind != tkString;
  std::string text;
  text.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    text += c;
    const bool doubled = i + 1 < inner.size() && inner[i + 1] == c;
    if (doubled && (c == '\'' || (c == '"' && collapseDouble))) ++i;
  }
  return text;
}

std::string TExpressionScanner::RawTextFrom(size_t offset) const {
  if (FPreviousEnd <= offset) return {};
  return FText.substr(offset, FPreviousEnd - offset);
}

std::string TExpressionScanner::TextFrom(size_t offset) const {
  if (FPreviousEnd <= offset) return {};
  const std::string_view raw = std::string_view(FText).substr(offset, FPreviousEnd - offset);
  if (raw.find('\r') == raw.npos && raw.find('\n') == raw.npos) return std::string(raw);
  std::string text;
  for (size_t i = offset; i < FPreviousEnd; ++i) {
    const char c = FText[i];
    if (c == '\r' && i + 1 < FPreviousEnd && FText[i + 1] == '\n') continue;
    text += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return text;
}

void TExpressionScanner::RestoreState(const TState& state) {
  FPos = state.Pos;
  FLine = state.Line;
  FColumn = state.Column;
  FToken = state.Token;
  FPreviousEnd = state.PreviousEnd;
}

void TExpressionScanner::GeneralError(std::string_view message, int32_t line,
                                      int32_t column) const {
  TErrorItems items;
  items.DatabaseName = FErrorDBName;
  items.TableName = FErrorTableName;
  items.Message = message;
  items.Line = line;
  items.Column = column;
  RaiseError(FErrorCode, items);
}

void TExpressionScanner::ExpectedExpressionError(std::string_view expected) const {
  std::string message;
  if (FToken.Kind == tkEndOfText) {
    message = "Missing " + std::string(expected) + " in " + FErrorContext;
  } else {
    message = "Expected " + std::string(expected) + " but instead found " +
              std::string(Literal(FToken)) + " in " + FErrorContext;
  }
  GeneralError(message, FToken.Start.Line, FToken.Start.Column);
}

void TExpressionScanner::ExpectedTokenError(char expected) const {
  ExpectedExpressionError(std::string_view(&expected, 1));
}

void TExpressionScanner::InvalidExpressionError() const {
  GeneralError("Invalid expression " + std::string(Literal(FToken)) + " found in " + FErrorContext,
               FToken.Start.Line, FToken.Start.Column);
}

}  // namespace cairn
