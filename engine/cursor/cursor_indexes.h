// The indexes of a table, changed through an open cursor set for exclusive
// use (CheckStructureChange): adding a primary or a secondary index,
// deleting indexes, and the index part of a restructuring.
//
// A new index is filled from the records as one change of the table, with
// the index file copied aside first under a name of its own. A record whose
// key a new unique index (a primary index is unique) already holds is a key
// violation: with suppressKeyViolation it is left out silently, otherwise
// it is put to the data-lost callback as dlKeyViolation with the index's
// name ("Primary" for the primary index), which may stop the work. Records
// left out are removed from the table, from every index and with their
// blobs, only once the index is whole. When the callback stops the work, or
// anything fails, the copy is put back over the index file and the table
// reads its indexes again: the files are as before, and an error passes on.
// Progress is reported per record.
#pragma once

#include <functional>
#include <string_view>

#include "engine/cursor/restructure_feedback.h"
#include "engine/table/data_table.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;

// The key rules of the index are applied first (10023, 12292, 10026, naming
// "Primary"); a table whose primary index is user-defined already refuses
// another (9993). Afterwards the cursor is on the index it had, before the
// first record.
TRestructureResult AddPrimaryIndex(TDataCursor& cursor, TIndexDefinition definition,
                                   bool suppressKeyViolation);
// The name is trimmed: none 10010, a bad first character or more than 60
// bytes 10022, a secondary index of that name already 10027; then the key
// rules as above, and 9487 past 30 secondary indexes.
TRestructureResult AddSecondaryIndex(TDataCursor& cursor, TIndexDefinition definition,
                                     bool suppressKeyViolation);

// Removes the index of that name (trimmed, any case; the primary index has
// the empty name) as DeleteIndexByPos(position, true, true); 10022 when no
// index has it.
void DeleteIndex(TDataCursor& cursor, std::string_view name);
// Removes the index at a position (10022 when it holds none) and frees its
// pages. The automatic primary index is not removed. A user-defined primary
// index gives way to the automatic one, which is filled from the records
// with addPrimaryIfNeeded; without it, the tree stays empty for the caller
// to fill. A secondary index gives up its slot to those after it with
// adjustIndexDefinitions; without it, the slot keeps its definition with an
// empty tree for the caller to fill. Afterwards the cursor is on the
// primary index, before the first record.
void DeleteIndexByPos(TDataCursor& cursor, int indexPos, bool addPrimaryIfNeeded,
                      bool adjustIndexDefinitions);
// Removes every secondary index from the last down, then a user-defined
// primary index: only the automatic primary index stays.
void DeleteAllIndexes(TDataCursor& cursor);

// The index part of a restructuring of the cursor's table: the index file
// is copied aside into copyDirectory; change() changes the definitions and
// gives the positions whose trees it left empty, which are then filled.
// True when done: the copy is deleted, or becomes the table's index backup
// with keepBackup. False when the data-lost callback stopped the work.
bool ChangeIndexes(TDataCursor& cursor, TDataDirectory& copyDirectory, bool keepBackup,
                   bool suppressKeyViolation, TRestructureFeedback& feedback,
                   const std::function<TIndexPositions()>& change);

}  // namespace cairn
