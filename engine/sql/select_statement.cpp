// The SELECT kind of a statement: a TSelectQuery per query. A merge part
// is computed by the query it belongs to, and an IN sub-select by the row
// source that reads its values, so neither makes a result of its own.
#include <algorithm>

#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_query.h"

namespace cairn {

void TSelectQueryDelete::operator()(TSelectQuery* select) const {
  delete select;
}

void PrepareSelect(TDataQuery& query) {
  if (query.FSubSelectType == TSubSelectType::stSubSelect) return;
  query.FSelectQuery.reset(new TSelectQuery(query));
  TSelectQuery& select = *query.FSelectQuery;
  select.FWantLiveResult = query.FWantLiveResult;
  select.FMaxNumOfRows = query.FMaxNumOfRows;
  select.Prepare();
  query.FLiveResult = query.FInPlaceResult = select.LiveResult();
  query.FSelectAllColumns = std::any_of(query.FResultFields.begin(), query.FResultFields.end(),
                                        [](const TResultField& column) {
                                          return column.FExpressionTokens->FTokenType == etFIELD &&
                                                 column.FExpressionTokens->FFieldName == "*";
                                        });
}

void ExecuteSelect(TDataQuery& query, TDataCursor*& resultSet) {
  if (query.FSelectQuery == nullptr) return;
  TSelectQuery& select = *query.FSelectQuery;
  TQueryStatement& statement = query.Statement();
  if (statement.GeneratePlan()) {
    for (const std::string& line : select.TablesInvolved()) statement.AddPlanLine(line);
    for (const std::string& line : select.PlanLines()) statement.AddPlanLine(line);
  }
  if (query.FMergeType != mtNone || query.FSubSelectType != TSubSelectType::stNone) return;
  resultSet = &select.Execute();
  if (statement.GeneratePlan()) {
    for (const std::string& line : select.ExecutionPlan()) statement.AddPlanLine(line);
  }
  query.FRowsAffected = select.RowsAffected();
}

}  // namespace cairn
