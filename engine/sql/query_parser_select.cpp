// SELECT, INSERT, UPDATE and DELETE: result columns, source tables and
// joins, conditions, ordering, merge parts, values and statement
// transactions.
#include <algorithm>
#include <string>

#include "engine/sql/query_parser.h"

namespace cairn {
namespace {

// What each clause lets its expressions contain.
constexpr TParseModifiers kResultColumnOptions =
    pmAllowAggregates | pmAllowAllFields | pmAllowExtPredicates | pmAllowTableQualifier;
constexpr TParseModifiers kWhereOptions =
    pmAllowExtPredicates | pmAllowParameters | pmAllowSubSelects | pmAllowTableQualifier;
constexpr TParseModifiers kJoinOptions =
    pmAllowExtPredicates | pmAllowParameters | pmAllowTableQualifier;
constexpr TParseModifiers kHavingOptions =
    pmAllowAggregates | pmAllowExtPredicates | pmAllowTableQualifier;
constexpr TParseModifiers kOrderOptions = pmAllowTableQualifier;
constexpr TParseModifiers kValuesOptions = pmAllowExtPredicates | pmAllowParameters;
constexpr TParseModifiers kSetOptions =
    pmAllowExtPredicates | pmAllowParameters | pmAllowTableQualifier;

// The words that may follow a table; any other name there is the table's
// correlation name.
constexpr std::string_view kWordsAfterTable[] = {"AS",
                                                 "EXCLUSIVE",
                                                 "WHERE",
                                                 "GROUP",
                                                 "HAVING",
                                                 "ORDER",
                                                 "JOIN",
                                                 "INNER",
                                                 "LEFT",
                                                 "RIGHT",
                                                 "FULL",
                                                 "OUTER",
                                                 "ON",
                                                 "UNION",
                                                 "INTERSECT",
                                                 "EXCEPT",
                                                 "TOP",
                                                 "LOCALE",
                                                 "ENCRYPTED",
                                                 "NOJOINOPTIMIZE",
                                                 "JOINOPTIMIZECOSTS",
                                                 "COMMIT",
                                                 "SET",
                                                 "VALUES",
                                                 "SELECT",
                                                 "FROM",
                                                 "INTO"};

}  // namespace

void TQueryParser::ParseSelect() {
  const bool parenthesised = P.SkipToken('(');
  Q.FParenthesised = parenthesised;
  P.ErrorIfNotSkipSymbol("SELECT");
  SetKind(qtSelect);
  if (P.SkipToken('@')) {
    P.ErrorIfNotSkipToken('@');
    P.ErrorIfNotSkipSymbol("IDENTITY");
    Q.FIdentityOnly = true;
  } else {
    P.SkipSymbol("ALL");
    Q.FDistinctResult = P.SkipSymbol("DISTINCT");
    do {
      ParseResultColumn();
    } while (P.SkipToken(','));
    if (P.SkipSymbol("INTO")) Q.FResultTableName = ReadTableName();
    P.ErrorIfNotSkipSymbol("FROM");
    ParseSources();
    if (P.SkipSymbol("WHERE")) Q.FWhereExpressionTokens = P.ParseExpression1(kWhereOptions);
    if (P.SkipSymbol("GROUP")) {
      P.ErrorIfNotSkipSymbol("BY");
      do {
        TGroupByField item;
        item.FExpressionTokens = ParseExpression(kOrderOptions, item.FExpressionLiteral);
        Q.FGroupByFields.push_back(std::move(item));
      } while (P.SkipToken(','));
    }
    if (P.SkipSymbol("HAVING")) Q.FHavingExpressionTokens = P.ParseExpression1(kHavingOptions);
    if (P.SkipSymbol("ORDER")) {
      P.ErrorIfNotSkipSymbol("BY");
      do {
        if (Q.FOrderByFields.size() == kMaxOrderByFields) {
          P.GeneralError("More than " + std::to_string(kMaxOrderByFields) +
                             " ORDER BY columns are not allowed",
                         P.Token().Start.Line, P.Token().Start.Column);
        }
        TOrderByField item;
        item.FExpressionTokens = ParseExpression(kOrderOptions, item.FExpressionLiteral);
        if (!P.SkipSymbol("ASC") && !P.SkipSymbol("ASCENDING")) {
          item.FDescending = P.SkipSymbol("DESC") || P.SkipSymbol("DESCENDING");
        }
        Q.FOrderByFields.push_back(std::move(item));
      } while (P.SkipToken(','));
      Q.FOrderByCaseInsensitive = P.SkipSymbol("NOCASE");
    }
    ParseSelectOptions();
  }
  // "(SELECT ...) UNION (SELECT ...)" closes before the merge parts,
  // "(SELECT ... UNION SELECT ...)" after them.
  const bool closed = parenthesised && P.SkipToken(')');
  if (Q.FMergeType == mtNone) ParseMergeParts();
  if (parenthesised && !closed) P.ErrorIfNotSkipToken(')');
}

void TQueryParser::ParseResultColumn() {
  TResultField column;
  column.FExpressionTokens = ParseExpression(kResultColumnOptions, column.FExpressionLiteral);
  const bool named = P.SkipSymbol("AS") || (P.TokenIsSymbol() && !P.CheckTokenSymbol("FROM") &&
                                            !P.CheckTokenSymbol("INTO"));
  if (named) {
    column.FResultName = ReadName("column correlation name");
    column.FAutoResultName = false;
  }
  Q.FResultFields.push_back(std::move(column));
}

void TQueryParser::ParseSelectOptions() {
  if (P.SkipSymbol("TOP")) Q.FTopRows = static_cast<int32_t>(ReadInteger(0, INT32_MAX));
  if (P.SkipSymbol("LOCALE")) ReadLocale();
  if (P.SkipSymbol("ENCRYPTED")) ReadEncryption();
  ParseJoinOptions();
}

void TQueryParser::ParseJoinOptions() {
  Q.FNoJoinOptimizations = P.SkipSymbol("NOJOINOPTIMIZE");
  Q.FJoinOptimizeCosts = P.SkipSymbol("JOINOPTIMIZECOSTS");
}

void TQueryParser::ParseMergeParts() {
  for (;;) {
    TMergeType type;
    if (P.SkipSymbol("UNION")) {
      type = mtUnion;
    } else if (P.SkipSymbol("INTERSECT")) {
      type = mtIntersect;
    } else if (P.SkipSymbol("EXCEPT")) {
      type = mtExcept;
    } else {
      return;
    }
    // Each ALL form directly follows its distinct form.
    if (P.SkipSymbol("ALL")) {
      type = static_cast<TMergeType>(type + 1);
    } else {
      P.SkipSymbol("DISTINCT");
    }
    Q.FMergeQueries.push_back(std::make_unique<TDataQuery>());
    TDataQuery& part = *Q.FMergeQueries.back();
    part.FMergeType = type;
    part.ParseQuery(P, &Q);
  }
}

void TQueryParser::ParseInsert() {
  P.ErrorIfNotSkipSymbol("INTO");
  ParseTableReference();
  if (P.CheckToken('(')) {
    const TExpressionScanner::TState state = P.SaveState();
    P.NextToken();
    const bool select = P.CheckTokenSymbol("SELECT");
    P.RestoreState(state);
    if (!select) {
      P.NextToken();
      do {
        TUpdateField field;
        field.FExpressionTokens = ReadNameToken("column name");
        field.FFieldName = field.FExpressionTokens->FFieldName;
        field.FExpressionLiteral = field.FExpressionTokens->FTokenLiteral;
        Q.FUpdateFields.push_back(std::move(field));
      } while (P.SkipToken(','));
      P.ErrorIfNotSkipToken(')');
    }
  }
  if (P.SkipSymbol("VALUES")) {
    P.ErrorIfNotSkipToken('(');
    do {
      TUpdateValue value;
      value.FExpressionTokens = ParseExpression(kValuesOptions, value.FExpressionLiteral);
      Q.FUpdateValues.push_back(std::move(value));
    } while (P.SkipToken(','));
    P.ErrorIfNotSkipToken(')');
  } else if (P.CheckToken('(') || P.CheckTokenSymbol("SELECT")) {
    Q.FSubQueries.push_back(std::make_unique<TDataQuery>());
    TDataQuery& select = *Q.FSubQueries.back();
    select.FSubSelectType = TSubSelectType::stInsertSelect;
    select.ParseQuery(P, &Q);
  } else {
    P.ExpectedExpressionError("VALUES or SELECT");
  }
  ParseCommitClause();
}

void TQueryParser::ParseUpdate() {
  ParseTableReference();
  P.ErrorIfNotSkipSymbol("SET");
  do {
    TUpdateField field;
    field.FExpressionTokens = ReadNameToken("column name");
    field.FFieldName = field.FExpressionTokens->FFieldName;
    field.FExpressionLiteral = field.FExpressionTokens->FTokenLiteral;
    Q.FUpdateFields.push_back(std::move(field));
    P.ErrorIfNotSkipToken('=');
    TUpdateValue value;
    value.FExpressionTokens = ParseExpression(kSetOptions, value.FExpressionLiteral);
    Q.FUpdateValues.push_back(std::move(value));
  } while (P.SkipToken(','));
  if (P.SkipSymbol("FROM")) ParseSources();
  if (P.SkipSymbol("WHERE")) Q.FWhereExpressionTokens = P.ParseExpression1(kWhereOptions);
  ParseCommitClause();
  ParseJoinOptions();
}

void TQueryParser::ParseDelete() {
  P.ErrorIfNotSkipSymbol("FROM");
  ParseSources();
  if (P.SkipSymbol("WHERE")) Q.FWhereExpressionTokens = P.ParseExpression1(kWhereOptions);
  ParseCommitClause();
  ParseJoinOptions();
}

void TQueryParser::ParseSources() {
  do {
    ParseSource();
  } while (P.SkipToken(','));
}

// { "(" } table { join }, then as many ")" as were opened; each join may
// close one of them.
void TQueryParser::ParseSource() {
  int64_t open = 0;
  while (P.SkipToken('(')) ++open;
  ParseTableReference();
  for (;;) {
    TJoinType type;
    if (P.SkipSymbol("JOIN")) {
      type = jtInner;
    } else if (P.SkipSymbol("INNER")) {
      type = jtInner;
      P.ErrorIfNotSkipSymbol("JOIN");
    } else if (P.CheckTokenSymbol("LEFT") || P.CheckTokenSymbol("RIGHT")) {
      type = P.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      P.NextToken();
      P.SkipSymbol("OUTER");
      P.ErrorIfNotSkipSymbol("JOIN");
    } else if (P.CheckTokenSymbol("FULL")) {
      P.InvalidExpressionError();
    } else {
      break;
    }
    TJoinExpression join;
    join.FJoinType = type;
    join.FTargetTable = &ParseTableReference();
    P.ErrorIfNotSkipSymbol("ON");
    join.FJoinTokens = P.ParseExpression1(kJoinOptions);
    Q.FJoinExpressions.push_back(std::move(join));
    if (open > 0 && P.SkipToken(')')) --open;
  }
  for (; open > 0; --open) P.ErrorIfNotSkipToken(')');
}

TSourceTable& TQueryParser::ParseTableReference() {
  auto table = std::make_unique<TSourceTable>();
  table->FLine = P.Token().Start.Line;
  table->FColumn = P.Token().Start.Column;
  table->FTableName = ReadTableName();
  const bool followingWord = std::any_of(std::begin(kWordsAfterTable), std::end(kWordsAfterTable),
                                         [&](std::string_view w) { return P.CheckTokenSymbol(w); });
  if (P.SkipSymbol("AS") || (P.TokenIsSymbol() && !followingWord)) {
    table->FAliasName = ReadName("table correlation name");
  }
  table->FExclusive = P.SkipSymbol("EXCLUSIVE");
  table->FOutputOrder = static_cast<int32_t>(Q.FSourceTables.size() + 1);
  Q.FSourceTables.push_back(std::move(table));
  return *Q.FSourceTables.back();
}

void TQueryParser::ParseCommitClause() {
  if (!P.SkipSymbol("COMMIT")) return;
  if (P.SkipSymbol("INTERVAL")) {
    Q.FCommitInterval = static_cast<int32_t>(ReadInteger(1, INT32_MAX));
    Q.FCommitIntervalSet = true;
    Q.FCommitFlush = P.SkipSymbol("FLUSH");
  } else if (P.SkipSymbol("FLUSH")) {
    Q.FCommitFlush = true;
  } else {
    P.ExpectedExpressionError("INTERVAL and/or FLUSH");
  }
}

}  // namespace cairn
