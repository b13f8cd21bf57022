// SELECT preparation: the source table, the result columns and their names,
// the GROUP BY, HAVING and ORDER BY items, the merge parts and the plan.
#include <algorithm>
#include <functional>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_rules.h"
#include "engine/sql/select_query.h"
#include "engine/storage/record_layout.h"
#include "engine/table/table_description.h"
#include "platform/text.h"

namespace cairn {
namespace {

constexpr size_t kMaxResultColumns = 1024;
constexpr int32_t kMaxResultTextSize = 512;
constexpr size_t kMaxResultNameLength = 60;
// An ordering key holds the ordering columns and the record identifier
// that keeps rows of equal keys in the order they were added.
constexpr size_t kMaxOrderColumns = kMaxKeyFields - 1;
constexpr size_t kMaxGroupColumns = 1024;

bool IsAggregate(const TExpToken& node) {
  return node.FTokenType == etFUNC && IsAggregateOperator(node.FTokenOperator);
}

// Calls visit for every node of a tree, parents before their operands.
void ForEachNode(TExpToken& node, const std::function<void(TExpToken&)>& visit) {
  visit(node);
  for (TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (child != nullptr) ForEachNode(*child, visit);
  }
  for (auto& argument : node.FArgumentExpTokens) ForEachNode(*argument, visit);
}

// The first aggregate call below node (node itself excluded), or null.
TExpToken* AggregateBelow(TExpToken& node) {
  TExpToken* found = nullptr;
  for (TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (found == nullptr && child != nullptr)
      found = IsAggregate(*child) ? child : AggregateBelow(*child);
  }
  for (auto& argument : node.FArgumentExpTokens) {
    if (found == nullptr)
      found = IsAggregate(*argument) ? argument.get() : AggregateBelow(*argument);
  }
  return found;
}

// The first field node outside every aggregate call, or null.
TExpToken* FieldOutsideAggregates(TExpToken& node) {
  if (IsAggregate(node)) return nullptr;
  if (node.FTokenType == etFIELD) return &node;
  TExpToken* found = nullptr;
  for (TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (found == nullptr && child != nullptr) found = FieldOutsideAggregates(*child);
  }
  for (auto& argument : node.FArgumentExpTokens) {
    if (found == nullptr) found = FieldOutsideAggregates(*argument);
  }
  return found;
}

std::string CutText(std::string text, size_t maxBytes) {
  TruncateUtf8(text, maxBytes);
  return text;
}

bool HasField(TExpToken& node) {
  bool found = false;
  ForEachNode(node, [&](TExpToken& n) { found = found || n.FTokenType == etFIELD; });
  return found;
}

// The owning pointer of node within its parent.
std::unique_ptr<TExpToken>& SlotOf(TExpToken& node) {
  TExpToken& parent = *node.FUpperExpToken;
  for (auto* slot : {&parent.FLeftExpToken, &parent.FRightExpToken, &parent.FParamExpToken}) {
    if (slot->get() == &node) return *slot;
  }
  for (auto& argument : parent.FArgumentExpTokens) {
    if (argument.get() == &node) return argument;
  }
  std::abort();  // a node is always among its parent's operands
}

// The prefix of an aggregate's generated name, and the name of one over
// an expression.
struct TAggregateNames {
  TExpOperator Operator;
  const char* Prefix;
  const char* ExpressionName;
};
constexpr TAggregateNames kAggregateNames[] = {
    {eoSUM, "Sum Of ", "Sum Of Expr"},         {eoRUNSUM, "Running Sum Of ", "Running Sum Of Expr"},
    {eoMIN, "Min Of ", "Min Of Expr"},         {eoMAX, "Max Of ", "Max Of Expr"},
    {eoAVG, "Average Of ", "Average Of Expr"}, {eoSTDDEV, "StdDev Of ", "StdDev Of Expr"},
    {eoCOUNT, "Count Of ", "Count Of Expr"},   {eoLIST, "List Of ", "List of Expr"}};

std::string GeneratedName(const TExpToken& root, bool aggregate) {
  if (!aggregate) return root.FTokenType == etFIELD ? root.FFieldName : "Expression";
  const TExpToken& argument = *root.FArgumentExpTokens[0];
  for (const TAggregateNames& names : kAggregateNames) {
    if (names.Operator != root.FTokenOperator) continue;
    if (argument.FTokenType == etFIELD) return names.Prefix + argument.FFieldName;
    return names.ExpressionName;
  }
  return "Expression";
}

}  // namespace

void TSelectQuery::Fail(int32_t line, int32_t column, std::string_view message) const {
  FVerifier.GeneralError(line, column, message);
}

bool TSelectQuery::VerifySourceFieldCallback(void* self, TExpToken& field) {
  return static_cast<TSelectQuery*>(self)->VerifySourceField(field);
}

bool TSelectQuery::VerifySourceField(TExpToken& field) {
  if (field.FDataSource == this) {
    // Bound to a result column (HAVING, expressions over aggregates).
    SetNodeType(field, TypeOfNode(*FColumns[field.FFieldNumber - 1u].Tokens));
    return true;
  }
  return TRowSource::ResolveField(FRows.get(), field);
}

void TSelectQuery::OpenSources() {
  FRows = std::make_unique<TRowSource>(FQuery, FDirectory);
  TSourceOptions options;
  options.Plan = &FSourcePlan;
  FRows->Prepare(options);
  const TExpressionVerifier frame = FRows->Verifier();
  FVerifier.FErrorCode = frame.FErrorCode;
  FVerifier.FErrorDBName = frame.FErrorDBName;
  FVerifier.FErrorTableName = frame.FErrorTableName;
  FVerifier.FErrorContext = frame.FErrorContext;
  for (const auto& table : FRows->Tables()) {
    FSourceEncrypted = FSourceEncrypted || table->DataCursor().DataTable().Encrypted();
  }
  TDataCursor& first = FRows->Tables().front()->DataCursor();
  FLocaleID = FQuery.FLocaleIDSet ? FQuery.FLocaleID : first.LocaleID();
  FEvaluator.SetLocale(FLocaleID);
  FEvaluator.FErrorTableName = FVerifier.FErrorTableName;
}

void TSelectQuery::Prepare() {
  FVerifier.FErrorCode = CAIRN_SQLPARSE;
  FVerifier.FErrorDBName = FDirectory.ProperDataDirectoryName();
  FVerifier.FErrorContext = "SELECT SQL statement";
  FEvaluator.FErrorCode = CAIRN_SQLEXEC;
  FEvaluator.FErrorDBName = FVerifier.FErrorDBName;
  FEvaluator.FErrorContext = FVerifier.FErrorContext;
  FEvaluator.FSource = this;
  if (FQuery.FIdentityOnly) {
    TColumn column;
    column.OwnedTokens = std::make_unique<TExpToken>(etCONST, eoCONST);
    column.Tokens = column.OwnedTokens.get();
    column.Tokens->SetIntegerValue(0);
    column.Name = "Identity";
    column.AutoName = false;
    FColumns.push_back(std::move(column));
    FVisibleCount = 1;
    DescribeResult();
    FPrepared = true;
    return;
  }
  OpenSources();
  FVerifier.SetFieldCallback(this, VerifySourceFieldCallback);
  FTop = FQuery.FTopRows;
  if (!FQuery.FGroupByFields.empty()) FQuery.FDistinctResult = false;

  FormColumns();
  CheckAggregateUse();
  PrepareHaving();
  if (FGrouped && !FSingleRow) {
    if (FQuery.FGroupByFields.size() > kMaxGroupColumns) {
      Fail(FQuery.FLine, FQuery.FColumn, "Maximum number of GROUP BY columns (1024) exceeded");
    }
    for (TGroupByField& item : FQuery.FGroupByFields) {
      FGroupColumns.push_back(ResolveItem(*item.FExpressionTokens, "GROUP BY"));
    }
  }
  if (FQuery.FDistinctResult) {
    for (size_t i = 0; i < FVisibleCount; ++i) {
      if (TypeOfNode(*FColumns[i].Tokens).DataType == dtBlob) {
        Fail(FColumns[i].Line, FColumns[i].Column, "Invalid DISTINCT BLOB column");
      }
    }
  }
  ResolveOrdering();
  DescribeResult();
  PrepareMergeParts();
  // An ORDER BY written after the last part orders the whole result, and
  // its TOP cuts the whole result.
  TSelectQuery* last = FParts.empty() ? nullptr : FParts.back();
  if (FOrderColumns.empty() && last != nullptr && !last->FOrderColumns.empty()) {
    ResolveOrderItems(last->FQuery);
    last->FOrderColumns.clear();
    last->FOrderDescending.clear();
    if (FTop < 0) std::swap(FTop, last->FTop);
  }
  FindOrderIndex();
  FindImplicitOrder();
  // A live result is the one source table's cursor, whose filters are
  // the WHERE conditions: nothing may be computed, merged or left to a
  // per-row test.
  FLiveResult = FWantLiveResult && FQuery.FMergeType == mtNone &&
                FQuery.FSubSelectType == TSubSelectType::stNone &&
                FQuery.FResultTableName.empty() && !FQuery.FDistinctResult && !FGrouped &&
                !FHasAggregates && (FOrderColumns.empty() || FOrderIndexPos >= 0) && FTop < 0 &&
                FParts.empty() && !FRows->HasJoins() && FQuery.FSubQueries.empty() &&
                std::all_of(FColumns.begin(), FColumns.end(),
                            [](const TColumn& c) { return c.SourceField != 0; });
  WritePlan();
  FPrepared = true;
}

void TSelectQuery::FormColumns() {
  for (TResultField& parsed : FQuery.FResultFields) {
    TExpToken& root = *parsed.FExpressionTokens;
    if (root.FTokenType == etFIELD && root.FFieldName == "*") {
      if (!parsed.FAutoResultName) {
        Fail(root.FLine, root.FColumn,
             "Invalid use of column correlation name " + parsed.FResultName);
      }
      ExpandAllColumns(root, FColumns);
      continue;
    }
    TColumn column;
    column.Tokens = &root;
    column.Literal = parsed.FExpressionLiteral;
    column.Name = parsed.FResultName;
    column.AutoName = parsed.FAutoResultName;
    column.Line = root.FLine;
    column.Column = root.FColumn;
    FColumns.push_back(std::move(column));
  }
  if (FColumns.size() > kMaxResultColumns) {
    Fail(FQuery.FLine, FQuery.FColumn, "Maximum number of columns (1024) exceeded");
  }
  FVisibleCount = static_cast<uint16_t>(FColumns.size());
  for (size_t i = 0; i < FVisibleCount; ++i) VerifyColumn(FColumns[i]);
  // Hidden columns are appended while the loop runs: index, not iterator.
  for (size_t i = 0; i < FVisibleCount; ++i) {
    if (FColumns[i].AggregateExpression) AddHiddenAggregates(FColumns[i]);
  }
}

void TSelectQuery::ExpandAllColumns(TExpToken& star, std::vector<TColumn>& out) {
  TSourceCursor* only = nullptr;
  if (!star.FSourceAlias.empty()) {
    only = FRows->FindTable(star.FSourceAlias);
    if (only == nullptr) FVerifier.ExpectedExpressionError(star, "table or correlation name");
  }
  for (const auto& table : FRows->Tables()) {
    if (only != nullptr && table.get() != only) continue;
    for (const TFieldDefinition& field : table->DataCursor().DataTable().FieldDefinitions()) {
      TColumn column;
      column.OwnedTokens = std::make_unique<TExpToken>(etFIELD, eoFIELD);
      column.Tokens = column.OwnedTokens.get();
      column.Tokens->FFieldName = field.FieldName;
      column.Tokens->FSourceAlias = table->AliasName();
      column.Tokens->FTokenLiteral = field.FieldName;
      column.Tokens->FLine = star.FLine;
      column.Tokens->FColumn = star.FColumn;
      column.Literal = field.FieldName;
      column.Line = star.FLine;
      column.Column = star.FColumn;
      out.push_back(std::move(column));
    }
  }
}

void TSelectQuery::VerifyColumn(TColumn& column) {
  TExpToken& root = *column.Tokens;
  if (IsNullLiteral(root)) {
    if (SameText(root.FTokenLiteral, "NULL"))
      Fail(column.Line, column.Column, "Invalid column expression");
    // The empty string: a text column of the greatest size.
    SetNodeType(root, {dtString, stNone, kMaxResultTextSize + 1, 0});
  } else {
    FVerifier.VerifyExpression(root, false, true);
  }
  column.Aggregate = IsAggregate(root);
  if (column.Aggregate) {
    if (TExpToken* nested = AggregateBelow(root)) {
      Fail(nested->FLine, nested->FColumn, "Invalid nesting of aggregate functions");
    }
    FHasAggregates = true;
  } else if (root.FTokenType == etFIELD) {
    column.SourceTable = static_cast<TSourceCursor*>(root.FDataSource);
    column.SourceField = root.FFieldNumber;
  } else if (TExpToken* aggregate = AggregateBelow(root)) {
    if (TExpToken* nested = AggregateBelow(*aggregate)) {
      Fail(nested->FLine, nested->FColumn, "Invalid nesting of aggregate functions");
    }
    if (TExpToken* plain = FieldOutsideAggregates(root)) {
      Fail(plain->FLine, plain->FColumn, "Invalid use of non-aggregated column in expression");
    }
    column.AggregateExpression = true;
    FHasAggregates = true;
  }
  const TNodeType type = TypeOfNode(root);
  const bool sized =
      type.DataType == dtString || type.DataType == dtBytes || type.DataType == dtVarBytes;
  const int32_t length = type.DataType == dtString ? type.DataSize - 1 : type.DataSize;
  if (sized && length > kMaxResultTextSize) {
    Fail(column.Line, column.Column,
         "Maximum field size (512) exceeded for column expression " + column.Literal);
  }
  if (sized && length <= 0) {
    SetNodeType(root, {type.DataType, type.SubType,
                       type.DataType == dtString ? kMaxResultTextSize + 1 : kMaxResultTextSize,
                       type.Decimals});
  }
}

void TSelectQuery::AddHiddenAggregates(TColumn& column) {
  // Nesting was refused, so every call found is outermost; the calls are
  // collected first because replacing them changes the tree.
  std::vector<TExpToken*> aggregates;
  ForEachNode(*column.Tokens, [&](TExpToken& node) {
    if (IsAggregate(node)) aggregates.push_back(&node);
  });
  for (TExpToken* aggregate : aggregates) HiddenAggregateFor(*aggregate);
}

TExpToken& TSelectQuery::HiddenAggregateFor(TExpToken& aggregate) {
  size_t index = FColumns.size();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (FColumns[i].Aggregate && FColumns[i].Tokens->Compare(aggregate)) index = i;
  }
  if (index == FColumns.size()) {
    TColumn hidden;
    hidden.OwnedTokens = aggregate.Copy();
    hidden.Tokens = hidden.OwnedTokens.get();
    hidden.Literal = aggregate.FTokenLiteral;
    hidden.Hidden = true;
    hidden.Aggregate = true;
    hidden.Line = aggregate.FLine;
    hidden.Column = aggregate.FColumn;
    FColumns.push_back(std::move(hidden));
  }
  // The call becomes a reference to the column that accumulates it.
  auto reference = std::make_unique<TExpToken>(etFIELD, eoFIELD);
  static_cast<TExpTokenFields&>(*reference) = aggregate;
  reference->FTokenType = etFIELD;
  reference->FTokenOperator = eoFIELD;
  reference->FFieldName = FColumns[index].Literal;
  reference->FFieldNumber = static_cast<uint16_t>(index + 1);
  reference->FDataSource = this;
  std::unique_ptr<TExpToken>& slot = SlotOf(aggregate);
  TExpToken* parent = aggregate.FUpperExpToken;
  slot.reset();
  std::unique_ptr<TExpToken> moved = std::move(reference);
  TExpToken& placed = *moved;
  if (&slot == &parent->FLeftExpToken) {
    parent->SetLeft(std::move(moved));
  } else if (&slot == &parent->FRightExpToken) {
    parent->SetRight(std::move(moved));
  } else if (&slot == &parent->FParamExpToken) {
    parent->SetParam(std::move(moved));
  } else {
    slot = std::move(moved);
    placed.FUpperExpToken = parent;
  }
  return placed;
}

