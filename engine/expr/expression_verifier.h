// TExpressionVerifier: checks a parsed expression tree and types every node
// before it is evaluated.
//
// VerifyExpression walks the tree bottom-up. Field nodes (and the field
// node of an IN sub-query) are resolved through the field callback, which
// fills FFieldNumber, FDataType, FSubType, FDataSize and FDataDecimals and
// clears FSourceAlias; an unknown name raises the expected text "column
// name". Every operator's operands are checked against fixed type sets
// (ExpectedTypesError names the allowed types), and every node gets its
// result type, size and decimals, with its value buffer sized for them.
//
// Sizes: a string node's size is a true upper bound of its value in bytes
// with the terminator (the longest branch of IF, IFNULL, COALESCE, NULLIF
// and CASE; the sum for + and CONCAT; the bound of REPLACE and REPEAT), at
// most kMaxTextValueSize. Where no bound is known before evaluation the cap
// stands, and an evaluation whose text would outgrow it raises.
//
// Constants: a string constant compared with a date, time or timestamp
// (also in BETWEEN and IN) becomes a constant of that type by the canonical
// text rules, or the comparison is a type error. A NULL constant, and an
// operand of type 0, passes a type check only with allowUnknownTypes,
// except as an operand of = and <> (the form IS NULL).
//
// Parameters ("?" nodes) take the type their place needs: the type of the
// other operand of a comparison or arithmetic, of the tested value in
// BETWEEN and IN, of the function argument; a string where nothing decides.
// A parameter that already holds a value keeps it when its type is allowed
// there and is otherwise converted to the place's type, or the check fails.
// Set the values and verify again before each execution.
//
// With transformBooleans (for a condition: a filter, WHERE, ON, HAVING) a
// boolean field standing as a condition (the whole tree, an operand of
// AND, OR and NOT, the condition of IF and of a CASE branch) becomes the
// comparison field = TRUE, which the optimizer can rate; the rows are the
// same.
//
// Verifying a verified tree again is allowed and gives the same tree.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_types.h"

namespace cairn {

// Given a field node, fills in its number, type, sub-type, size and
// decimals, clears its alias and returns true; false for an unknown name.
using pVerifyFieldCallback = bool (*)(void* ClientData, TExpToken& FieldToken);

// The token kinds that ExpectedTokenTypesError names.
enum TTokenKindName : uint8_t {
  tnUnary = 1,
  tnBinary = 2,
  tnCompare = 4,
  tnExtBinary = 8,
  tnField = 16,
  tnConstant = 32,
  tnFunction = 64
};
using TTokenKindNames = uint8_t;

class TExpressionVerifier : public TExpressionErrors {
 public:
  void* FFieldClientData = nullptr;
  pVerifyFieldCallback FFieldCallback = nullptr;

  void SetFieldCallback(void* clientData, pVerifyFieldCallback callback);

  void VerifyExpression(TExpToken& expression, bool transformBooleans, bool allowUnknownTypes);

  // Type checks: each raises ExpectedTypesError unless the node's type
  // class is in the set (or the node is of type 0 and unknown types are
  // allowed).
  void CheckTypes(const TExpToken& token, TTypeSet validTypes) const;
  void CheckStringTypes(const TExpToken& token) const { CheckTypes(token, kTextTypes); }
  void CheckBooleanTypes(const TExpToken& token) const { CheckTypes(token, TypeSet({tcBoolean})); }
  void CheckIntegerTypes(const TExpToken& token) const { CheckTypes(token, kIntegerTypes); }
  // The source types a CAST to the node's type accepts.
  void CheckCastTypes(const TExpToken& cast, const TExpToken& operand) const;

  // Token-kind checks.
  void CheckFieldTokenType(const TExpToken& token) const;
  void CheckFieldConstantTokenType(const TExpToken& token) const;

  // A string constant on one side of a date, time or timestamp becomes a
  // constant of that type.
  void VerifyDateTimeLiteral(TExpToken& left, TExpToken& right) const;

  // "Expected <types> expression but instead found <literal> in <context>".
  [[noreturn]] void ExpectedTypesError(const TExpToken& token, TTypeSet validTypes) const;
  // "Expected <kinds> but instead found <literal> in <context>".
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken& token, TTokenKindNames kinds) const;
  [[noreturn]] void ExpectedExpressionError(const TExpToken& token,
                                            std::string_view expected) const;

 private:
  void Verify(TExpToken& node);
  void VerifyField(TExpToken& node);
  void VerifyUnary(TExpToken& node);
  void VerifyBinary(TExpToken& node);
  void VerifyArithmetic(TExpToken& node);
  void VerifyPredicate(TExpToken& node);
  // expression_verifier_functions.cpp
  void VerifyFunction(TExpToken& node);
  void VerifyTextFunction(TExpToken& node);
  void VerifyNumericFunction(TExpToken& node);
  void VerifyAggregate(TExpToken& node);
  void VerifyBranches(TExpToken& node);
  void VerifyCustomFunction(TExpToken& node);

  // Places parameters on either side, converts date and time literals and
  // checks the two operands of a comparison.
  void CheckComparison(TExpToken& left, TExpToken& right, TExpOperator op);
  // Verifies a condition; a boolean field there becomes field = TRUE.
  void VerifyCondition(TExpToken& node);
  void TransformCondition(TExpToken& node) const;
  // Verifies an operand that must be of one of the types; a parameter
  // there gets the placed type unless it holds a value of one of them.
  void VerifyOperand(TExpToken& operand, TTypeSet validTypes, const TNodeType& placed);
  void PlaceParameter(TExpToken& parameter, TTypeSet validTypes, const TNodeType& placed) const;

  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
};

}  // namespace cairn
