// Readable texts of parsed expressions and data types, for the command-line
// tool and for tests.
//
// An expression reads in prefix form: a field as "name" or "alias.name", a
// constant as written in SQL ('text' with doubled quotes, 12, 1.5, TRUE,
// NULL, ? for a parameter), a sub-query as <its text>, and every other node
// as "(OPERATOR operand ...)" with the operator's name, for example
// "(AND (EQ a 1) (LIKE b 'x%'))"; CAST reads "(CAST e AS type)".
#pragma once

#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"

namespace cairn {

std::string DescribeExpression(const TExpToken& token);

// "VARCHAR(20)", "AUTOINC", "DECIMAL(scale 2)", ...
std::string DataTypeText(const TDataTypeSpec& type);

}  // namespace cairn
