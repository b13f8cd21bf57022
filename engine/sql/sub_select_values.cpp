#include "engine/sql/sub_select_values.h"

#include <algorithm>

#include "engine/core/directory.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_rules.h"
#include "engine/expr/expression_types.h"
#include "engine/expr/expression_value.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_conditions.h"
#include "engine/storage/key.h"

namespace cairn {

namespace {

bool HasAggregate(const TExpToken& node) {
  if (IsAggregateOperator(node.FTokenOperator)) return true;
  for (const TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (child != nullptr && HasAggregate(*child)) return true;
  }
  return std::any_of(node.FArgumentExpTokens.begin(), node.FArgumentExpTokens.end(),
                     [](const auto& argument) { return HasAggregate(*argument); });
}

// The one column of the canned result: a plain column keeps its source
// field's definition, an expression takes its node's type. A result is a
// copy, so nothing of the source's rules (required, limits, defaults,
// auto-increment, computation) comes with it.
TFieldDefinition ResultFieldOf(const TExpToken& column) {
  TFieldDefinition source;
  const bool plain = column.FTokenType == etFIELD && column.FDataSource != nullptr;
  if (plain) {
    source = static_cast<const TSourceCursor*>(column.FDataSource)
                 ->DataCursor()
                 .GetPhysicalFieldDefinition(column.FFieldNumber);
  }
  return ResultFieldDefinition(plain ? &source : nullptr, column, 1,
                               plain ? source.FieldName : "Expression", false);
}

// Whether a value is the one tested last (held by the filter's
// parameter), byte for byte: then the filter's answer stands.
bool SameValue(const TExpToken& held, const TExpToken& value) {
  if (held.FIsNull || value.FIsNull) return held.FIsNull == value.FIsNull;
  if (IsTextType(value)) return TextOf(held) == TextOf(value);
  return BytesOf(held) == BytesOf(value);
}

// Copies what a test reads of a value: the holder keeps its own kind.
void TakeValue(const TExpToken& value, TExpToken& holder) {
  holder.FIsNull = value.FIsNull;
  holder.FValue = value.FValue;
  holder.FDataSize = value.FDataSize;
}

}  // namespace

TSubSelectValues::TSubSelectValues(TDataQuery& query, TDataDirectory& database)
    : FQuery(query), FRows(query, database) {}

void TSubSelectValues::Prepare() {
  // A result of an earlier preparation holds the column as it was then.
  FQuery.ReleaseResultTarget();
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

void TSubSelectValues::Execute(bool writePlan) {
  FValues.clear();
  FHasNull = false;
  FFilled = false;
  FWritePlan = writePlan;
  FPlan.clear();
  if (FFilterHandle != 0) {
    FQuery.FResultTable->DropFilter(FFilterHandle);
    FFilterHandle = 0;
    FTestedValue = nullptr;
  }
  FRows.Execute(writePlan);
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
  FValues.erase(std::unique(FValues.begin(), FValues.end(),
                            [&](const auto& a, const auto& b) {
                              return evaluator.Compare(eoEQ, *a, *b, node);
                            }),
                FValues.end());
}

void TSubSelectValues::FillResult() {
  TDataCursor* cursor = FQuery.FResultTable;
  if (cursor == nullptr || !cursor->IsOpen()) {
    TTableDescription d;
    d.Fields.push_back(ResultFieldOf(*FColumn));
    const TFieldDefinition& field = d.Fields.front();
    // The primary index answers "column = value"; the record identifier
    // keeps equal keys apart. A blob, or a key too long for any page, is
    // filtered record by record instead.
    const int keySize =
        KeyPartSize(field) + KeyPartSize(*FindKeyField(d.Fields, kRecordIDFieldNum));
    if (field.DataType != dtBlob && keySize <= MaxKeyDataSize(kMaxIndexPageSize)) {
      d.Indexes[0].KeyFields[0] = field.FieldNum;
      d.Indexes[0].KeyFields[1] = kRecordIDFieldNum;
      d.Indexes[0].KeyCompressionType = icFull;
      d.IndexPageSize = GetMaxPageSize(0, d.Indexes, d.Fields);
    }
    d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
    bool encrypted = false;
    for (const auto& table : FRows.Tables()) {
      TDataCursor& source = table->DataCursor();
      encrypted = encrypted || source.DataTable().Encrypted();
      d.BlobBlockSize = std::max(d.BlobBlockSize, source.BlobBlockSize());
    }
    d.LocaleID =
        FQuery.FLocaleIDSet ? FQuery.FLocaleID : FRows.Tables().front()->DataCursor().LocaleID();
    if (encrypted) {
      d.Encrypted = true;
      d.Password = NewResultTableKey();
    }
    FQuery.OpenSelectResultTable();
    cursor = FQuery.FResultTable;
    MakeWithPassword(FQuery.Statement().DataSession(), d, [&] {
      cursor->FSuppressTriggers = true;
      cursor->FTemporary = true;
      cursor->FExclusive = true;
      cursor->FResultSet = true;
      CreateTable(*cursor, std::move(d), false, true);
    });
  } else {
    cursor->DataTable().EmptyTable();
    cursor->ForceRefresh();
  }
  // Physical order: each filter built on it needs no keys of the visible
  // records.
  cursor->SetIndexPos(kPhysicalOrder);
  const TFieldDefinition& field = cursor->GetPhysicalFieldDefinition(1);
  const bool blob = field.DataType == dtBlob;
  std::vector<uint8_t> record(cursor->RecordSize());
  std::vector<uint8_t> bytes;
  const auto append = [&](const TExpToken* value) {
    cursor->InitRecord(record.data());
    if (value != nullptr && blob) {
      // Only a text blob compares with =: its text, without the
      // terminating zero.
      const std::string_view text = TextOf(*value);
      uint32_t openSize = 0;
      cursor->OpenBlob(field.FieldNum, record.data(), kBlobReadWrite, false, false, openSize);
      cursor->PutBlob(field.FieldNum, record.data(), 0, value->FValue.data(),
                      static_cast<int64_t>(text.size()), false);
    } else if (value != nullptr) {
      bytes.assign(value->FValue.begin(), value->FValue.end());
      bytes.resize(std::max<size_t>(bytes.size(), field.DataSize));
      cursor->PutField(field.FieldNum, record.data(), bytes.data());
    }
    cursor->AppendRecord(record.data(), false);
    if (value != nullptr && blob) cursor->FreeBlob(field.FieldNum, record.data(), false);
  };
  for (const auto& value : FValues) append(value.get());
  if (FHasNull) append(nullptr);
  FFilled = true;
}

void TSubSelectValues::StartFilter(const TExpToken& inCondition, const TExpToken& value) {
  TDataCursor& cursor = *FQuery.FResultTable;
  const TFieldDefinition& field = cursor.GetPhysicalFieldDefinition(1);
  auto column = std::make_unique<TExpToken>(etFIELD, eoFIELD);
  column->FTokenLiteral = column->FFieldName = field.FieldName;
  column->BindToField(field, &cursor);
  // The parameter is typed as the tested value (a NULL constant as the
  // column), so that a value the column cannot hold matches no key.
  const bool untyped = value.FDataType == dtNone;
  const auto typed = [&](TExpToken& node) {
    node.FTokenLiteral = value.FTokenLiteral;
    node.FDataType = untyped ? field.DataType : value.FDataType;
    node.FSubType = untyped ? field.SubType : value.FSubType;
    node.FDataDecimals = untyped ? field.DataDecimals : value.FDataDecimals;
    node.SetDataSize(untyped ? field.DataSize : value.FDataSize);
    node.FIsNull = true;
  };
  auto holder = std::make_unique<TExpToken>(etCONST, eoCONST);
  typed(*holder);
  FTestedValue = holder.get();
  auto parameter = std::make_unique<TExpToken>(etCONST, eoCONST);
  typed(*parameter);
  parameter->FIsParameter = true;
  parameter->SetParam(std::move(holder));
  auto equal = std::make_unique<TExpToken>(etBINARY, eoEQ);
  equal->FTokenLiteral = field.FieldName + " = " + value.FTokenLiteral;
  equal->FDataType = dtBoolean;
  equal->SetDataSize(2);
  equal->SetLeft(std::move(column));
  equal->SetRight(std::move(parameter));
  TFilterParams params;
  params.OwnedTokens = std::move(equal);
  params.CalculateCosts = FWritePlan;
  FFilterHandle = cursor.AddFilter(std::move(params));
  TakeValue(value, *FTestedValue);
  cursor.ResetFilter(FFilterHandle, &FRows, cursor.DataTable().LocaleID());
  cursor.ActivateFilter(FFilterHandle);
  if (!FWritePlan) return;
  const TFilter& filter = cursor.GetFilter(FFilterHandle);
  AppendHeading(FPlan, "Sub-Query Execution");
  AppendExpression(
      FPlan, inCondition,
      std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
          std::string(LevelName(filter.OptimizeLevel())) + " and is estimated to cost " +
          std::to_string(filter.FilterTokens()->FOptimizeCost) + " bytes per candidate row");
}

bool TSubSelectValues::Contains(const TExpToken& inCondition, const TExpToken& value) {
  if (!FFilled) FillResult();
  TDataCursor& cursor = *FQuery.FResultTable;
  if (FFilterHandle == 0) {
    StartFilter(inCondition, value);
  } else if (!SameValue(*FTestedValue, value)) {
    TakeValue(value, *FTestedValue);
    cursor.ResetFilter(FFilterHandle, &FRows, cursor.DataTable().LocaleID());
  }
  return cursor.RecordCount() > 0;
}

std::vector<std::string> TSubSelectValues::PlanLines() const {
  std::vector<std::string> lines = FPlan;
  for (std::string& line : FRows.SubSelectPlan()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace cairn
