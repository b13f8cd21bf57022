// The full rebuild of a restructuring: every live record of the cursor's
// table is carried over, field by field, into a new table made from the
// new description in a temporary directory, which then takes the old
// table's place.
//
// Each old field goes to the new field of the same number: converted when
// type, size or scale differ (field_conversion.h), a blob whole into a blob
// field. A value without a counterpart is lost: dlFieldDeletion for a field
// that is gone (asked for blank values too), dlFieldConversion for one that
// does not convert (the new field stays blank). So is a record the new
// table refuses: dlKeyViolation with the index, dlValidityCheckFail with
// the field whose Required, Minimum or Maximum it breaks. Every record keeps its identifier; the
// new table's LastRecordID is the old one's, and its LastAutoIncID the largest of the old one's,
// the description's and every auto-increment value stored by the copy, so that no later insert
// repeats one. An encrypted new table gets the description's password, which the session holds only
// for the rebuild when it did not before.
//
// The new table is reserved, filled and swapped in, or deleted when the
// copy stops or fails, through a TTableSwap (table_swap.h): at no moment,
// not even after a kill, is the table lost. The old files become the
// table's backup files unless suppressBackups or the table is in memory.
// An error that is no data loss (a disk error, an unreadable blob) passes
// on; the old table is then untouched and the temporary one gone.
//
// Nothing is lost unasked: before the swap the copy must hold every record
// the old table counts and every blob value it held, but for the losses
// the callback accepted, as the new table reads back. A record the old
// table counts but that no slot yields, or a count the new table does not
// read back, raises 8962; a blob that loads empty from a field that holds
// one, or a blob count that does not read back, 8963; both name the old
// table, which stays as it was.
#pragma once

#include "engine/cursor/restructure_feedback.h"
#include "engine/table/table_description.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;

// The cursor is open on the table, exclusively; it is closed when this
// returns. The description is normalised, with the numbers of the fields
// it keeps, and its full-text parameters and LastAutoIncID resolved.
TRestructureResult RebuildTable(TDataCursor& cursor, TDataDirectory& tempDirectory,
                                const TTableDescription& description, bool suppressBackups);

}  // namespace cairn
