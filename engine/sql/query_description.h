// A readable account of a parsed statement, one item a line: the kind
// first, then every clause and option given, in the statement's order.
// Expressions read as DescribeExpression writes them. Child queries
// (sub-selects, the SELECT of an INSERT, merge parts) follow under a line
// that names them, their own lines indented by two blanks.
//
// A password given with ENCRYPTED WITH is never shown: it reads '***'.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/data_query.h"

namespace cairn {

std::vector<std::string> DescribeQuery(const TDataQuery& query);

}  // namespace cairn
