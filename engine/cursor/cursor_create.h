// Creating a table through a cursor, and the preconditions that every
// change of a table's structure shares.
#pragma once

#include "engine/table/table_description.h"

namespace cairn {

class TDataCursor;

// Before a table's structure changes: a transaction active in the
// directory is committed first (CheckTransaction, which the SQL statements
// rely on), the cursor must be set for exclusive use (10253), and neither
// the directory nor an open cursor may be read-only (11013).
void CheckStructureChange(TDataCursor& cursor);

// Creates the files of the cursor's table (its TableName, in its
// directory; a temporary table when the cursor is set so) from description.
// The description is checked and normalised first, before anything is
// touched: page and block sizes rounded up to a multiple of 8, then the
// field and index rules (which raise their errors). An empty set of space
// or include characters stands for the engine's default one. The cursor
// must be closed (10031). A table that exists already raises 13060 and
// stays as it is, unless overwrite, which replaces it. With keepOpen the
// cursor is then open on the new table; otherwise it is closed. A failure
// after the files exist leaves the cursor closed.
void CreateTable(TDataCursor& cursor, TTableDescription description, bool overwrite, bool keepOpen);

}  // namespace cairn
