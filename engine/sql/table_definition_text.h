// The SQL text that creates a table as it is described: a CREATE TABLE
// statement with its columns, primary key, full-text index and table
// options, then a CREATE INDEX statement for each secondary index, each
// statement ending in ";" and a line break. Run in another directory, the
// text creates a table with the same fields, indexes and options.
//
// The password of an encrypted table is never written: the text then
// starts with a comment line saying the table is encrypted, and has no
// ENCRYPTED WITH clause, so that the reader adds the password of their
// choice. Names are written double-quoted, so that any name (a keyword, a
// name with blanks) reads back as itself.
#pragma once

#include <string>
#include <string_view>

#include "engine/table/table_description.h"

namespace cairn {

std::string TableDefinitionText(std::string_view tableName, const TTableDescription& description);

}  // namespace cairn
