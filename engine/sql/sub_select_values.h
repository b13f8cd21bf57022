// The values of an IN (SELECT ...) sub-query: its one result column over
// its own sources, read to the end before the statement reads its first
// row, kept sorted so that each test is a binary search.
//
// Reading them first makes the answer independent of what the statement
// changes meanwhile: DELETE FROM t WHERE x IN (SELECT x FROM t WHERE ...)
// tests every row against the table as it was when the statement began.
//
// A sub-query here selects one column with WHERE and joins, optionally
// DISTINCT, ORDER BY (no effect on membership) and TOP without ORDER BY;
// grouping, aggregates, ORDER BY with TOP and set operations are refused
// at preparation (11949). A NULL value is in the set when the sub-query
// gives one: = holds for two NULLs in this dialect, and IN is a chain of =.
#pragma once

#include <memory>
#include <vector>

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
  // Reads every value (once per execution of the statement).
  void Execute();
  bool Contains(const TExpToken& value) const;
  // The values read, sorted, without NULL; whether a NULL was among them.
  const std::vector<std::unique_ptr<TExpToken>>& Values() const { return FValues; }
  bool HasNull() const { return FHasNull; }

 private:
  TDataQuery& FQuery;
  TRowSource FRows;
  std::unique_ptr<TExpToken> FColumn;
  std::vector<std::unique_ptr<TExpToken>> FValues;
  bool FHasNull = false;
};

}  // namespace cairn
