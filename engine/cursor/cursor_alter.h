// Restructuring a table through a cursor.
//
// AlterTable takes a complete new description of the cursor's table (every
// field, every index, every property) and, comparing it with the table's
// structure, does one of three things:
//
// - a full rebuild (table_rebuild.h), when the encryption, the password
//   (compared when the table is encrypted before and after), the index page
//   size, the blob block size, the locale or the number of fields differs,
//   or, position by position, a field's number, type, size, scale,
//   Required, CharCase or Compression, or its Default, Minimum or Maximum
//   text (ignoring case), or a field becomes auto-increment;
// - otherwise an index rebuild (cursor_indexes.h), when the number of
//   secondary indexes differs, when an index in slots 0 ... IndexCount or
//   the full-text index differs in key size, key fields with their
//   directions, case, uniqueness, compression or key statistics, or when
//   the full-text parameters differ: the changed slots are emptied and
//   filled again, and the old index file stays as the index backup;
// - otherwise, and after an index rebuild, a definition update in place:
//   field names, descriptions, sub-types, Required and texts, index names,
//   and the header's properties.
//
// Fields are known by number: an existing field keeps its number whatever
// its new position or name, a new field takes a number no field has.
// Index slot n of the description is the new form of the index in slot n.
// A LastAutoIncID of -1 keeps the table's value, and so do an empty set of
// space or include characters and, with keepStopWords, the stop words.
#pragma once

#include "engine/cursor/restructure_feedback.h"
#include "engine/table/table_description.h"

namespace cairn {

class TDataCursor;

struct TAlterTableOptions {
  // The old files are not kept as backup files.
  bool SuppressBackups = false;
  // The table keeps its stop words; the description's are not looked at.
  bool KeepStopWords = false;
};

// The cursor must be closed (10031) and set for exclusive use
// (CheckStructureChange); AlterTable opens it itself and closes it again
// at the end, whatever happens. The description is checked and normalised
// (as for CreateTable) before anything is touched. Temporary files go to
// the in-memory database for a table in memory, to the table's own
// directory when the engine keeps temporary tables there, and to the
// session's private directory otherwise.
TRestructureResult AlterTable(TDataCursor& cursor, TTableDescription description,
                              const TAlterTableOptions& options = {});

}  // namespace cairn
