// TExpAggregate: one aggregate (SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT,
// LIST) accumulated over the rows of a group.
//
// Each row contributes the aggregate node's value as the evaluator leaves
// it for that row: the argument in the aggregate's type (SUM and AVG widen
// their argument), 1 for a counted row, NULL for a NULL argument, which
// takes no part. Sums are checked: an integer or BCD sum that leaves 64
// bits, and a result that leaves its type, raise the evaluation's error;
// a float sum that is not finite gives NULL.
//
// Results: SUM and RUNSUM the sum; AVG the sum divided by the count (cut
// toward zero for integers, dates and times; rounded to the decimals for
// BCD); STDDEV the sample standard deviation, 0 for one value; MIN and MAX
// the smallest and largest value (texts by the evaluator's locale); COUNT
// the rows counted; LIST the texts joined with the separator (the second
// argument, "," without one). Without a counted row every result is NULL
// except COUNT, which is 0.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace cairn {

class TExpAggregate {
 public:
  // A verified aggregate node; the evaluator compares values and raises
  // the errors. Both must outlive the accumulator.
  TExpAggregate(const TExpToken& aggregate, const TExpressionEvaluator& evaluator);

  void Reset();
  // Adds one row's value of the aggregate node.
  void Add(const TExpToken& rowValue);
  // Writes the aggregate of the rows added into `result`, a node of the
  // aggregate's type.
  void Result(TExpToken& result) const;

 private:
  const TExpToken& FAggregate;
  const TExpressionEvaluator& FEvaluator;
  std::string FSeparator;
  int64_t FCount = 0;
  int64_t FIntegerSum = 0;  // integers, dates, times and BCD amounts
  double FFloatSum = 0;
  double FSquareSum = 0;
  TExpToken FExtreme;  // MIN, MAX
  std::string FList;
};

}  // namespace cairn
