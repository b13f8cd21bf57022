// The conditions placed for one execution, and the joined rows read as
// nested loops.
#include <array>

#include "engine/cursor/cursor_key_fill.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_value.h"
#include "engine/sql/source_conditions.h"
#include "engine/sql/source_tables.h"
#include "engine/sql/sub_select_values.h"

namespace cairn {

void TRowSource::DropFilters() {
  for (const auto& table : FTables) {
    TDataCursor& cursor = table->DataCursor();
    for (const TFilterHandle handle : table->FWhereFilterHandles) {
      if (handle != 0) cursor.DropFilter(handle);
    }
    table->FWhereFilterHandles.clear();
    if (table->FJoinFilterHandle != 0) cursor.DropFilter(table->FJoinFilterHandle);
    table->FJoinFilterHandle = 0;
    table->FJoinGuardTokens.reset();
    table->FJoinRangeTokens.reset();
    if (cursor.RangeInEffect()) cursor.ResetRange();
  }
}

void TRowSource::Execute(bool writePlan) {
  FStarted = false;
  FExecutionPlan.clear();
  const bool calculateCosts = FQuery.FJoinOptimizeCosts || writePlan;
  DropFilters();
  CopyParameterValues(FParameterLinks);
  TExpressionVerifier verifier = Verifier();
  for (const auto& subSelect : FSubSelects) subSelect->Execute(writePlan);
  FConstantsHold = true;
  for (const auto& condition : FConstantTokens) {
    verifier.VerifyExpression(*condition, true, true);
    if (!FEvaluator.EvaluateCondition(*condition)) FConstantsHold = false;
  }
  if (!FConstantsHold) {
    if (writePlan) WriteWherePlan();
    return;
  }
  FListScanTokens.reset();
  for (auto& [table, condition] : FTableTokens) {
    verifier.VerifyExpression(*condition, true, true);
    TFilterParams params;
    params.OwnedTokens = TablesOf(*condition).SubSelect
                             ? WithValueLists(*condition, kMaxListedValues)
                             : condition->Copy();
    if (!params.OwnedTokens) {
      // Too many values for a list: each row is tested against the set.
      AppendAnd(FListScanTokens, condition->Copy());
      table->FWhereFilterHandles.push_back(0);
      continue;
    }
    params.CalculateCosts = calculateCosts;
    TDataCursor& cursor = table->DataCursor();
    const TFilterHandle handle = cursor.AddFilter(std::move(params));
    table->FWhereFilterHandles.push_back(handle);
    cursor.ActivateFilter(handle);
  }
  for (size_t level = 1; level < FJoinOrder.size(); ++level)
    BuildJoinFilter(*FJoinOrder[level], calculateCosts);
  if (FScanExpressionTokens) verifier.VerifyExpression(*FScanExpressionTokens, true, true);
  if (writePlan) {
    WriteWherePlan();
    WriteJoinFilterPlan();
    WriteScanPlan();
    WriteJoinCostPlan();
  }
}

namespace {

bool Uses(const TExpToken& node, TExpOperator op) {
  if (node.FTokenOperator == op) return true;
  for (const TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (child != nullptr && Uses(*child, op)) return true;
  }
  for (const auto& argument : node.FArgumentExpTokens) {
    if (Uses(*argument, op)) return true;
  }
  return false;
}

std::string TableText(const TSourceCursor& table) {
  return table.TableName() + " table (" + table.AliasName() + ")";
}

}  // namespace

void TRowSource::WriteJoinFilterPlan() {
  std::vector<std::string>& plan = FExecutionPlan;
  for (size_t level = 1; level < FJoinOrder.size(); ++level) {
    const TSourceCursor& table = *FJoinOrder[level];
    if (!table.FJoinTokens) continue;
    if (Uses(*table.FJoinTokens, eoTEXTSEARCH)) {
      plan.push_back(
          "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
          "for any I/O costs");
    }
    if (Uses(*table.FJoinTokens, eoNOT)) {
      plan.push_back(
          "NOTE: Using a NOT operator will force an optimized condition to be "
          "partially-optimized due to the need for an additional record scan to remove deleted "
          "records");
    }
    plan.push_back("The expression:");
    plan.emplace_back();
    plan.push_back(table.FJoinTokens->FTokenLiteral);
    plan.emplace_back();
    if (table.FJoinRangeTokens) {
      plan.push_back("is OPTIMIZED: each row looks its key up in the index " +
                     table.DataCursor().IndexName() + " of the " + TableText(table));
    } else if (table.FJoinFilterHandle == 0) {
      plan.push_back(
          "is UN-OPTIMIZED and will be applied to each row of the tables joined before "
          "the " +
          TableText(table));
    } else {
      const TFilter& filter = table.DataCursor().GetFilter(table.FJoinFilterHandle);
      std::string line = std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                         std::string(LevelName(filter.OptimizeLevel()));
      if (FQuery.FJoinOptimizeCosts) {
        line += " and is estimated to cost " +
                std::to_string(filter.FilterTokens()->FOptimizeCost) + " bytes per candidate row";
      }
      plan.push_back(std::move(line));
    }
    plan.emplace_back();
  }
}

void TRowSource::WriteWherePlan() {
  if (FConstantTokens.empty() && FTableTokens.empty()) return;
  std::vector<std::string>& plan = FExecutionPlan;
  AppendHeading(plan, "WHERE Clause Execution");
  for (const auto& condition : FConstantTokens) {
    AppendExpression(plan, *condition,
                     std::string("names no column and has been evaluated once, before any "
                                 "rows were read, as ") +
                         (FConstantsHold ? "true" : "false"));
  }
  if (!FConstantsHold) return;
  for (size_t i = 0; i < FTableTokens.size(); ++i) {
    const auto& [table, condition] = FTableTokens[i];
    TDataCursor& cursor = table->DataCursor();
    size_t nth = 0;
    for (size_t j = 0; j < i; ++j) nth += FTableTokens[j].first == table ? 1 : 0;
    if (table->FWhereFilterHandles[nth] == 0) {
      AppendExpression(plan, *condition,
                       "is UN-OPTIMIZED and will be applied to each candidate row in the " +
                           TableText(*table) + " as the result set is generated");
      continue;
    }
    const TFilter& filter = cursor.GetFilter(table->FWhereFilterHandles[nth]);
    const TExpToken& placed = *filter.FilterTokens();
    // A sub-select in the condition was rewritten into the list of its
    // values, which the index answers.
    const bool rewritten = filter.Rewritten() || TablesOf(*condition).SubSelect;
    AppendExpression(plan, *condition,
                     std::string(rewritten ? "has been rewritten and is " : "is ") +
                         std::string(LevelName(filter.OptimizeLevel())) + ", covers " +
                         std::to_string(placed.FOptimizeCount) + " rows or index keys, costs " +
                         std::to_string(placed.FOptimizeCost) +
                         " bytes, and will be applied to the " + TableText(*table) +
                         " before any joins");
  }
}

void TRowSource::WriteScanPlan() {
  if (!FScanExpressionTokens) return;
  std::vector<std::string>& plan = FExecutionPlan;
  AppendHeading(plan, "Scan Expression Execution");
  std::vector<std::unique_ptr<TExpToken>> scans;
  SplitAnd(FScanExpressionTokens->Copy(), scans);
  for (const auto& scan : scans) {
    const TTreeTables names = TablesOf(*scan);
    const TSourceCursor* outer = nullptr;
    for (const TSourceCursor* table : names.Tables) {
      if (outer == nullptr && table->OuterInner()) outer = table;
    }
    if (outer != nullptr) {
      AppendExpression(
          plan, *scan,
          "will be applied to each candidate row in the result set as the result set is "
          "generated due to the " +
              TableText(*outer) + " being the target of an OUTER join");
    } else if (names.Tables.size() == 1) {
      AppendExpression(plan, *scan,
                       "is UN-OPTIMIZED and will be applied to each candidate row in the " +
                           TableText(*names.Tables.front()) + " as the result set is generated");
    } else {
      AppendExpression(
          plan, *scan,
          "is UN-OPTIMIZED and will be applied to each candidate row in the result set as "
          "the result set is generated");
    }
  }
}

void TRowSource::WriteJoinCostPlan() {
  if (FJoinOrder.size() < 2) return;
  std::vector<std::string>& plan = FExecutionPlan;
  AppendHeading(plan, "Join Execution");
  if (FQuery.FJoinOptimizeCosts) {
    plan.push_back("Costs ARE being taken into account when executing this join");
    plan.push_back(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    plan.push_back("Costs ARE NOT being taken into account when executing this join");
    plan.push_back(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  plan.emplace_back();
}

void TRowSource::BuildJoinFilter(TSourceCursor& table, bool calculateCosts) {
  if (!table.FJoinTokens) return;
  TExpressionVerifier verifier = Verifier();
  verifier.VerifyExpression(*table.FJoinTokens, true, true);
  std::vector<std::unique_ptr<TExpToken>> conditions;
  SplitAnd(table.FJoinTokens->Copy(), conditions);
  std::unique_ptr<TExpToken> filter;
  for (auto& condition : conditions) {
    if (TablesOf(*condition).Names(&table)) {
      AppendAnd(filter, FilterTreeFor(*condition, table));
    } else {
      AppendAnd(table.FJoinGuardTokens, std::move(condition));
    }
  }
  if (!filter) return;
  if (table.FWhereFilterHandles.empty() && RangeJoin(table, *filter)) {
    table.FJoinRangeTokens = std::move(filter);
    return;
  }
  // A range of an earlier execution left the cursor in index order.
  TDataCursor& cursor = table.DataCursor();
  if (cursor.IndexPos() != kPhysicalOrder) cursor.SetIndexPos(kPhysicalOrder);
  TFilterParams params;
  params.OwnedTokens = std::move(filter);
  params.UseExisting = true;
  params.CalculateCosts = calculateCosts;
  table.FJoinFilterHandle = cursor.AddFilter(std::move(params));
}

bool TRowSource::RangeJoin(TSourceCursor& table, const TExpToken& filter) {
  if ((filter.FTokenType != etBINARY && filter.FTokenType != etCOMPARE) ||
      filter.FTokenOperator != eoEQ) {
    return false;
  }
  const TExpToken& column = *filter.FLeftExpToken;
  const TExpToken& value = *filter.FRightExpToken;
  if (column.FTokenType != etFIELD || column.FDataSource != &table || !value.FIsParameter ||
      !InSet(kIntegerTypes, TypeClassOf(column)) || !InSet(kIntegerTypes, TypeClassOf(value))) {
    return false;
  }
  TDataCursor& cursor = table.DataCursor();
  const std::array<uint16_t, 1> fields{column.FFieldNumber};
  int indexPos = 0;
  if (!cursor.IndexAvailableForFields(fields, false, false, indexPos)) return false;
  if (cursor.IndexPos() != indexPos) cursor.SetIndexPos(indexPos);
  table.FJoinRangeKey = std::make_unique<TExpToken>(etCONST, eoCONST);
  table.FJoinRangeKey->FDataType = column.FDataType;
  table.FJoinRangeKey->FSubType = column.FSubType;
  table.FJoinRangeKey->SetDataSize(column.FDataSize);
  table.FJoinRangeRecord.assign(cursor.RecordSize(), 0);
  const TKeyLayout& layout = cursor.KeyLayout();
  table.FJoinRangeKeyBytes.assign(layout.KeySize(), 0);
  table.FJoinRangeKeyLength = TKeyFill::PrefixLength(layout, 1);
  const TIndexDefinition& index = cursor.GetIndexDefinition(indexPos);
  table.FJoinRangeUnique = index.KeyUnique && index.KeyFieldCount == 1;
  return true;
}

bool TRowSource::StartRange(TSourceCursor& table) {
  TDataCursor& cursor = table.DataCursor();
  TExpToken& value = *table.FJoinRangeTokens->FRightExpToken->FParamExpToken;
  FEvaluator.Evaluate(value);
  uint8_t* record = table.FJoinRangeRecord.data();
  cursor.InitRecord(record);
  const uint16_t field = table.FJoinRangeTokens->FLeftExpToken->FFieldNumber;
  if (!value.FIsNull) {
    // A value the column cannot hold matches no record.
    if (!ConvertValue(value, *table.FJoinRangeKey)) return false;
    cursor.PutField(field, record, table.FJoinRangeKey->FValue.data());
  }
  // = holds for two NULLs: a NULL looks up the blank keys. One descent
  // lands on the first entry of the value; no range is set, as setting one
  // costs seeks of its own (its ends, the cursor's place within it).
  cursor.KeyLayout().BuildKey(record, table.FJoinRangeKeyBytes.data());
  return cursor.Find(false, record, 1, false, 0, table.FCurRecordBuffer.data());
}

bool TRowSource::NextInRange(TSourceCursor& table) {
  if (table.FJoinRangeUnique) return false;
  TDataCursor& cursor = table.DataCursor();
  return cursor.GetNextRecord(table.FCurRecordBuffer.data()) == 0 &&
         cursor.CompareCurrentRecordToKey(table.FJoinRangeKeyBytes.data(),
                                          table.FJoinRangeKeyLength);
}

bool TRowSource::StartTable(TSourceCursor& table) {
  table.FBlank = false;
  table.FEndOfTable = false;
  table.FMatched = false;
  if (table.FJoinGuardTokens && !FEvaluator.EvaluateCondition(*table.FJoinGuardTokens))
    return false;
  if (table.FJoinRangeTokens) return StartRange(table);
  TDataCursor& cursor = table.DataCursor();
  if (table.FJoinFilterHandle != 0) {
    // The first activation waits for the first values: building the
    // bitmap without them would be a wasted pass.
    cursor.ResetFilter(table.FJoinFilterHandle, this, cursor.DataTable().LocaleID());
    if (!cursor.GetFilter(table.FJoinFilterHandle).IsActive())
      cursor.ActivateFilter(table.FJoinFilterHandle);
  }
  cursor.SetToBegin();
  return cursor.GetNextRecord(table.FCurRecordBuffer.data()) == 0;
}

bool TRowSource::ReadFrom(size_t level, TReadStep step) {
  const size_t last = FJoinOrder.size() - 1;
  for (;;) {
    TSourceCursor& table = *FJoinOrder[level];
    bool found = false;
    switch (step) {
      case TReadStep::rsStart:
        found = StartTable(table);
        break;
      case TReadStep::rsNext:
        found = !table.FBlank && !table.FEndOfTable &&
                (table.FJoinRangeTokens
                     ? NextInRange(table)
                     : table.DataCursor().GetNextRecord(table.FCurRecordBuffer.data()) == 0);
        break;
      case TReadStep::rsCurrent:
        table.FBlank = false;
        found = table.DataCursor().GetCurrentRecord(table.FCurRecordBuffer.data()) == 0;
        break;
    }
    if (!found) {
      table.FEndOfTable = true;
      if (table.FJoinType != jtLeftOuter || table.FMatched) {
        if (level == 0) return false;
        --level;
        step = TReadStep::rsNext;
        continue;
      }
      // A left outer join without a match: its inner group reads as blank,
      // once.
      const size_t end = static_cast<size_t>(table.FOuterGroupLast->JoinOrder() - 1);
      for (size_t i = level; i <= end; ++i) {
        FJoinOrder[i]->FBlank = true;
        FJoinOrder[i]->FMatched = true;
        FJoinOrder[i]->FEndOfTable = true;
      }
      level = end;
    }
    // A row up to this level: the inner groups that end here have a match.
    const TSourceCursor* reached = FJoinOrder[level];
    for (size_t i = 0; i <= level; ++i) {
      if (FJoinOrder[i]->FOuterGroupLast == reached) FJoinOrder[i]->FMatched = true;
    }
    if (level == last) {
      if (ScanHolds()) return true;
      step = TReadStep::rsNext;
      continue;
    }
    ++level;
    step = TReadStep::rsStart;
  }
}

bool TRowSource::ScanHolds() {
  return (!FScanExpressionTokens || FEvaluator.EvaluateCondition(*FScanExpressionTokens)) &&
         (!FListScanTokens || FEvaluator.EvaluateCondition(*FListScanTokens));
}

bool TRowSource::First() {
  FStarted = true;
  return FConstantsHold && ReadFrom(0, TReadStep::rsStart);
}

bool TRowSource::Next() {
  if (!FStarted) return First();
  return FConstantsHold && ReadFrom(FJoinOrder.size() - 1, TReadStep::rsNext);
}

bool TRowSource::Refresh() {
  return FConstantsHold && ReadFrom(0, TReadStep::rsCurrent);
}

}  // namespace cairn