void TSelectQuery::CheckAggregateUse() {
  const bool grouped = !FQuery.FGroupByFields.empty();
  if (!grouped && FQuery.FHavingExpressionTokens) {
    const TExpToken& having = *FQuery.FHavingExpressionTokens;
    Fail(having.FLine, having.FColumn,
         "A GROUP BY clause must exist in order to use the HAVING clause");
  }
  FGrouped = grouped;
  if (grouped || !FHasAggregates) return;
  // Aggregates beside a column of the rows need the groups that say which
  // rows each aggregate is over.
  const auto begin = FColumns.begin();
  const auto end = begin + FVisibleCount;
  const bool plain = std::any_of(begin, end, [](const TColumn& c) {
    return !c.Aggregate && !c.AggregateExpression && HasField(*c.Tokens);
  });
  if (plain) {
    const TColumn& aggregate = *std::find_if(
        begin, end, [](const TColumn& c) { return c.Aggregate || c.AggregateExpression; });
    Fail(aggregate.Line, aggregate.Column,
         "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  FGrouped = true;
  FSingleRow = true;
}

void TSelectQuery::PrepareHaving() {
  if (!FQuery.FHavingExpressionTokens) return;
  FHaving = std::move(FQuery.FHavingExpressionTokens);
  // Aggregates are computed from the source rows; the other names are
  // result columns, which hold the group's values.
  std::vector<TExpToken*> aggregates;
  std::vector<TExpToken*> fields;
  ForEachNode(*FHaving, [&](TExpToken& node) {
    bool inside = false;
    for (TExpToken* up = node.FUpperExpToken; up != nullptr; up = up->FUpperExpToken) {
      inside = inside || IsAggregate(*up);
    }
    if (inside) return;
    if (IsAggregate(node)) aggregates.push_back(&node);
    if (node.FTokenType == etFIELD) fields.push_back(&node);
  });
  for (TExpToken* field : fields) {
    const size_t index = ResolveItem(*field, "HAVING");
    field->FFieldNumber = static_cast<uint16_t>(index + 1);
    field->FDataSource = this;
    field->FSourceAlias.clear();
  }
  for (TExpToken* aggregate : aggregates) {
    FVerifier.VerifyExpression(*aggregate, false, true);
    if (TExpToken* nested = AggregateBelow(*aggregate)) {
      Fail(nested->FLine, nested->FColumn, "Invalid nesting of aggregate functions");
    }
    if (aggregate == FHaving.get()) {
      FVerifier.ExpectedExpressionError(*aggregate, "boolean expression");
    }
    HiddenAggregateFor(*aggregate);
  }
  FVerifier.VerifyExpression(*FHaving, true, true);
  if (FHaving->FDataType != dtBoolean) {
    FVerifier.ExpectedExpressionError(*FHaving, "boolean expression");
  }
}

size_t TSelectQuery::ResolveItem(TExpToken& item, std::string_view clause) {
  size_t index = FVisibleCount;
  const bool byNumber = item.FTokenType == etCONST && item.FDataType == dtInteger;
  if (byNumber) {
    const int64_t number = item.IntegerValue();
    if (number < 1 || number > FVisibleCount)
      FVerifier.ExpectedExpressionError(item, "column number");
    index = static_cast<size_t>(number - 1);
  } else if (item.FTokenType == etFIELD) {
    for (size_t i = 0; i < FVisibleCount && index == FVisibleCount; ++i) {
      const TColumn& c = FColumns[i];
      if (c.Aggregate || c.AggregateExpression) continue;
      const std::string& sourceName = c.Tokens->FFieldName;
      if (!item.FSourceAlias.empty()) {
        if (c.SourceField != 0 && SameName(item.FSourceAlias, c.SourceTable->AliasName()) &&
            SameName(sourceName, item.FFieldName)) {
          index = i;
        }
      } else if ((c.SourceField != 0 && SameName(sourceName, item.FFieldName)) ||
                 SameName(c.Name.empty() ? sourceName : c.Name, item.FFieldName)) {
        index = i;
      }
    }
    if (index == FVisibleCount) FVerifier.ExpectedExpressionError(item, "column name");
  } else {
    FVerifier.ExpectedExpressionError(item, "column name");
  }
  if (clause != "HAVING" && TypeOfNode(*FColumns[index].Tokens).DataType == dtBlob) {
    Fail(item.FLine, item.FColumn,
         "Invalid " + std::string(clause) + " BLOB column " + (byNumber ? "number" : "name"));
  }
  return index;
}

void TSelectQuery::ResolveOrdering() {
  if (FQuery.FOrderByFields.size() > kMaxOrderColumns) {
    const TExpToken& first = *FQuery.FOrderByFields[kMaxOrderColumns].FExpressionTokens;
    Fail(first.FLine, first.FColumn, "Maximum number of ORDER BY columns (127) exceeded");
  }
  ResolveOrderItems(FQuery);
}

void TSelectQuery::ResolveOrderItems(TDataQuery& from) {
  for (TOrderByField& item : from.FOrderByFields) {
    FOrderColumns.push_back(ResolveItem(*item.FExpressionTokens, "ORDER BY"));
    FOrderDescending.push_back(item.FDescending);
  }
  FOrderNoCase = from.FOrderByCaseInsensitive;
}

void TSelectQuery::FindOrderIndex() {
  // An ORDER BY of plain columns of one table that an index of the table
  // gives in the same order lets a live result be read in that index.
  FOrderIndexPos = -1;
  if (FOrderColumns.empty() || !FParts.empty() || FRows->HasJoins()) return;
  TIndexDefinition probe;
  for (size_t i = 0; i < FOrderColumns.size(); ++i) {
    const TColumn& c = FColumns[FOrderColumns[i]];
    if (c.SourceField == 0) return;
    probe.KeyFields[i] = c.SourceField;
    probe.KeyDescendingFields[i] = FOrderDescending[i];
    probe.KeyDescending = probe.KeyDescending || FOrderDescending[i];
  }
  probe.KeyFieldCount = static_cast<uint8_t>(FOrderColumns.size());
  probe.KeyCaseInsensitive = FOrderNoCase;
  const TDataCursor& cursor = FRows->Driver().DataCursor();
  for (int pos = 0; pos <= cursor.IndexCount(); ++pos) {
    if (TDataCursor::CompareIndexDefinitions(probe, cursor.GetIndexDefinition(pos), false, true,
                                             cursor.DataTable().FieldDefinitions())) {
      FOrderIndexPos = pos;
      return;
    }
  }
}

void TSelectQuery::FindImplicitOrder() {
  // Without ORDER BY a result is in the order of its own key: the GROUP BY
  // columns, or the columns of the driver's primary key that it shows. The
  // rows of a merge part or a sub-select need no order.
  if (!FOrderColumns.empty() || FSingleRow || FQuery.FMergeType != mtNone ||
      FQuery.FSubSelectType != TSubSelectType::stNone) {
    return;
  }
  if (FGrouped) {
    FImplicitColumns = FGroupColumns;
    FImplicitDescending.assign(FGroupColumns.size(), false);
    return;
  }
  const TSourceCursor& driver = FRows->Driver();
  const TIndexDefinition& key = driver.DataCursor().GetIndexDefinition(0);
  if (key.IsAutoPrimary()) return;
  for (size_t k = 0; k < key.KeyFieldCount; ++k) {
    for (size_t i = 0; i < FVisibleCount; ++i) {
      const TColumn& c = FColumns[i];
      if (c.SourceTable == &driver && c.SourceField == key.KeyFields[k] &&
          FFields[i].DataType != dtBlob) {
        FImplicitColumns.push_back(i);
        FImplicitDescending.push_back(key.KeyDescendingFields[k]);
        break;
      }
    }
  }
  FImplicitNoCase = key.KeyCaseInsensitive;
}

void TSelectQuery::NameColumns() {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TColumn& c = FColumns[i];
    std::string base = c.AutoName ? GeneratedName(*c.Tokens, c.Aggregate) : c.Name;
    base = CutText(base, kMaxResultNameLength);
    auto taken = [&](std::string_view name) {
      if (SameName(name, kRecordIDFieldName) || SameName(name, kRecordHashFieldName)) return true;
      for (size_t j = 0; j < i; ++j) {
        if (SameName(FColumns[j].Name, name)) return true;
      }
      return false;
    };
    std::string name = base;
    for (int counter = 1; taken(name); ++counter) {
      std::string suffix(1, '_');
      suffix += std::to_string(counter);
      name = CutText(base, kMaxResultNameLength - suffix.size());
      name += suffix;
    }
    c.Name = name;
  }
}

void TSelectQuery::DescribeResult() {
  NameColumns();
  FFields.clear();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TColumn& c = FColumns[i];
    const TFieldDefinition* source = nullptr;
    TFieldDefinition origin;
    if (c.SourceField != 0) {
      origin = c.SourceTable->DataCursor().DataTable().FieldDefinitions()[c.SourceField - 1u];
      origin.FieldOrigin =
          CutText(c.SourceTable->AliasName() + "." + origin.FieldName, kFieldTextLength);
      origin.FieldDatabaseOrigin = c.SourceTable->DataDirectory().ProperDataDirectoryName();
      source = &origin;
    }
    TFieldDefinition f =
        ResultFieldDefinition(source, *c.Tokens, static_cast<uint16_t>(i + 1), c.Name, c.Hidden);
    FFields.push_back(std::move(f));
  }
  TTableDescription d;
  d.Fields = FFields;
  ApplyTableDescriptionRules(d, "SELECT");
  FFields = std::move(d.Fields);
  FRecordSize = RecordLengthFor(FFields);
  FBlobSlot.assign(FFields.size(), -1);
  FBlobCount = 0;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].DataType == dtBlob) FBlobSlot[i] = static_cast<int>(FBlobCount++);
  }
}

