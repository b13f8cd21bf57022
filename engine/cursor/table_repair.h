// Verifying and repairing a table, and upgrading one of an older format.
//
// Both work on the closed cursor's table, opened exclusively for the run
// (10253 unless the cursor is set for exclusive use, 10031 when it is open,
// 11013 when a repair or upgrade meets a read-only table), outside a
// transaction (an active one is committed first). They report through the
// cursor's callbacks: log lines (when sendLog) to the log callback, phases
// of a repair (a phase text and a percentage, when sendProgress) to the
// stepped-progress callback.
#pragma once

namespace cairn {

class TDataCursor;

// Checks the table (verifyOnly) or checks and fixes it, logging a line for
// each finding: the headers, every record (a zero or repeated identifier,
// a wrong hash, a bad blob reference, a deleted slot to recover with
// recoverDeletedRecords), the index pages, the indexes against the
// records, the header counters. A verification changes nothing, not even a
// file's bytes. A repair first copies the three files to the backup
// extensions (logging so), gives a record with a bad identifier one above
// both the stored counter and the highest identifier of any slot, rebuilds
// the indexes when they are invalid (or with forceIndexRebuild) keeping
// the full-text parameters, clears blob references that lead nowhere or to
// another record's blocks, rebuilds the free-record and free-block chains,
// and sets the counters (table_repair_scan.h). With fixBlobSignatures a
// record whose chain carries another signature than the record's keeps the
// chain and takes its signature, where it would otherwise lose the value.
// Damaged data never raises: it is logged and the work goes on; errors of
// the files themselves pass on. True when nothing was found.
bool RepairTable(TDataCursor& cursor, bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                 bool sendLog, bool forceIndexRebuild, bool recoverDeletedRecords);
inline bool VerifyTable(TDataCursor& cursor, bool sendProgress, bool sendLog) {
  return RepairTable(cursor, true, false, sendProgress, sendLog, false, false);
}

// A table of the current format version, or of a newer one, logs that it
// is already there and stays as it is. The layouts of older versions are
// not known to this engine: such a table is refused with 12035 naming its
// version, and nothing is changed. The data file is held exclusively while
// its version is read.
void UpgradeTable(TDataCursor& cursor, bool sendLog);

}  // namespace cairn
