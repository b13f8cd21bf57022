#include "engine/sql/data_query.h"

#include "engine/sql/query_parser.h"

namespace cairn {

void BeginStatement(TExpressionParser& parser, std::string_view text, int32_t line, int32_t column,
                    std::string_view databaseName) {
  parser.FErrorCode = CAIRN_SQLPARSE;
  parser.FErrorDBName = databaseName;
  parser.FErrorTableName.clear();
  parser.FErrorContext = "SQL statement";
  parser.SetExpression(text, line, column);
  parser.NextToken();
}

void TDataQuery::ParseQuery(TExpressionParser& parser, TDataQuery* callingQuery) {
  FParentQuery = callingQuery;
  FLine = parser.Token().Start.Line;
  FColumn = parser.Token().Start.Column;
  const size_t start = parser.Token().Start.Offset;
  // New tokens belong to this query while it is parsed; a child query's
  // context phrase ends with it.
  TExpObjectContext* const outerObject = parser.FObjectContext;
  const std::string outerContext = parser.FErrorContext;
  const auto restore = [&] {
    parser.FObjectContext = outerObject;
    if (callingQuery != nullptr) parser.FErrorContext = outerContext;
  };
  parser.FObjectContext = this;
  try {
    TQueryParser statement(parser, *this);
    if (callingQuery != nullptr) {
      statement.ParseSelectQuery();
    } else {
      statement.ParseStatement();
    }
  } catch (...) {
    restore();
    // No half-parsed statement, and no parameter list naming freed nodes.
    // (The empty query is made on the heap: this frame recurs with every
    // nested sub-select.)
    if (callingQuery == nullptr) *this = std::move(*std::make_unique<TDataQuery>());
    throw;
  }
  restore();
  FStatementText = parser.RawTextFrom(start);
}

void TDataQuery::AddParameter(TExpToken& token) {
  TDataQuery* top = this;
  while (top->FParentQuery != nullptr) top = top->FParentQuery;
  top->FConstantParameters.push_back(&token);
}

TExpObjectContext* TDataQuery::ParseSubSelect(TExpressionParser& parser) {
  FSubQueries.push_back(std::make_unique<TDataQuery>());
  TDataQuery& subQuery = *FSubQueries.back();
  subQuery.FSubSelectType = TSubSelectType::stSubSelect;
  subQuery.ParseQuery(parser, this);
  return &subQuery;
}

}  // namespace cairn
