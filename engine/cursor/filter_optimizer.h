// TFilterOptimizer: how far the conditions of a verified filter tree can be
// answered from a table's indexes, what answering them costs, the order an
// AND chain is evaluated in, and the records that the indexes let through.
//
// Levels. A condition is fully optimized (olFull) when the entries of index
// ranges are exactly its rows, partially optimized (olPartial) when index
// entries give candidates that must still be evaluated, and not optimized
// (olNone) when every record must be read. Conditions rated:
// - a comparison (=, <>, <, >, <=, >=) of a field, or of UPPER(field) or
//   LOWER(field), with a constant, a constant on the left turned round
//   first; BETWEEN and IN with constants; LIKE with a constant pattern that
//   starts with literal characters (full when only "%" follow them);
//   TEXTSEARCH on a field of the full-text index;
// - NOT over a full condition is partial (its complement still holds
//   deleted slots); NOT over anything less is not optimized: a superset of
//   candidates has no usable complement. NOT BETWEEN, NOT IN and NOT LIKE
//   are NOT over the predicate;
// - AND and OR combine by the level table (AND: full/full full, full or
//   partial with anything partial, none/none none; OR: full only with full
//   on both sides, none when either side is none, else partial).
// A field condition uses an index whose first key field is the field; for
// strings the index's case sensitivity must match the comparison's (UPPER
// and LOWER need a case-insensitive index). Among several, the one with the
// smallest key, the first on a tie.
//
// Exactness. An index range stands for a condition only when it holds the
// very rows the evaluation accepts: keys are built from constants that
// convert exactly into the field's type (no rounding, trimming, case change
// or cut); a constant the field cannot hold makes = match nothing, <> every
// record, and moves the bound of < and > to the nearest value the field
// can hold. Rows that evaluate as NULL (blank keys, and NaN for floats)
// take part as the evaluation says: a NULL text compares as '', other NULLs
// compare unequal to every value and are neither below nor above one.
//
// Costs (calculateCosts): a condition that must read every record counts the
// physical records used and costs count x record size; an optimized one
// counts the keys of its ranges (0 for an index without key statistics) and
// costs count x key size, plus 30 % for a compressed index and 40 % for
// another. Under AND, when the cheaper side's count x record size is below
// the other side's cost, the other side is not optimized (its rows are
// checked on the cheaper side's candidates).
//
// The optimizer reads the table's indexes (counts, ranges) and must run
// inside a reading operation of a cursor on the table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/foundation/bitmap.h"

namespace cairn {

class TDataTable;
struct TIndexPosition;

// A place in the key order of an index: before the first entry whose first
// Length bytes are not below Key (After false) or are above it (After
// true). An empty Key is the start of the index (as a start) or its end (as
// an end).
struct TKeyBound {
  std::vector<uint8_t> Key;
  int Length = 0;
  bool After = false;
};

// The entries from From up to, not including, To.
struct TKeyInterval {
  TKeyBound From;
  TKeyBound To;
};

// The records of the entries of one index within any of the intervals.
struct TIndexScan {
  int IndexPos = 0;
  std::vector<TKeyInterval> Intervals;
};

// What the indexes give for one optimized condition: the records found by
// every scan (none at all when there is no scan), or their complement.
struct TConditionScans {
  std::vector<TIndexScan> Scans;
  bool Complement = false;
};

// The scans of the optimized conditions of a tree, by node.
using TFilterPlan = std::unordered_map<const TExpToken*, TConditionScans>;

TOptimizeLevel AndLevel(TOptimizeLevel left, TOptimizeLevel right);
TOptimizeLevel OrLevel(TOptimizeLevel left, TOptimizeLevel right);

class TFilterOptimizer {
 public:
  // The table must stay open while the optimizer is used.
  explicit TFilterOptimizer(TDataTable& table);

  // Rates every condition of the tree bottom-up: FOptimizeLevel, and with
  // costs FOptimizeCount and FOptimizeCost (0 without); the plan receives
  // the scans of the optimized conditions. Comparisons with the constant on
  // the left are turned round in the tree. Returns the root's level.
  TOptimizeLevel Rate(TExpToken& tree, bool calculateCosts, TFilterPlan& plan);

  // Moves the cheapest condition of every AND chain so that it is
  // evaluated first (the operands of an AND are swapped; no tree gets
  // deeper). The tree must have been rated with the same calculateCosts.
  // True when anything moved; the tree must then be rated again.
  static bool Rewrite(TExpToken& tree, bool calculateCosts);

  // Clears the bits of records the tree's optimized conditions rule out:
  // afterwards bits holds (at most) the candidates among the records it
  // held, exactly the tree's rows among them when the root is full.
  void Restrict(const TExpToken& tree, const TFilterPlan& plan, TDataBitmap& bits);

 private:
  TOptimizeLevel RateNode(TExpToken& node, bool calculateCosts, TFilterPlan& plan);
  // The scans and level of a single condition; false when no index helps.
  bool PlanCondition(TExpToken& node, TConditionScans& scans, TOptimizeLevel& level);
  int32_t CountScans(const TConditionScans& scans);
  int64_t ScanCost(const TConditionScans& scans, int32_t count) const;
  bool SeekBound(int indexPos, const TKeyBound& from, TIndexPosition& at);
  // Sets the bits of the entries from `at` on (when on) up to the first end
  // reached.
  void WalkBits(int indexPos, TIndexPosition& at, bool on,
                std::initializer_list<const TKeyBound*> ends, TDataBitmap& bits);
  void ScanBits(const TIndexScan& scan, TDataBitmap& bits);
  // An AND of two exact ranges of one index, in one walk; false when the
  // AND is not one.
  bool RestrictRange(const TExpToken& tree, const TFilterPlan& plan, TDataBitmap& bits);
  void ConditionBits(const TConditionScans& condition, TDataBitmap& bits);

  TDataTable& FTable;
  int32_t FRecordsUsed = 0;
  int64_t FRecordSize = 0;
};

}  // namespace cairn
