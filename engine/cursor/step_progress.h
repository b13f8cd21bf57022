// Progress of a long cursor operation under the session's progress step: a
// percentage is reported once it is at least the last one reported plus the
// step, and 100 at the end unless that was the last one reported.
#pragma once

#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace cairn {

class TStepProgress {
 public:
  // Reports nothing unless enabled.
  TStepProgress(TDataCursor& cursor, bool enabled)
      : FCursor(cursor), FEnabled(enabled), FStep(cursor.DataSession().ProgressPercent()) {}

  // done of total (nothing when total is not above 0).
  void Report(int64_t done, int64_t total) {
    if (!FEnabled || total <= 0) return;
    const auto percent = static_cast<uint16_t>(done >= total ? 100 : done * 100 / total);
    if (percent < FLast + FStep) return;
    FLast = percent;
    FCursor.DoProgress(percent);
  }
  void Finish() {
    if (!FEnabled || FLast == 100) return;
    FLast = 100;
    FCursor.DoProgress(100);
  }

 private:
  TDataCursor& FCursor;
  bool FEnabled;
  uint16_t FStep;
  uint16_t FLast = 0;
};

}  // namespace cairn
