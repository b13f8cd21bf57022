// The recursive-descent expression parser of filters and SQL, on top of the
// tokenizer.
//
// Precedence, lowest first; binary levels are left-associative, and one
// comparison ends its level (a = b = c leaves "= c" to the caller):
//   1  e2 { OR e2 }                        5  e6 { (+ | - | ||) e6 }
//   2  e3 { AND e3 }                       6  e7 { (* | / | MOD) e7 }
//   3  NOT e4 | e4                         7  (+ | -) e8 | e8
//   4  e5 [ comparison or predicate ]      8  primary
// Comparisons are =, <, <=, <>, >, >=, ><; the predicates [NOT] BETWEEN,
// [NOT] LIKE [ESCAPE], [NOT] IN (list | SELECT ...), IS [NOT] NULL. Two-
// character operators are written without a blank between their characters.
//
// The parse options say what an expression may contain where it stands;
// every operand below the top of an operator loses pmAllowAllFields, so "*"
// stands only as a whole column list or in COUNT(*).
//
// Nesting (parentheses, function arguments, sub-selects) and the depth of
// the trees built are both limited to kMaxExpressionDepth; beyond it the
// parser raises its error at the token that goes too deep. On any error the
// partial tree is freed and the error passes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_scanner.h"

namespace cairn {

class TExpressionParser;
struct TFunctionSyntax;

enum TParseModifier : uint8_t {
  pmAllowAggregates = 1,
  pmAllowAllFields = 2,
  pmAllowExtPredicates = 4,
  pmAllowParameters = 8,
  pmAllowSubSelects = 16,
  pmAllowTableQualifier = 32,
};
using TParseModifiers = uint8_t;

// The query that new tokens belong to (the parser's FObjectContext).
class TExpObjectContext {
 public:
  virtual ~TExpObjectContext() = default;
  // A "?" node was made: it joins the statement's parameter list, in order
  // of appearance. The node stays owned by its tree.
  virtual void AddParameter(TExpToken& token) = 0;
  // Parses the sub-select that starts at the parser's current token
  // (SELECT) as a sub-query of this context, which owns it, and returns it.
  // The parser stands after the sub-select's last token afterwards.
  virtual TExpObjectContext* ParseSubSelect(TExpressionParser& parser) = 0;

 protected:
  TExpObjectContext() = default;
  TExpObjectContext(const TExpObjectContext&) = default;
  TExpObjectContext& operator=(const TExpObjectContext&) = default;
};

// A data type as written: type and sub-type codes, the length of string,
// bytes and varbytes types (characters for wide strings), the scale of
// decimals.
struct TDataTypeSpec {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
};

class TExpressionParser : public TExpressionScanner {
 public:
  TExpObjectContext* FObjectContext = nullptr;

  // Each parses one precedence level at the current token and returns the
  // new tree, which the caller owns.
  std::unique_ptr<TExpToken> ParseExpression1(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression2(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression3(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression4(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression5(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression6(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression7(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseExpression8(TParseModifiers options);

  // Reads a data type at the current token: a word that names none raises
  // the expected text "SQL data type", or with ignoreMissing returns false
  // without moving. Lengths must be 1 to 512 bytes, the scale of DECIMAL
  // 0 to 4; the arguments are integer constants.
  bool ParseDataType(TDataTypeSpec& type, bool ignoreMissing);
  // The same into a node: its type, sub-type, value size and decimals.
  bool ParseDataTypeExpression(TExpToken& token, bool ignoreMissing);

  // Counts one level of nesting for its lifetime; the level beyond
  // kMaxExpressionDepth raises the parser's error at the current token.
  class TNesting {
   public:
    explicit TNesting(TExpressionParser& parser);
    ~TNesting() { --FParser.FNestingLevel; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    TExpressionParser& FParser;
  };

  [[noreturn]] void DepthError(const TScannedToken& at) const;
  // "Invalid expression" and "Expected X but instead found" naming a node
  // already parsed, at its position.
  [[noreturn]] void InvalidNodeError(const TExpToken& node) const;
  [[noreturn]] void ExpectedNodeError(std::string_view expected, const TExpToken& node) const;

 private:
  std::unique_ptr<TExpToken> NewNode(TExpTokenType type, TExpOperator op,
                                     const TScannedToken& first) const;
  // Gives the node its literal (the text from its first token to the end of
  // the previous token) and checks its depth, raising at `at`.
  void Finish(TExpToken& node, const TScannedToken& first, const TScannedToken& at) const;
  std::unique_ptr<TExpToken> Binary(TExpOperator op, std::unique_ptr<TExpToken> left,
                                    std::unique_ptr<TExpToken> right, const TScannedToken& first,
                                    const TScannedToken& at);
  void RefuseAllFields(const TExpToken& operand) const;
  std::unique_ptr<TExpToken> ParsePredicate(std::unique_ptr<TExpToken> left,
                                            TParseModifiers options, const TScannedToken& first);
  void ParseInList(TExpToken& node, TParseModifiers options);
  std::unique_ptr<TExpToken> ParseConstant();
  std::unique_ptr<TExpToken> ParseNumber();
  std::unique_ptr<TExpToken> ParseCharacter();
  std::unique_ptr<TExpToken> ParseField(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseWord(TParseModifiers options);
  std::unique_ptr<TExpToken> ParseFunction(const TFunctionSyntax& syntax, TParseModifiers options);
  void ParseFunctionArguments(TExpToken& node, const TFunctionSyntax& syntax,
                              TParseModifiers options);
  void ParseCase(TExpToken& node, TParseModifiers options);
  void ParseCustomFunction(TExpToken& node, TParseModifiers options);
  void SkipSeparator(std::string_view keyword);
  void SkipEmptyParentheses();
  // A data type argument: false unless it is an integer constant,
  // optionally signed.
  bool ParseIntegerArgument(int64_t& value, std::unique_ptr<TExpToken>& argument);

  int32_t FNestingLevel = 0;
};

// Parses a whole filter expression: error code 10051 naming the table,
// context "filter expression", lines and columns from 1, extended
// predicates allowed. Text after the expression raises the expected text
// "end of expression".
std::unique_ptr<TExpToken> ParseFilterExpression(std::string_view text, std::string_view tableName);

}  // namespace cairn
