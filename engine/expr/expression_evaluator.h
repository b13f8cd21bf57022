// TExpressionEvaluator: computes a verified expression tree for the current
// record, once per candidate record (filters, WHERE, computed columns) or
// once per statement (constant expressions).
//
// Every node evaluates its operands first, left to right, then itself, and
// leaves its value in the node (FValue, FIsNull). AND evaluates its right
// operand only when the left one is true, OR only when it is false; IN
// stops at its first match, BETWEEN tests its upper bound only when the
// lower one holds, CASE, IF, IFNULL and COALESCE evaluate only the branch
// they take. Values that fit their nodes are computed in the nodes' own
// buffers, so a condition over fields of record types runs without taking
// memory once each buffer has met its largest value.
//
// Value rules:
// - = is true for two NULLs and false for a NULL and a value; <> is its
//   negation. Other comparisons are false when an operand is NULL, except
//   between two texts (strings and memos), which compare as texts: a NULL
//   text is '' (the empty string is NULL), so Name < 'b' includes NULL
//   names. Texts compare by the node's case flag and partial length (bytes)
//   and the evaluator's locale, as the keys of an index do.
// - Arithmetic with a NULL operand is NULL; + on texts treats NULL as ''.
//   Division and MOD by zero are NULL; a float result that is not finite
//   (overflow, inf - inf) is NULL; an integer or BCD result that leaves its
//   type raises the evaluator's error; a date outside the years 1 to 9999
//   raises it too; a time wraps within the day.
// - A condition is true only when its boolean value is true: NULL counts as
//   false (NOT (X > 5) holds for a NULL X).
// - A text that would outgrow its node's size (or the memo limit) raises
//   the error instead of growing.
//
// Errors raise FErrorCode (11950 in SQL execution, the filter's code in a
// filter) with the node's line and column and a message that ends with
// " in " and FErrorContext. A field node without a source raises 11949
// "Internal error: Column "<name>" specified illegally".
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_source.h"
#include "engine/expr/expression_types.h"
#include "engine/storage/key.h"

namespace cairn {

class TExpressionEvaluator : public TExpressionErrors {
 public:
  TExpressionEvaluator();

  // The source of field values; not owned.
  TExpressionSource* FSource = nullptr;

  // The locale of text comparisons (the table's or the statement's); 0 for
  // byte order.
  void SetLocale(int32_t localeId);

  // Evaluates the tree; its value is in the root node afterwards.
  void Evaluate(TExpToken& expression);
  // Evaluates a boolean tree: true only when its value is true.
  bool EvaluateCondition(TExpToken& expression);

  // A comparison of two evaluated values by the rules above, with the case
  // flag and partial length of `node`.
  bool Compare(TExpOperator op, const TExpToken& left, const TExpToken& right,
               const TExpToken& node) const;

  // The evaluation's errors at a node: "<problem> computing <literal> in
  // <context>".
  [[noreturn]] void RaiseAt(const TExpToken& node, std::string_view problem) const;
  [[noreturn]] void OverflowError(const TExpToken& node) const;
  [[noreturn]] void DateRangeError(const TExpToken& node) const;

 private:
  void Eval(TExpToken& node);
  void EvalField(TExpToken& node);
  void EvalUnary(TExpToken& node);
  void EvalBinary(TExpToken& node);
  void EvalArithmetic(TExpToken& node);
  void EvalPredicate(TExpToken& node);
  // expression_evaluator_functions.cpp
  void EvalFunction(TExpToken& node);
  void EvalTextFunction(TExpToken& node);
  void EvalNumericFunction(TExpToken& node);
  void EvalDateTimeFunction(TExpToken& node);
  void EvalAggregate(TExpToken& node);
  void EvalBranches(TExpToken& node);
  void EvalTextSearch(TExpToken& node);
  void EvalCustomFunction(TExpToken& node);

  // + - * / MOD of two evaluated operands into the node's type.
  void Arithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                  TExpToken& node) const;
  // Writes a branch's value into the node in the node's type.
  void TakeValue(const TExpToken& value, TExpToken& node) const;
  // Room for a text of `bytes` bytes in a string or memo node, raising
  // when the node cannot hold it; a string node gets its terminator.
  char* TextRoom(TExpToken& node, size_t bytes) const;
  void PutSlice(TExpToken& node, std::string_view text) const;

  TCollationRank FRank{};
  const TCollationRank* FCollation = nullptr;  // &FRank for a locale other than 0
  // Seeded from the system on the first RAND: seeding costs microseconds,
  // which every filter and statement would pay otherwise.
  std::optional<std::mt19937_64> FRandom;
};

}  // namespace cairn
