// The tokenizer shared by filters and SQL: token classes, names, marks over
// the text, and the parser's error messages.
//
// NextToken skips blanks (codes 1 to 32) and comments ("--" to the end of
// the line, "/*" to "*/" across lines), then classifies the next token by
// its first character:
//
//   kind  starts with                       extends over
//   0     the end of the text
//   1     A-Z, a-z, "_" or a byte 128-254   the same, digits, "!", "$", "@"
//   2     "["                               up to "]" on the same line
//   3     "'"                               up to "'"; "''" is one quote
//   4     a double quote                    up to it; two in a row are one
//   5     "#"                               the digits that follow
//   6     a digit                           digits
//   7     a digit, or "." and a digit       digits, ".", "E", "e", and "+" or
//                                           "-" directly after "E" or "e"
//   any   any other character               that character; the kind is its code
//
// Line ends are CR, LF or CR LF, each one line. Lines count from the line
// offset of SetExpression; columns count characters (not bytes), on the
// first line from the column offset, on later lines from 1. The text is
// taken up to its first NUL byte.
//
// Errors raise FErrorCode (11949 for SQL, 10051 for filters) with the
// database and table names, the message, line and column:
//   "Expected X but instead found LITERAL in CONTEXT"
//   "Missing X in CONTEXT"             (at the end of the text, and for a
//                                       string, name or comment left open)
//   "Invalid expression LITERAL found in CONTEXT"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/errors.h"

namespace cairn {

enum TTokenKind : int32_t {
  tkEndOfText = 0,
  tkSymbol = 1,
  tkBracketedSymbol = 2,
  tkString = 3,
  tkQuotedSymbol = 4,
  tkCharacter = 5,
  tkInteger = 6,
  tkReal = 7,
};

struct TTextPosition {
  size_t Offset = 0;
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TScannedToken {
  int32_t Kind = tkEndOfText;
  TTextPosition Start;
  size_t End = 0;  // offset after the token
};

class TExpressionScanner {
 public:
  uint16_t FErrorCode = CAIRN_SQLPARSE;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext = "SQL statement";

  // Takes a private copy of the text and stands before its first token.
  void SetExpression(std::string_view text, int32_t lineOffset, int32_t columnOffset);

  // Advances to the next token and returns its kind.
  int32_t NextToken();

  int32_t TokenKind() const { return FToken.Kind; }
  const TScannedToken& Token() const { return FToken; }
  bool CheckToken(int32_t kind) const { return FToken.Kind == kind; }
  // A kind-1 token equal to the keyword, ignoring case.
  bool CheckTokenSymbol(std::string_view keyword) const;
  // Kinds 1, 2 and 4: a name.
  bool TokenIsSymbol() const;
  bool TokenIsString() const { return FToken.Kind == tkString; }
  // Advance when the current token matches.
  bool SkipToken(int32_t kind);
  bool SkipSymbol(std::string_view keyword);
  // Raise the expected-token error unless the current token matches (a
  // kind of one character, or the keyword); the Skip forms then advance.
  void ErrorIfNotToken(int32_t kind) const;
  void ErrorIfNotSymbol(std::string_view keyword) const;
  void ErrorIfNotSkipToken(int32_t kind);
  void ErrorIfNotSkipSymbol(std::string_view keyword);
  // The current token and the one after it are adjacent, without a blank
  // or comment between them ("<=", "||").
  bool NextCharIs(char c) const;

  // The token's text: names and strings without their delimiters and with
  // doubled quotes collapsed, all others as written.
  std::string TokenAsString() const;
  // The raw characters of the token, delimiters included.
  std::string_view TokenLiteralString() const { return Literal(FToken); }

  // The position right after the current token.
  TTextPosition ScanPosition() const { return {FPos, FLine, FColumn}; }

  // The text from an offset (a token's start) to the end of the previous
  // token: raw, or with each line end turned into one blank (the text of
  // an expression).
  std::string RawTextFrom(size_t offset) const;
  std::string TextFrom(size_t offset) const;

  // Errors at the current token.
  [[noreturn]] void ExpectedTokenError(char expected) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected) const;
  [[noreturn]] void InvalidExpressionError() const;
  // A message of its own at a position.
  [[noreturn]] void GeneralError(std::string_view message, int32_t line, int32_t column) const;

  // Look-ahead: a snapshot of the scanner to return to.
  struct TState {
    size_t Pos;
    int32_t Line;
    int32_t Column;
    TScannedToken Token;
    size_t PreviousEnd;
  };
  TState SaveState() const { return {FPos, FLine, FColumn, FToken, FPreviousEnd}; }
  void RestoreState(const TState& state);

 private:
  std::string_view Literal(const TScannedToken& token) const;
  void Step();
  void StepLineEnd();
  bool AtLineEnd() const;
  void SkipBlanksAndComments();
  void ScanDelimited(char close, bool doubledCloses);
  void ScanNumber();
  [[noreturn]] void MissingAtScan(char expected) const;

  std::string FText;
  size_t FPos = 0;  // the scan position, right after the current token
  int32_t FLine = 1;
  int32_t FColumn = 1;
  TScannedToken FToken;
  size_t FPreviousEnd = 0;  // end of the token before the current one
};

}  // namespace cairn
