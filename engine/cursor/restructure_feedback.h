// What a restructuring reports while it runs, and what it lost.
//
// Progress follows the rule of every record loop: after slot n of the
// table's used slots, the whole percentage n * 100 / used is reported when
// it is at least the last one reported plus the session's progress step,
// and 100 at the end unless that was the last one (so an empty table
// reports 100 once). It goes to the cursor's progress callback and, with
// the name of the phase, to its stepped-progress callback.
//
// Each loss is put to the cursor's data-lost callback, until the callback
// sets StopAsking; from then on, and when the cursor has no such callback,
// losses are accepted without asking. Every accepted loss is counted, so
// that the caller learns what was lost in any case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/session.h"

namespace cairn {

class TDataCursor;

// The outcome of a restructuring that may lose data.
struct TRestructureResult {
  // False when a data-lost callback stopped it; the table is as it was.
  bool Completed = true;
  // Records left out: a key violation, a failed validity check.
  int32_t RecordsLost = 0;
  // Values of the records kept that were dropped with their field or could
  // not be converted to its new type.
  int32_t ValuesLost = 0;
};

class TRestructureFeedback {
 public:
  TRestructureFeedback(TDataCursor& cursor, std::string_view phase);

  // Slots 1 ... recordNumber of recordsUsed are done.
  void Progress(int32_t recordNumber, int32_t recordsUsed);
  // 100, unless that was reported last.
  void Finish();

  // A record is about to be left out; true to go on, false when the
  // callback stopped the work.
  bool LoseRecord(TDataLossCause cause, std::string_view context);
  // A record is left out without asking (key violations suppressed).
  void DropRecord() { ++FResult.RecordsLost; }
  // A field value is about to be lost (held: the field held a value; only
  // then is it counted).
  bool LoseValue(TDataLossCause cause, std::string_view context, bool held);

  const TRestructureResult& Result() const { return FResult; }

 private:
  bool Ask(TDataLossCause cause, std::string_view context);
  void Report(uint16_t percent);

  TDataCursor& FCursor;
  std::string FPhase;
  uint16_t FStep;
  int32_t FLastPercent = 0;
  bool FStopAsking = false;
  TRestructureResult FResult;
};

}  // namespace cairn
