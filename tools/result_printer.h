// The records of a result cursor as text, for `cairn sql`.
//
// table: the column names and the values in columns as wide as their
// widest text (counted in characters), "|" between them, a rule of "-"
// under the names; NULL is shown as NULL.
// csv: a header line of the names, then a line per record, CRLF after each,
// as `cairn dump` writes them (RFC 4180; NULL empty, an empty text "").
// tsv: a header line of the names, then a line per record, LF after each,
// values separated by tabs, NULL an empty field; a backslash, tab, CR or LF
// inside a name or value is written \\, \t, \r or \n, so that every line
// is one record.
// line: each record as one line a column, "name = value" with the names
// right-aligned, a blank line between records.
// json: an array of objects, one a record and a line, the names as keys;
// numbers and true/false as themselves, NULL as null, everything else a
// string.
#pragma once

#include <cstddef>
#include <string>

#include "engine/cursor/data_cursor.h"

namespace cairn::tool {

enum class TOutputMode { Table, Csv, Tsv, Line, Json };

struct TPrintOptions {
  // A mode alone, the other choices as they are by default.
  TPrintOptions(TOutputMode mode) : Mode(mode) {}

  TOutputMode Mode;
  // The line of column names in the table, csv and tsv modes.
  bool Headers = true;
  // What stands for NULL in the table and line modes.
  std::string NullText = "NULL";
  // Table mode: when not 0, the lines are kept to this many characters by
  // narrowing the widest columns, their cut values ending in "…" (never
  // inside a character). The other modes give every value whole.
  size_t Width = 0;
};

// Appends every record of the open cursor, from its first, to out.
void PrintResult(TDataCursor& cursor, const TPrintOptions& options, std::string& out);

}  // namespace cairn::tool
