// cairn parse: shows how the engine reads a statement, or a filter
// expression, without a data directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/expr/expression_description.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_description.h"
#include "tools/cairn_commands.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn parse [--filter [--table NAME]] [TEXT]\n");
  return 2;
}

// Each statement of the script in turn, with its position in the script.
void PrintStatements(const std::string& text) {
  TTextPosition start{0, 1, 1};
  for (bool first = true;; first = false) {
    TExpressionParser parser;
    BeginStatement(parser, std::string_view(text).substr(start.Offset), start.Line, start.Column);
    if (!first && parser.CheckToken(tkEndOfText)) return;
    TDataQuery query;
    query.ParseQuery(parser);
    if (!first) std::printf("\n");
    for (const std::string& line : DescribeQuery(query)) std::printf("%s\n", line.c_str());
    if (!parser.CheckToken(';')) return;
    const TTextPosition next = parser.ScanPosition();
    start = {start.Offset + next.Offset, next.Line, next.Column};
  }
}

}  // namespace

int RunParse(int argc, char** argv) {
  bool filter = false;
  const char* table = "";
  const char* text = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--filter") == 0) {
      filter = true;
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      table = argv[++i];
    } else if (text == nullptr && std::strncmp(argv[i], "--", 2) != 0) {
      text = argv[i];
    } else {
      return Usage();
    }
  }
  std::string input;
  if (text != nullptr) {
    input = text;
  } else {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
  }
  try {
    if (filter) {
      std::printf("filter: %s\n", DescribeExpression(*ParseFilterExpression(input, table)).c_str());
    } else {
      PrintStatements(input);
    }
  } catch (const ECairnEngineError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace cairn::tool
