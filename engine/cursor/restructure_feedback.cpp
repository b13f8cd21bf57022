#include "engine/cursor/restructure_feedback.h"

#include "engine/cursor/data_cursor.h"

namespace cairn {

TRestructureFeedback::TRestructureFeedback(TDataCursor& cursor, std::string_view phase)
    : FCursor(cursor), FPhase(phase), FStep(cursor.DataSession().ProgressPercent()) {}

void TRestructureFeedback::Report(uint16_t percent) {
  FLastPercent = percent;
  FCursor.DoProgress(percent);
  FCursor.DoSteppedProgress(FPhase, percent);
}

void TRestructureFeedback::Progress(int32_t recordNumber, int32_t recordsUsed) {
  if (recordsUsed <= 0) return;
  const auto percent = static_cast<int32_t>(int64_t{recordNumber} * 100 / recordsUsed);
  if (percent >= FLastPercent + FStep) Report(static_cast<uint16_t>(percent));
}

void TRestructureFeedback::Finish() {
  if (FLastPercent != 100) Report(100);
}

bool TRestructureFeedback::Ask(TDataLossCause cause, std::string_view context) {
  if (FStopAsking) return true;
  bool go = true;
  FCursor.DoDataLost(cause, context, go, FStopAsking);
  if (!go) FResult.Completed = false;
  return go;
}

bool TRestructureFeedback::LoseRecord(TDataLossCause cause, std::string_view context) {
  if (!Ask(cause, context)) return false;
  ++FResult.RecordsLost;
  return true;
}

bool TRestructureFeedback::LoseValue(TDataLossCause cause, std::string_view context, bool held) {
  if (!Ask(cause, context)) return false;
  if (held) ++FResult.ValuesLost;
  return true;
}

}  // namespace cairn
