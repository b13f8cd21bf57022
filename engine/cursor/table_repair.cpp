#include "engine/cursor/table_repair.h"

#include <cstdio>
#include <optional>
#include <string>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/engine_file.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/restructure_feedback.h"
#include "engine/foundation/errors.h"
#include "engine/table/table_repair_scan.h"
#include "engine/table/table_swap.h"
#include "platform/system.h"

namespace cairn {

namespace {

// The local date and time as the log lines show it.
std::string Now() {
  const TLocalDateTime t = LocalDateTime();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return text;
}

// A repair's lines and phases, through the cursor's callbacks.
class TCursorRepairReport final : public TRepairReport {
 public:
  TCursorRepairReport(TDataCursor& cursor, bool sendProgress, bool sendLog)
      : FCursor(cursor), FSendProgress(sendProgress), FSendLog(sendLog) {}

  void Log(const std::string& line) override {
    if (FSendLog) FCursor.DoLog(line);
  }
  void BeginPhase(std::string_view phase) override {
    if (!FSendProgress) return;
    FPhase.emplace(FCursor, phase);
    FCursor.DoSteppedProgress(phase, 0);
  }
  void Progress(int32_t done, int32_t total) override {
    if (FPhase) FPhase->Progress(done, total);
  }
  void EndPhase() override {
    if (FPhase) FPhase->Finish();
    FPhase.reset();
  }

 private:
  TDataCursor& FCursor;
  bool FSendProgress;
  bool FSendLog;
  std::optional<TRestructureFeedback> FPhase;
};

}  // namespace

bool RepairTable(TDataCursor& cursor, bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                 bool sendLog, bool forceIndexRebuild, bool recoverDeletedRecords) {
  cursor.CheckTransaction();
  cursor.CheckExclusive();
  cursor.CheckNotOpen();
  TRepairOptions options;
  options.VerifyOnly = verifyOnly;
  options.FixBlobSignatures = fixBlobSignatures;
  options.ForceIndexRebuild = forceIndexRebuild;
  options.RecoverDeletedRecords = recoverDeletedRecords;
  TCursorRepairReport report(cursor, sendProgress, sendLog);
  const std::string run =
      (verifyOnly ? "Verification of table " : "Repair of table ") + cursor.ProperTableName();
  bool sound = false;
  cursor.FRepairing = true;
  try {
    cursor.OpenCursor();
    if (!verifyOnly) cursor.CheckNotReadOnly();
    report.Log(run + " started at " + Now());
    sound = RunTableRepair(cursor.DataTable(), options, report);
    report.Log(run + " completed at " + Now());
  } catch (...) {
    cursor.CloseCursor();
    cursor.FRepairing = false;
    throw;
  }
  cursor.CloseCursor();
  cursor.FRepairing = false;
  return sound;
}

void UpgradeTable(TDataCursor& cursor, bool sendLog) {
  CheckStructureChange(cursor);
  cursor.CheckNotOpen();
  TDataDirectory& directory = cursor.DataDirectory();
  TDataEngine& engine = directory.DataEngine();
  const std::string name = cursor.ProperTableName();
  RecoverTableSwap(directory, cursor.TableName(), name);
  TEngineFile file(engine);
  file.FFileName = directory.Directory() +
                   TableFileName(cursor.TableName(), engine.FDataExtension, engine.FDataExtension);
  file.FInMemory = directory.InMemory();
  file.FExclusive = true;
  file.OpenFile();
  uint8_t start[127] = {};
  const int32_t read = file.ReadAt(0, start, sizeof start, true);
  file.CloseFile();
  if (read <= 8) RaiseTableError(CAIRN_HEADERCORRUPT, name);
  const uint8_t version = start[8];
  std::string line;
  if (version == TDataEngine::kCurrentVersion) {
    line = name + " is already at the highest table version of " +
           TDataEngine::VersionToStr(version) + ", upgrade aborted";
  } else if (version > TDataEngine::kCurrentVersion) {
    line = name +
           " is already at a higher table version then the current engine version, upgrade "
           "aborted";
  } else {
    cursor.CheckError(CAIRN_OLDVERSION, "the table version " + TDataEngine::VersionToStr(version) +
                                            " is older than this engine can upgrade");
  }
  if (sendLog) cursor.DoLog(line);
}

}  // namespace cairn