void TSelectQuery::PrepareMergeParts() {
  bool widened = false;
  for (auto& parsed : FQuery.FMergeQueries) {
    TSelectQuery* part = parsed->FSelectQuery.get();
    if (part->FVisibleCount != FVisibleCount) {
      Fail(parsed->FLine, parsed->FColumn,
           "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
           "must match");
    }
    for (size_t i = 0; i < FVisibleCount; ++i) {
      TFieldDefinition& mine = FFields[i];
      const TFieldDefinition& theirs = part->FFields[i];
      if (mine.DataType == dtBlob || theirs.DataType == dtBlob) {
        // Rows are told apart by their values, which a blob column would
        // leave out of the comparison.
        if (parsed->FMergeType != mtUnionAll) {
          Fail(parsed->FLine, parsed->FColumn,
               parsed->FMergeType == mtIntersectAll || parsed->FMergeType == mtExceptAll
                   ? "You cannot perform an INTERSECT ALL or EXCEPT ALL operation on queries "
                     "containing BLOB columns"
                   : "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                     "clause on queries containing BLOB columns");
        }
        continue;
      }
      // The result column takes the longer of the two types, so that no
      // value of a part is cut and then taken for a duplicate.
      const bool sized =
          mine.DataType == theirs.DataType &&
          (mine.DataType == dtString || mine.DataType == dtBytes || mine.DataType == dtVarBytes);
      if (sized && theirs.Length > mine.Length) {
        mine.Length = theirs.Length;
        widened = true;
      }
      const TTypeSet wholeNumbers = kIntegerTypes;
      const TTypeClass a = TypeClassOf(mine.DataType, mine.SubType);
      const TTypeClass b = TypeClassOf(theirs.DataType, theirs.SubType);
      if (a != b && InSet(kNumericTypes, a) && InSet(kNumericTypes, b)) {
        uint8_t wider = mine.DataType;
        if (mine.DataType == dtFloat || theirs.DataType == dtFloat) {
          wider = dtFloat;
        } else if (InSet(wholeNumbers, a) && InSet(wholeNumbers, b)) {
          wider =
              mine.DataType == dtLargeInt || theirs.DataType == dtLargeInt ? dtLargeInt : dtInteger;
        } else if (theirs.DataType == dtBCD) {
          wider = dtBCD;
        }
        if (wider != mine.DataType) {
          if (wider == dtBCD) mine.Decimals = theirs.Decimals;
          mine.DataType = wider;
          mine.SubType = stNone;
          widened = true;
        }
      }
    }
    FParts.push_back(part);
  }
  if (!widened) return;
  TTableDescription d;
  d.Fields = FFields;
  for (TFieldDefinition& f : d.Fields) f.DataSize = 0;
  ApplyTableDescriptionRules(d, "SELECT");
  FFields = std::move(d.Fields);
  FRecordSize = RecordLengthFor(FFields);
}

std::vector<std::string> TSelectQuery::TablesInvolved() const {
  std::vector<std::string> lines = {"Tables Involved", std::string(15, '-'), ""};
  if (FRows == nullptr) return lines;
  for (const auto& table : FRows->Tables()) {
    const TDataCursor& cursor = table->DataCursor();
    lines.push_back(table->TableName() + " (" + table->AliasName() + ") table opened " +
                    (cursor.FExclusive ? "exclusive" : "shared") + ", has " +
                    std::to_string(cursor.TotalRecordCount()) + " rows");
  }
  lines.emplace_back();
  return lines;
}

std::vector<std::string> TSelectQuery::ExecutionPlan() const {
  if (FRows == nullptr) return {};
  return FRows->ExecutionPlan();
}

void TSelectQuery::WritePlan() {
  FPlan.clear();
  auto line = [&](std::string text) { FPlan.push_back(std::move(text)); };
  line("Result Set Generation");
  line(std::string(FPlan.back().size(), '-'));
  line("");
  if (FLiveResult) {
    line("Result set will be live");
    line("Result set will consist of one or more rows");
    const std::string& table = FRows->Driver().TableName();
    if (FOrderIndexPos < 0) {
      line("Result set will be in physical record order for the table " + table);
    } else if (FOrderIndexPos == 0) {
      line("Result set will be ordered by the primary index for the table " + table);
    } else {
      line("Result set will be ordered by the secondary index " +
           FRows->Driver().DataCursor().GetIndexDefinition(FOrderIndexPos).IndexName +
           " for the table " + table);
    }
    line("");
    return;
  }
  line("Result set will be canned");
  if (FSingleRow) {
    line("Result set will consist of one grouped row");
  } else if (FGrouped) {
    line("Result set will consist of one or more grouped rows");
    line("Result set will be grouped by the following column(s) using a temporary index:");
    for (size_t c : FGroupColumns) line(FColumns[c].Name);
    if (FHaving) {
      line("The expression:");
      line(FHaving->FTokenLiteral);
      line(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
    }
  } else if (FQuery.FDistinctResult) {
    line("Result set will consist of one or more distinct rows");
    line(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
  } else {
    line("Result set will consist of one or more rows");
  }
  if (!FOrderColumns.empty()) {
    line(FOrderNoCase
             ? "Result set will be ordered by the following column(s) using a case-insensitive "
               "temporary index:"
             : "Result set will be ordered by the following column(s) using a case-sensitive "
               "temporary index:");
    for (size_t i = 0; i < FOrderColumns.size(); ++i) {
      line(FColumns[FOrderColumns[i]].Name + (FOrderDescending[i] ? " DESC" : " ASC"));
    }
  } else if (FGrouped && !FSingleRow) {
    line("Result set will be ordered by the temporary index created for the grouping");
  }
  if (!FParts.empty()) {
    line(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
  }
  line("");
  FPlan.insert(FPlan.end(), FSourcePlan.begin(), FSourcePlan.end());
}

}  // namespace cairn
