#include "engine/sql/sub_select_values.h"

#include <algorithm>

namespace cairn {

namespace {

bool HasAggregate(const TExpToken& node) {
  switch (node.FTokenOperator) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      return true;
    default:
      break;
  }
  for (const TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (child != nullptr && HasAggregate(*child)) return true;
  }
  return std::any_of(node.FArgumentExpTokens.begin(), node.FArgumentExpTokens.end(),
                     [](const auto& argument) { return HasAggregate(*argument); });
}

}  // namespace

TSubSelectValues::TSubSelectValues(TDataQuery& query, TDataDirectory& database)
    : FQuery(query), FRows(query, database) {}

void TSubSelectValues::Prepare() {
  FRows.Prepare({});
  TExpressionVerifier verifier = FRows.Verifier();
  if (FQuery.FResultFields.size() != 1)
    verifier.GeneralError(FQuery.FLine, FQuery.FColumn,
                          "A sub-query in IN must select exactly one column");
  const TExpToken& column = *FQuery.FResultFields[0].FExpressionTokens;
  if (!FQuery.FGroupByFields.empty() || FQuery.FHavingExpressionTokens || HasAggregate(column) ||
      !FQuery.FMergeQueries.empty() || (FQuery.FTopRows >= 0 && !FQuery.FOrderByFields.empty())) {
    verifier.GeneralError(FQuery.FLine, FQuery.FColumn,
                          "A sub-query in IN cannot group, aggregate, combine results or take "
                          "the top rows of an ordering");
  }
  FColumn = column.Copy();
  verifier.VerifyExpression(*FColumn, false, true);
}

void TSubSelectValues::Execute() {
  FValues.clear();
  FHasNull = false;
  FRows.Execute();
  TExpressionEvaluator& evaluator = FRows.Evaluator();
  int64_t taken = 0;
  for (bool row = FRows.First(); row && (FQuery.FTopRows < 0 || taken < FQuery.FTopRows);
       row = FRows.Next(), ++taken) {
    evaluator.Evaluate(*FColumn);
    if (FColumn->FIsNull) {
      FHasNull = true;
      continue;
    }
    auto value = std::make_unique<TExpToken>();
    static_cast<TExpTokenFields&>(*value) = *FColumn;
    FValues.push_back(std::move(value));
  }
  const TExpToken& node = *FColumn;
  std::sort(FValues.begin(), FValues.end(),
            [&](const auto& a, const auto& b) { return evaluator.Compare(eoLT, *a, *b, node); });
}

bool TSubSelectValues::Contains(const TExpToken& value) const {
  if (value.FIsNull) return FHasNull;
  TRowSource& rows = const_cast<TRowSource&>(FRows);
  const TExpressionEvaluator& evaluator = rows.Evaluator();
  const auto at = std::lower_bound(
      FValues.begin(), FValues.end(), value,
      [&](const auto& a, const TExpToken& b) { return evaluator.Compare(eoLT, *a, b, *FColumn); });
  return at != FValues.end() && evaluator.Compare(eoEQ, **at, value, *FColumn);
}

}  // namespace cairn
