// The work of verifying or repairing an open, exclusive table, phase by
// phase, with the log lines it writes for what it finds.
//
// Verification changes nothing: it only reads. A repair changes the table
// in place, after copying its three files to the backup extensions; then:
//
// - identifiers: a record whose identifier is 0 or met before gets a new
//   one, counted on from above both the stored last identifier and the
//   highest identifier any slot holds (found by a first pass), so that it
//   never repeats an identifier of a later record; a verification goes on
//   with the same provisional identifiers;
// - a record whose hash is not that of its data gets the hash of its data;
// - a blob reference that leads outside the blob file, to a chain of
//   another record, or to blocks another chain holds is cleared, and the
//   blocks no chain holds any longer go onto the free-block chain (unless
//   a record could not be looked at: then no block is known to be free);
// - the indexes, when a record's key is missing from one, an index page is
//   unsound, an index holds other entries than the live records, or the
//   full-text parameters could not be read, are emptied and filled again
//   from the records, the full-text parameters being kept (a record whose
//   keys cannot go in is deleted);
// - the free-record chain is built again from the deleted slots, always;
// - the counters (last identifier, last auto-increment value, record
//   count) are set to what the records hold.
//
// Damaged data never raises: each finding is logged and the work goes on.
// Errors of the files themselves (a read that fails) pass on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

class TDataTable;

struct TRepairOptions {
  bool VerifyOnly = true;
  // A chain whose first block carries another signature than its record
  // is kept, the record taking the chain's signature, instead of cleared.
  bool FixBlobSignatures = false;
  bool ForceIndexRebuild = false;
  // Deleted slots become live records again (repair only).
  bool RecoverDeletedRecords = false;
};

// Where the work reports.
class TRepairReport {
 public:
  virtual ~TRepairReport() = default;
  virtual void Log(const std::string& line) = 0;
  // A phase begins: reported at 0.
  virtual void BeginPhase(std::string_view phase) = 0;
  // done of total steps of the phase.
  virtual void Progress(int32_t done, int32_t total) = 0;
  // The phase ends: 100, unless that was reported last.
  virtual void EndPhase() = 0;
};

// Runs every phase, between the caller's start and completion lines; true
// when nothing was found.
bool RunTableRepair(TDataTable& table, const TRepairOptions& options, TRepairReport& report);

}  // namespace cairn
