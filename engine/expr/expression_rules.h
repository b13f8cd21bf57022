// The result types of expression operators: arithmetic promotion, the
// sizes of computed texts, the sources a CAST accepts and the types of
// aggregates. The verifier types nodes with these rules; aggregation keeps
// to the same types.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_types.h"

namespace cairn {

// The type of a node's value; a DataSize of 0 stands for the stored size of
// the type.
struct TNodeType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t DataSize = 0;
  uint8_t Decimals = 0;
};

TNodeType TypeOfNode(const TExpToken& token);
// Sets a node's type, sub-type, size and decimals and sizes its value
// buffer.
void SetNodeType(TExpToken& token, const TNodeType& type);

// Numbers: with a float the result is a float (money when an operand is
// money); else with a BCD a BCD (decimals: the larger of the operands' for
// + - MOD, their sum up to 4 for *, 4 for /); else a largeint when an
// operand is one; else an integer (smallint and word operands widen, so
// that no 16-bit result wraps). A date, time or timestamp plus or minus a
// number keeps its type. Texts (+ on strings and memos) concatenate: a memo
// when an operand is a memo, else a string as long as both.
TNodeType ArithmeticResultType(TExpOperator op, const TExpToken& left, const TExpToken& right);

// The most bytes of text a node's value can hold: a string's size without
// its terminator, the memo limit for a memo, 0 for other types.
int64_t TextBound(const TExpToken& token);
// A memo, or a string of at most `bytes` bytes (capped at the text limit).
TNodeType TextResultType(bool memo, int64_t bytes);

// The operand types a CAST to a type of this class accepts.
TTypeSet CastSourceTypes(TTypeClass target);

// The function families that verification and evaluation treat as one:
// the aggregates (SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST) and the
// functions over texts (case, length, parts, repetition, search, trimming).
bool IsAggregateOperator(TExpOperator op);
bool IsTextFunctionOperator(TExpOperator op);

// SUM, RUNSUM and AVG widen smallint and word to integer and integer to
// largeint, and keep other types; STDDEV is a float, COUNT an integer,
// MIN and MAX the argument's type, LIST a memo.
TNodeType AggregateResultType(TExpOperator op, const TExpToken& argument);

}  // namespace cairn
