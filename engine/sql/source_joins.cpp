// The join order of the source tables and where each JOIN and WHERE
// condition goes.
#include <algorithm>
#include <array>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/source_conditions.h"
#include "engine/sql/source_tables.h"

namespace cairn {

namespace {

size_t LevelOf(const TSourceCursor& table) {
  return static_cast<size_t>(table.JoinOrder() - 1);
}

// The latest table in join order among those a condition names.
TSourceCursor* LatestOf(const TTreeTables& names) {
  TSourceCursor* latest = nullptr;
  for (TSourceCursor* table : names.Tables) {
    if (latest == nullptr || table->JoinOrder() > latest->JoinOrder()) latest = table;
  }
  return latest;
}

bool IsComparison(const TExpToken& node) {
  if (node.FTokenType != etBINARY && node.FTokenType != etCOMPARE) return false;
  const TExpOperator op = node.FTokenOperator;
  return op == eoEQ || op == eoNE || op == eoLT || op == eoGT || op == eoLE || op == eoGE;
}

// A comparison of a bare column of `table` with something over other
// tables, where the column leads one of the table's indexes: the join can
// look the column up.
bool IndexedLink(const TExpToken& condition, const TSourceCursor& table) {
  if (!IsComparison(condition)) return false;
  for (const TExpToken* side : {condition.FLeftExpToken.get(), condition.FRightExpToken.get()}) {
    if (side->FTokenType != etFIELD || side->FDataSource != &table) continue;
    const std::array<uint16_t, 1> fields{side->FFieldNumber};
    int indexPos = 0;
    if (table.DataCursor().IndexAvailableForFields(fields, false, false, indexPos)) return true;
  }
  return false;
}

}  // namespace

void TRowSource::NumberJoinOrder() {
  for (size_t i = 0; i < FJoinOrder.size(); ++i)
    FJoinOrder[i]->FJoinOrder = static_cast<int32_t>(i + 1);
}

void TRowSource::BuildJoins() {
  TExpressionVerifier verifier = Verifier();
  for (TJoinExpression& clause : FQuery.FJoinExpressions) {
    TSourceCursor* target = nullptr;
    for (const auto& table : FTables) {
      if (&table->Parsed() == clause.FTargetTable) target = table.get();
    }
    std::unique_ptr<TExpToken> condition = clause.FJoinTokens->Copy();
    LinkParameters(*clause.FJoinTokens, *condition, FParameterLinks);
    verifier.VerifyExpression(*condition, true, true);
    if (condition->FDataType != dtBoolean)
      verifier.ExpectedExpressionError(*condition, "boolean expression");
    for (TSourceCursor* table : TablesOf(*condition).Tables) {
      if (table->JoinOrder() > target->JoinOrder())
        verifier.GeneralError(*condition, "Table correlation name " + table->AliasName() +
                                              " in JOIN clause expression is invalid");
    }
    if (TablesOf(*condition).SubSelect)
      verifier.GeneralError(
          *condition, "JOIN clause expression for table " + target->AliasName() + " is invalid");
    switch (clause.FJoinType) {
      case jtLeftOuter:
        target->FJoinType = jtLeftOuter;
        target->FOuterGroupLast = target;
        target->FOuterGroupFirst = target;
        AppendAnd(target->FJoinTokens, std::move(condition));
        break;
      case jtRightOuter:
        AddRightOuterJoin(*target, std::move(condition));
        break;
      default:
        AddJoinCondition(*target, std::move(condition));
    }
  }
  if (FQuery.FWhereExpressionTokens) {
    std::unique_ptr<TExpToken> where = FQuery.FWhereExpressionTokens->Copy();
    LinkParameters(*FQuery.FWhereExpressionTokens, *where, FParameterLinks);
    verifier.VerifyExpression(*where, true, true);
    if (where->FDataType != dtBoolean)
      verifier.ExpectedExpressionError(*where, "boolean expression");
    std::vector<std::unique_ptr<TExpToken>> conditions;
    SplitAnd(std::move(where), conditions);
    for (auto& condition : conditions) ClassifyWhere(std::move(condition));
  }
  const bool outerJoins = std::any_of(FJoinOrder.begin(), FJoinOrder.end(),
                                      [](const TSourceCursor* t) { return t->OuterInner(); });
  WriteJoinPlan("Join Ordering");
  if (FJoinOrder.size() < 2) return;
  if (FQuery.FNoJoinOptimizations) {
    if (FOptions.Plan != nullptr) {
      FOptions.Plan->push_back(
          "The joins have not been attempted to be optimized due to the inclusion of the "
          "NOJOINOPTIMIZE clause");
      FOptions.Plan->push_back("");
    }
    return;
  }
  if (FOptions.Plan != nullptr) {
    FOptions.Plan->push_back(
        "Optimizer will attempt to re-order the joins to a more optimal order");
    FOptions.Plan->push_back(
        "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
        "leave the joins in their declared order");
    FOptions.Plan->push_back("");
  }
  const std::vector<TSourceCursor*> before = FJoinOrder;
  if (!outerJoins) OptimizeJoinOrder();
  if (FOptions.Plan == nullptr) return;
  if (FJoinOrder == before) {
    FOptions.Plan->push_back(
        "The joins are already in optimal order and cannot be optimized any further");
    FOptions.Plan->push_back("");
  } else {
    WriteJoinPlan("Optimized Join Ordering");
  }
}

void TRowSource::AddJoinCondition(TSourceCursor& table, std::unique_ptr<TExpToken> condition) {
  const TTreeTables names = TablesOf(*condition);
  const bool ownOnly = names.Tables.size() == 1 && names.Tables[0] == &table;
  if ((LevelOf(table) == 0 || ownOnly) && !table.OuterInner()) {
    FTableTokens.emplace_back(&table, std::move(condition));
    return;
  }
  if (table.FJoinType == jtNone) table.FJoinType = jtInner;
  AppendAnd(table.FJoinTokens, std::move(condition));
}

void TRowSource::AddRightOuterJoin(TSourceCursor& target, std::unique_ptr<TExpToken> condition) {
  const size_t level = LevelOf(target);
  if (FOptions.KeepDriver) {
    TExpressionVerifier verifier = Verifier();
    verifier.GeneralError(*condition, FJoinOrder.front()->TableName() +
                                          " table cannot be the target of a RIGHT OUTER JOIN");
  }
  // The tables before the right one become the inner group of a left outer
  // join from it.
  TSourceCursor& first = *FJoinOrder.front();
  TSourceCursor& last = *FJoinOrder[level - 1];
  for (size_t i = 0; i < level; ++i) FJoinOrder[i]->FOuterGroupFirst = &first;
  // The right table moves to the front, the group after it.
  const auto right = FJoinOrder.begin() + static_cast<std::ptrdiff_t>(level);
  std::rotate(FJoinOrder.begin(), right, right + 1);
  NumberJoinOrder();
  first.FJoinType = jtLeftOuter;
  first.FOuterGroupLast = &last;
  TSourceCursor* at = LatestOf(TablesOf(*condition));
  if (at == nullptr || at == &target) at = &first;
  if (at->FJoinType == jtNone) at->FJoinType = jtInner;
  AppendAnd(at->FJoinTokens, std::move(condition));
}

void TRowSource::ClassifyWhere(std::unique_ptr<TExpToken> condition) {
  const TTreeTables names = TablesOf(*condition);
  if (names.Tables.empty()) {
    FConstantTokens.push_back(std::move(condition));
    return;
  }
  const bool outer = std::any_of(names.Tables.begin(), names.Tables.end(),
                                 [](const TSourceCursor* t) { return t->OuterInner(); });
  // A condition on one table whose sub-selects test indexed columns is a
  // filter once their values are read (an IN list the index answers).
  const bool listed = names.SubSelect && names.Tables.size() == 1 &&
                      SubSelectsTestIndexedColumns(*condition, *names.Tables[0]);
  if (outer || (names.SubSelect && !listed)) {
    AppendAnd(FScanExpressionTokens, std::move(condition));
    return;
  }
  AddJoinCondition(*LatestOf(names), std::move(condition));
}

void TRowSource::OptimizeJoinOrder() {
  // Every join condition goes back into one pool and is placed again on the
  // latest of its tables in the new order.
  std::vector<std::unique_ptr<TExpToken>> pool;
  for (TSourceCursor* table : FJoinOrder) {
    if (table->FJoinTokens) SplitAnd(std::move(table->FJoinTokens), pool);
    table->FJoinType = jtNone;
  }
  std::vector<TTreeTables> names;
  for (const auto& condition : pool) names.push_back(TablesOf(*condition));
  std::vector<TSourceCursor*> rest = FJoinOrder;
  std::vector<TSourceCursor*> order;
  const auto take = [&](std::vector<TSourceCursor*>::iterator it) {
    order.push_back(*it);
    rest.erase(it);
  };
  const auto records = [](const TSourceCursor* t) {
    return t->DataCursor().DataTable().RecordCount();
  };
  if (FOptions.KeepDriver) {
    take(rest.begin());
  } else {
    take(std::min_element(rest.begin(), rest.end(),
                          [&](const auto* a, const auto* b) { return records(a) < records(b); }));
  }
  while (!rest.empty()) {
    // Rank: 2 linked through an indexed column, 1 linked, 0 not linked.
    const auto rank = [&](const TSourceCursor* candidate) {
      int best = 0;
      for (size_t i = 0; i < pool.size(); ++i) {
        if (!names[i].Names(candidate) || names[i].Tables.size() < 2) continue;
        const bool within = std::all_of(
            names[i].Tables.begin(), names[i].Tables.end(), [&](const TSourceCursor* t) {
              return t == candidate || std::find(order.begin(), order.end(), t) != order.end();
            });
        if (within) best = std::max(best, IndexedLink(*pool[i], *candidate) ? 2 : 1);
      }
      return best;
    };
    take(std::min_element(rest.begin(), rest.end(), [&](const auto* a, const auto* b) {
      const int ra = rank(a);
      const int rb = rank(b);
      return ra != rb ? ra > rb : records(a) < records(b);
    }));
  }
  FJoinOrder = order;
  NumberJoinOrder();
  for (auto& condition : pool) {
    TSourceCursor& latest = *LatestOf(TablesOf(*condition));
    AddJoinCondition(latest, std::move(condition));
  }
}

void TRowSource::WriteJoinPlan(std::string_view heading) {
  if (FOptions.Plan == nullptr || FJoinOrder.size() < 2) return;
  std::vector<std::string>& plan = *FOptions.Plan;
  plan.emplace_back(heading);
  plan.push_back(std::string(heading.size(), '-'));
  plan.emplace_back();
  const auto name = [](const TSourceCursor& t) {
    return t.TableName() + " table (" + t.AliasName() + ")";
  };
  plan.push_back("The driver table is the " + name(*FJoinOrder.front()));
  for (size_t i = 1; i < FJoinOrder.size(); ++i) {
    const TSourceCursor& target = *FJoinOrder[i];
    const TSourceCursor& source = *FJoinOrder[i - 1];
    plan.emplace_back();
    if (!target.FJoinTokens) {
      plan.push_back("The " + name(source) + " is joined to the " + name(target) +
                     " with a CARTESIAN JOIN");
      continue;
    }
    plan.push_back("The " + name(source) + " is joined to the " + name(target) + " with the " +
                   (target.FJoinType == jtLeftOuter ? "LEFT OUTER JOIN" : "INNER JOIN") +
                   " expression:");
    plan.emplace_back();
    plan.push_back(target.FJoinTokens->FTokenLiteral);
  }
  plan.emplace_back();
}

}  // namespace cairn
