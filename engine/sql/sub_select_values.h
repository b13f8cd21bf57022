// An IN (SELECT ...) sub-query: its one result column over its own
// sources, read to the end before the statement reads its first row, and
// answered through a filter on its canned result.
//
// Reading the values first makes the answer independent of what the
// statement changes meanwhile: DELETE FROM t WHERE x IN (SELECT x FROM t
// WHERE ...) tests every row against the table as it was when the
// statement began.
//
// The values read are kept sorted (Values, HasNull): a condition on one
// table whose tested column leads an index takes them as an IN list in
// that table's filter (the row source's rewrite), and then no row is
// tested here. Every other test (Contains) goes through the canned result:
// a temporary table of the session's private directory with the values as
// its one column, its primary index on that column (then the record
// identifier), made from the values read at the first test of an
// execution. The first test of an execution puts on the result's cursor
// the filter "column = value", its value a parameter, and activates it;
// each later test only re-evaluates the filter with the new value
// (ResetFilter), or keeps it when the value is the one tested last (the
// rows of a join that repeat an outer value). The value is in the sub-query when the filtered
// result has a row. A blob column, which no index can hold, is filtered record by record. The
// filter's costs are estimated only when the statement makes a plan, which reports them: with one
// condition they decide nothing else, and counting the keys again for every test would double its
// work.
//
// A NULL value is in the sub-query when it gives one: = holds for two NULLs
// in this dialect, and IN is a chain of =. The result of an encrypted
// source is encrypted, with a key made for it.
//
// A sub-query here selects one column with WHERE and joins, optionally
// DISTINCT, ORDER BY (no effect on membership) and TOP without ORDER BY;
// grouping, aggregates, ORDER BY with TOP and set operations are refused
// at preparation (11949). It names only its own tables: a column of the
// enclosing query is an unknown column there (11949).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_tables.h"

namespace cairn {

class TSubSelectValues {
 public:
  TSubSelectValues(TDataQuery& query, TDataDirectory& database);

  TDataQuery& Query() const { return FQuery; }
  // Opens the sub-query's sources and verifies its column.
  void Prepare();
  // The verified column: its type is the type of the values.
  const TExpToken& Column() const { return *FColumn; }
  // Reads every value (once per execution of the statement) and drops the
  // filter of the execution before. With writePlan, the first test of this
  // execution writes the "Sub-Query Execution" section (PlanLines).
  void Execute(bool writePlan);
  // Whether the sub-query (inCondition its IN or NOT IN node, for the
  // plan) gives a row equal to value.
  bool Contains(const TExpToken& inCondition, const TExpToken& value);
  // The values read, sorted and each once, without NULL; whether a NULL
  // was among them.
  const std::vector<std::unique_ptr<TExpToken>>& Values() const { return FValues; }
  bool HasNull() const { return FHasNull; }
  // The sections of the plan written by the tests of this execution: its
  // own, then those of the sub-queries nested in it.
  std::vector<std::string> PlanLines() const;

 private:
  void FillResult();
  void StartFilter(const TExpToken& inCondition, const TExpToken& value);

  TDataQuery& FQuery;
  TRowSource FRows;
  std::unique_ptr<TExpToken> FColumn;
  std::vector<std::unique_ptr<TExpToken>> FValues;
  bool FHasNull = false;
  // Per execution: the canned result holds the values; the filter on it
  // and, inside the filter's tree, the node that takes each tested value.
  bool FFilled = false;
  TFilterHandle FFilterHandle = 0;
  TExpToken* FTestedValue = nullptr;
  bool FWritePlan = false;
  std::vector<std::string> FPlan;
};

}  // namespace cairn
