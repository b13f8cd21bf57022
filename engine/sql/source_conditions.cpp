#include "engine/sql/source_conditions.h"

#include <algorithm>
#include <array>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_types.h"
#include "engine/foundation/errors.h"
#include "engine/sql/source_tables.h"
#include "engine/sql/sub_select_values.h"

namespace cairn {

namespace {

void CollectTables(const TExpToken& node, TTreeTables& found) {
  if (node.FTokenType == etFIELD) {
    if (node.FSourceObject != nullptr) {
      found.SubSelect = true;
    } else if (auto* table = static_cast<TSourceCursor*>(node.FDataSource);
               table != nullptr && !found.Names(table)) {
      found.Tables.push_back(table);
    }
  }
  for (const TExpToken* child :
       {node.FLeftExpToken.get(), node.FRightExpToken.get(), node.FParamExpToken.get()}) {
    if (child != nullptr) CollectTables(*child, found);
  }
  for (const auto& argument : node.FArgumentExpTokens) CollectTables(*argument, found);
}

bool IsComparison(const TExpToken& node) {
  if (node.FTokenType != etBINARY && node.FTokenType != etCOMPARE) return false;
  const TExpOperator op = node.FTokenOperator;
  return op == eoEQ || op == eoNE || op == eoLT || op == eoGT || op == eoLE || op == eoGE;
}

// A parameter node standing for `expression`, typed as it is.
std::unique_ptr<TExpToken> ParameterFor(const TExpToken& expression) {
  auto parameter = std::make_unique<TExpToken>(etCONST, eoCONST);
  parameter->FTokenLiteral = expression.FTokenLiteral;
  parameter->FDataType = expression.FDataType;
  parameter->FSubType = expression.FSubType;
  parameter->FDataDecimals = expression.FDataDecimals;
  parameter->FLine = expression.FLine;
  parameter->FColumn = expression.FColumn;
  parameter->SetDataSize(expression.FDataSize);
  parameter->FIsNull = true;
  parameter->FIsParameter = true;
  parameter->SetParam(expression.Copy());
  return parameter;
}

std::unique_ptr<TExpToken> Rewrite(const TExpToken& node, const TSourceCursor& table) {
  const TTreeTables names = TablesOf(node);
  if (!names.Tables.empty() && !names.Names(&table)) return ParameterFor(node);
  if (names.Tables.empty()) return node.Copy();
  auto copy = std::make_unique<TExpToken>(node.FTokenType, node.FTokenOperator);
  static_cast<TExpTokenFields&>(*copy) = node;
  if (node.FLeftExpToken) copy->SetLeft(Rewrite(*node.FLeftExpToken, table));
  if (node.FRightExpToken) copy->SetRight(Rewrite(*node.FRightExpToken, table));
  if (node.FParamExpToken) copy->SetParam(Rewrite(*node.FParamExpToken, table));
  for (const auto& argument : node.FArgumentExpTokens) copy->AddArgument(Rewrite(*argument, table));
  if (IsComparison(*copy) && copy->FLeftExpToken->FIsParameter &&
      !copy->FRightExpToken->FIsParameter) {
    std::unique_ptr<TExpToken> left = std::move(copy->FLeftExpToken);
    std::unique_ptr<TExpToken> right = std::move(copy->FRightExpToken);
    copy->SetLeft(std::move(right));
    copy->SetRight(std::move(left));
    copy->FTokenOperator = MirroredOperator(copy->FTokenOperator);
  }
  return copy;
}

bool IsSubIn(const TExpToken& node) {
  return node.FTokenType == etEXTBINARY &&
         (node.FTokenOperator == eoSUBIN || node.FTokenOperator == eoNOTSUBIN);
}

// A constant holding a value read, typed as it.
std::unique_ptr<TExpToken> ConstantOf(const TExpToken& value) {
  auto constant = std::make_unique<TExpToken>(etCONST, eoCONST);
  static_cast<TExpTokenFields&>(*constant) = value;
  constant->FTokenType = etCONST;
  constant->FTokenOperator = eoCONST;
  constant->FDataSource = nullptr;
  constant->FSourceObject = nullptr;
  constant->FFieldNumber = 0;
  return constant;
}

}  // namespace

bool SubSelectsTestIndexedColumns(const TExpToken& tree, const TSourceCursor& table) {
  if (IsSubIn(tree)) {
    const TExpToken& tested = *tree.FArgumentExpTokens[0];
    if (tested.FTokenType != etFIELD || tested.FDataSource != &table) return false;
    const std::array<uint16_t, 1> fields{tested.FFieldNumber};
    int indexPos = 0;
    return table.DataCursor().IndexAvailableForFields(fields, false, false, indexPos);
  }
  for (const TExpToken* child :
       {tree.FLeftExpToken.get(), tree.FRightExpToken.get(), tree.FParamExpToken.get()}) {
    if (child != nullptr && !SubSelectsTestIndexedColumns(*child, table)) return false;
  }
  return std::all_of(tree.FArgumentExpTokens.begin(), tree.FArgumentExpTokens.end(),
                     [&](const auto& a) { return SubSelectsTestIndexedColumns(*a, table); });
}

std::unique_ptr<TExpToken> WithValueLists(const TExpToken& tree, size_t maxValues) {
  if (IsSubIn(tree)) {
    const auto& values =
        *static_cast<const TSubSelectValues*>(tree.FArgumentExpTokens[1]->FDataSource);
    if (values.Values().size() > maxValues) return nullptr;
    const bool negated = tree.FTokenOperator == eoNOTSUBIN;
    if (values.Values().empty() && !values.HasNull()) {
      auto constant = std::make_unique<TExpToken>(etCONST, eoCONST);
      constant->FTokenLiteral = negated ? "TRUE" : "FALSE";
      constant->SetBooleanValue(negated);
      return constant;
    }
    auto list = std::make_unique<TExpToken>(etEXTBINARY, negated ? eoNOTIN : eoIN);
    static_cast<TExpTokenFields&>(*list) = tree;
    list->FTokenOperator = negated ? eoNOTIN : eoIN;
    list->AddArgument(tree.FArgumentExpTokens[0]->Copy());
    for (const auto& value : values.Values()) list->AddArgument(ConstantOf(*value));
    if (values.HasNull()) {
      std::unique_ptr<TExpToken> blank = ConstantOf(values.Column());
      blank->FIsNull = true;
      list->AddArgument(std::move(blank));
    }
    return list;
  }
  auto copy = std::make_unique<TExpToken>(tree.FTokenType, tree.FTokenOperator);
  static_cast<TExpTokenFields&>(*copy) = tree;
  const auto child = [&](const std::unique_ptr<TExpToken>& from) -> std::unique_ptr<TExpToken> {
    return from ? WithValueLists(*from, maxValues) : nullptr;
  };
  for (auto [from, attach] : {std::pair{&tree.FLeftExpToken, &TExpToken::SetLeft},
                              std::pair{&tree.FRightExpToken, &TExpToken::SetRight},
                              std::pair{&tree.FParamExpToken, &TExpToken::SetParam}}) {
    if (!*from) continue;
    std::unique_ptr<TExpToken> rewritten = child(*from);
    if (!rewritten) return nullptr;
    (copy.get()->*attach)(std::move(rewritten));
  }
  for (const auto& argument : tree.FArgumentExpTokens) {
    std::unique_ptr<TExpToken> rewritten = child(argument);
    if (!rewritten) return nullptr;
    copy->AddArgument(std::move(rewritten));
  }
  return copy;
}

bool TTreeTables::Names(const TSourceCursor* table) const {
  return std::find(Tables.begin(), Tables.end(), table) != Tables.end();
}

TTreeTables TablesOf(const TExpToken& tree) {
  TTreeTables found;
  CollectTables(tree, found);
  return found;
}

void SplitAnd(std::unique_ptr<TExpToken> tree, std::vector<std::unique_ptr<TExpToken>>& into) {
  if (tree->FTokenType == etBINARY && tree->FTokenOperator == eoAND) {
    SplitAnd(std::move(tree->FLeftExpToken), into);
    SplitAnd(std::move(tree->FRightExpToken), into);
    return;
  }
  tree->FUpperExpToken = nullptr;
  into.push_back(std::move(tree));
}

void AppendAnd(std::unique_ptr<TExpToken>& into, std::unique_ptr<TExpToken> condition) {
  if (!into) {
    into = std::move(condition);
    return;
  }
  if (std::max(into->Depth(), condition->Depth()) + 1 > kMaxExpressionDepth) {
    TExpressionErrors errors;
    errors.FErrorCode = CAIRN_SQLPARSE;
    errors.GeneralError(*condition, NestingDepthMessage(errors.FErrorContext));
  }
  // An OR inside the AND reads with its parentheses.
  const auto text = [](const TExpToken& side) {
    const bool orNode = side.FTokenType == etBINARY && side.FTokenOperator == eoOR;
    return orNode ? "(" + side.FTokenLiteral + ")" : side.FTokenLiteral;
  };
  auto both = std::make_unique<TExpToken>(etBINARY, eoAND);
  both->FTokenLiteral = text(*into) + " AND " + text(*condition);
  both->FDataType = dtBoolean;
  both->FLine = into->FLine;
  both->FColumn = into->FColumn;
  both->SetDataSize(2);
  both->SetLeft(std::move(into));
  both->SetRight(std::move(condition));
  into = std::move(both);
}

void LinkParameters(const TExpToken& original, TExpToken& copy, TParameterLinks& links) {
  if (original.FIsParameter && !original.FParamExpToken) links.emplace_back(&original, &copy);
  const std::array<std::pair<const TExpToken*, TExpToken*>, 3> children{
      {{original.FLeftExpToken.get(), copy.FLeftExpToken.get()},
       {original.FRightExpToken.get(), copy.FRightExpToken.get()},
       {original.FParamExpToken.get(), copy.FParamExpToken.get()}}};
  for (const auto& [from, to] : children) {
    if (from != nullptr) LinkParameters(*from, *to, links);
  }
  for (size_t i = 0; i < original.FArgumentExpTokens.size(); ++i)
    LinkParameters(*original.FArgumentExpTokens[i], *copy.FArgumentExpTokens[i], links);
}

void CopyParameterValues(const TParameterLinks& links) {
  for (const auto& [original, copy] : links) static_cast<TExpTokenFields&>(*copy) = *original;
}

std::unique_ptr<TExpToken> FilterTreeFor(const TExpToken& condition, const TSourceCursor& table) {
  return Rewrite(condition, table);
}

std::string_view LevelName(TOptimizeLevel level) {
  switch (level) {
    case olFull:
      return "OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    case olNone:
      break;
  }
  return "UN-OPTIMIZED";
}

void AppendHeading(std::vector<std::string>& plan, const std::string& heading) {
  plan.push_back(heading);
  plan.push_back(std::string(heading.size(), '-'));
  plan.emplace_back();
}

void AppendExpression(std::vector<std::string>& plan, const TExpToken& condition,
                      std::string placement) {
  plan.push_back("The expression:");
  plan.emplace_back();
  plan.push_back(condition.FTokenLiteral);
  plan.emplace_back();
  plan.push_back(std::move(placement));
  plan.emplace_back();
}

}  // namespace cairn
