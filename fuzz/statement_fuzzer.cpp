// Fuzz target: the statement parser over a script of statements, each
// parsed at its position in the text as cairn parse does. A syntax error is
// an expected outcome; anything else that escapes, a crash, a hang or a
// stack overflow is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sql/data_query.h"
#include "engine/sql/query_description.h"
#include "fuzz/fuzz_checks.h"

namespace {

void CheckQuery(const cairn::TDataQuery& query) {
  using cairn::fuzz::CheckTree;
  CheckTree(query.FWhereExpressionTokens.get());
  CheckTree(query.FHavingExpressionTokens.get());
  for (const auto& column : query.FResultFields) CheckTree(column.FExpressionTokens.get());
  for (const auto& join : query.FJoinExpressions) CheckTree(join.FJoinTokens.get());
  for (const auto& value : query.FUpdateValues) CheckTree(value.FExpressionTokens.get());
  for (const auto& item : query.FOrderByFields) CheckTree(item.FExpressionTokens.get());
  for (const auto& sub : query.FSubQueries) CheckQuery(*sub);
  for (const auto& part : query.FMergeQueries) CheckQuery(*part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TTextPosition start{0, 1, 1};
  try {
    for (;;) {
      TExpressionParser parser;
      BeginStatement(parser, std::string_view(text).substr(start.Offset), start.Line, start.Column);
      if (parser.CheckToken(tkEndOfText)) break;
      TDataQuery query;
      query.ParseQuery(parser);
      CheckQuery(query);
      DescribeQuery(query);
      if (!parser.CheckToken(';')) break;
      const TTextPosition next = parser.ScanPosition();
      start = {start.Offset + next.Offset, next.Line, next.Column};
    }
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() != CAIRN_SQLPARSE) std::abort();
  }
  return 0;
}
