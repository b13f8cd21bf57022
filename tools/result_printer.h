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
#pragma once

#include <string>

#include "engine/cursor/data_cursor.h"

namespace cairn::tool {

enum class TOutputMode { Table, Csv, Tsv };

// Appends every record of the open cursor, from its first, to out.
void PrintResult(TDataCursor& cursor, TOutputMode mode, std::string& out);

}  // namespace cairn::tool
