#include "engine/table/table_repair_scan.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "platform/path.h"

namespace cairn {

namespace {

std::string Text(int64_t number) {
  return std::to_string(number);
}

// Counts what the page check of one tree finds, and its leaf entries.
class TPageCount final : public TIndexTree::TCheckVisitor {
 public:
  void Problem(const std::string&) override { ++FProblems; }
  void Page(int32_t) override {}
  void Entry(const uint8_t*, int32_t) override { ++FEntries; }
  int64_t FProblems = 0;
  int64_t FEntries = 0;
};

}  // namespace

class TTableRepair final : public TIndexBuildEvents {
 public:
  TTableRepair(TDataTable& table, const TRepairOptions& options, TRepairReport& report)
      : FTable(table),
        FOptions(options),
        FReport(report),
        FRepair(!options.VerifyOnly),
        FVerbing(FRepair ? "Repairing " : "Verifying ") {}

  bool Run() {
    if (FRepair) BackUpFiles();
    CheckHeaders();
    ScanRecords();
    CheckIndexPages();
    RebuildIndexes();
    if (FRepair) RebuildFreeChain();
    CheckCounters();
    if (FRepair) FTable.FlushBuffers(false, true, true, FTable.BlobFieldCount() > 0, true);
    return FSound;
  }

  // ---- TIndexBuildEvents ----

  bool KeyViolation(int) override {
    const int32_t number = FBuildSlot + 1;
    TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number);
    const int32_t id = slot->RecordID();
    FTable.FDataFile.PutRecord(slot);
    Finding("Error rebuilding index keys for physical record # " + Text(number) + LogicalID(id) +
            ", error fixed but physical record deleted");
    return true;
  }
  void Progress(int32_t recordNumber, int32_t recordsUsed) override {
    FBuildSlot = recordNumber;
    FReport.Progress(recordNumber, recordsUsed);
  }

 private:
  void Log(const std::string& line) { FReport.Log(line); }
  void Finding(const std::string& line) {
    FSound = false;
    Log(line);
  }
  // The ending of a finding: what a repair did about it.
  std::string Fixed(const std::string& repaired = ", error fixed") const {
    return FRepair ? repaired : std::string();
  }
  static std::string LogicalID(int32_t id) { return " (logical record ID of " + Text(id) + ")"; }

  // ---- Backups ----

  void BackUpFiles() {
    TDataEngine& engine = FTable.DataEngine();
    TDataDirectory& directory = FTable.FDataDirectory;
    const bool memory = directory.InMemory();
    FTable.FlushBuffers(false, false, false, false, false);
    std::string names;
    const auto copy = [&](TBufferedFile& file, const std::string& extension) {
      const std::string backup = FTable.FileNameOf(directory, FTable.FName, extension);
      if (engine.FileExists(backup, memory, false)) {
        const int32_t result = engine.DeleteFile(backup, memory);
        if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), FileNamePart(backup));
      }
      file.CopyToFile(backup, 0, nullptr, nullptr, 0);
      names += (names.empty() ? "" : ", ") + std::string(FileNamePart(backup));
    };
    copy(FTable.FDataFile, engine.FDataBackupExtension);
    copy(FTable.FIndexFile, engine.FIndexBackupExtension);
    if (HasBlobs()) copy(FTable.FBlobFile, engine.FBlobBackupExtension);
    Log("Table files of " + FTable.ProperTableName() + " backed up to " + names);
  }

  bool HasBlobs() const { return FTable.BlobFieldCount() > 0 && FTable.FBlobFile.IsOpen(); }

  // ---- Headers ----

  void CheckHeaders() {
    FReport.BeginPhase(FVerbing + "headers");
    bool data = true, blobs = true;
    FTable.RepairHeaders([this](const std::string& line) { Finding(line); }, !FRepair, data,
                         FIndexesValid, blobs);
    try {
      FTable.TextIndexParams();
    } catch (const ECairnEngineError&) {
      FIndexesValid = false;
      const std::string line = "Invalid or corrupt text indexing parameters in index";
      if (FRepair) {
        FTable.SetTextIndexParams(TTextIndexParams::Defaults());
        Finding(line + ", error fixed");
      } else {
        Finding(line);
      }
    }
    FReport.EndPhase();
  }

  // ---- Records ----

  // The highest identifier of any slot, live or deleted, and so the first
  // that a record given a new one may take.
  void FindHighestIdentifier(int32_t used) {
    int32_t highest = 0;
    for (int32_t number = 1; number <= used; ++number) {
      TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number, true, rdForward);
      highest = std::max(highest, slot->RecordID());
      FTable.FDataFile.PutRecord(slot);
    }
    FNextID = std::max(highest, FTable.LastRecordID());
  }

  void ScanRecords() {
    FReport.BeginPhase(FVerbing + "record, index, and BLOB data");
    const int32_t used = FTable.FDataFile.IOBlocksUsed();
    FindHighestIdentifier(used);
    if (HasBlobs())
      FBlocksClaimed.assign(static_cast<size_t>(FTable.FBlobFile.IOBlocksUsed()) + 1, false);
    FRecord.resize(FTable.RecordLength());
    for (int32_t number = 1; number <= used; ++number) {
      TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number, true, rdForward);
      std::copy_n(slot->Data(), FRecord.size(), FRecord.begin());
      FTable.FDataFile.PutRecord(slot);
      const int32_t id = GetRecordID(FRecord.data());
      try {
        if (ScanRecord(number)) Store(number);
      } catch (const ECairnEngineError& e) {
        Finding("Unexpected error '" + std::string(e.what()) + "' during " +
                (FRepair ? "repair" : "verification") + " for physical record # " + Text(number) +
                LogicalID(id) + ", continuing with " + (FRepair ? "repair" : "verification"));
      }
      FReport.Progress(number, used);
    }
    FReport.EndPhase();
  }

  // Checks the record in FRecord; true when a repair changed it.
  bool ScanRecord(int32_t number) {
    bool changed = false;
    uint8_t* record = FRecord.data();
    if (GetRecordStatus(record) == rsDeleted) {
      if (!FRepair || !FOptions.RecoverDeletedRecords) return false;
      PutRecordStatus(record, rsLive);
      PutRecordNo(record, 0);
      FIndexesValid = false;
      changed = true;
    }
    ++FLive;
    int32_t id = GetRecordID(record);
    if (id != 0 && FIDs.insert(id).second) {
      FHighestKeptID = std::max(FHighestKeptID, id);
    } else {
      FNextID = NextIdentifier(FNextID);
      Finding("Record ID " + Text(id) + " for physical record # " + Text(number) + " is invalid" +
              Fixed());
      id = FNextID;
      FIDs.insert(id);
      if (FRepair) {
        PutRecordID(record, id);
        FIndexesValid = false;
        changed = true;
      }
    }
    FHighestID = std::max(FHighestID, id);
    const TMD5Digest hash = FTable.FDataFile.CalcRecordHash(record);
    if (!(hash == GetRecordHash(record))) {
      Finding("Checksum for physical record # " + Text(number) + LogicalID(id) +
              " is invalid and the data is most likely corrupted" + Fixed());
      if (FRepair) {
        PutRecordHash(record, hash);
        changed = true;
      }
    }
    NoteAutoIncValues(record);
    if (FIndexesValid && !FOptions.ForceIndexRebuild) CheckKeys(number, record);
    if (HasBlobs()) changed = CheckBlobs(number, id, record) || changed;
    return changed;
  }

  void Store(int32_t number) {
    TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number);
    slot->CopyBuffer(FRecord.data());
    FTable.FDataFile.PutRecord(slot);
  }

  void NoteAutoIncValues(const uint8_t* record) {
    uint8_t value[4];
    for (const TFieldDefinition& f : FTable.FieldDefinitions())
      if (f.IsAutoInc() && GetFieldValue(f, record, value))
        FHighestAutoInc = std::max(FHighestAutoInc, LoadLE<int32_t>(value));
  }

  // Each index but the full-text one must hold the record's key.
  void CheckKeys(int32_t number, const uint8_t* record) {
    for (int pos = 0; pos <= FTable.IndexCount() && FIndexesValid; ++pos) {
      TIndexTree& tree = FTable.Tree(pos);
      FKey.resize(tree.Layout().KeySize());
      tree.Layout().BuildKey(record, FKey.data());
      const TIndexTree::TSearchResult found = tree.Find(FKey.data(), tree.Layout().KeySize());
      if (!found.Found || found.RecordNumber != number) FIndexesValid = false;
    }
  }

  // The blob references of a live record; true when a repair changed one.
  bool CheckBlobs(int32_t number, int32_t id, uint8_t* record) {
    TBlobFile& file = FTable.FBlobFile;
    const int32_t blocks = file.IOBlocksUsed();
    bool changed = false;
    for (const TFieldDefinition& f : FTable.FieldDefinitions()) {
      if (f.DataType != dtBlob) continue;
      const int32_t first = GetBlobBlockNumber(f, record);
      bool sound = true;
      bool clear = false;
      if (first == 0) {
        // A value without a chain.
        sound = record[f.Offset] == 0;
        clear = !sound;
      } else if (first < 0 || first > blocks) {
        sound = false;
        clear = true;
      } else {
        if (FRepair && FOptions.FixBlobSignatures) changed = AdoptSignature(f, record) || changed;
        FChain.clear();
        bool chainSound = true;
        sound = file.VerifyBlobChain(
                    nullptr, f, record, number, !FRepair,
                    [&](const std::string&) { chainSound = false; }, &FChain) &&
                chainSound;
        // A repair that found the chain to be another record's has cleared
        // the reference already.
        if (!sound && FRepair && GetBlobBlockNumber(f, record) == 0) {
          record[f.Offset] = 0;
          changed = true;
        }
        for (const int32_t block : FChain) {
          if (block < 1 || block > blocks) continue;
          if (FBlocksClaimed[static_cast<size_t>(block)]) {
            sound = false;
            clear = true;
          }
        }
        if (!clear)
          for (const int32_t block : FChain)
            if (block >= 1 && block <= blocks) FBlocksClaimed[static_cast<size_t>(block)] = true;
      }
      if (sound) continue;
      Finding("Invalid BLOB offset into BLOB file for physical record # " + Text(number) +
              (FRepair ? " (logical record ID of " + Text(id) + "), error fixed" : LogicalID(id)));
      if (FRepair && clear) {
        std::fill_n(record + f.Offset, 9, uint8_t{0});
        changed = true;
      }
    }
    return changed;
  }

  // The record takes the signature its chain's first block carries.
  bool AdoptSignature(const TFieldDefinition& f, uint8_t* record) {
    TBlock* block = FTable.FBlobFile.GetBlock(nullptr, GetBlobBlockNumber(f, record));
    const int32_t signature = block->Signature();
    FTable.FBlobFile.PutBlock(block);
    if (signature == 0 || signature == GetBlobSignature(f, record)) return false;
    PutBlobSignature(f, record, signature);
    FHighestSignature = std::max(FHighestSignature, signature);
    return true;
  }

  // ---- Index pages ----

  void CheckIndexPages() {
    FReport.BeginPhase(FVerbing + "index data");
    const int count = FTable.IndexCount();
    for (int pos = 0; pos <= count + 1; ++pos) {
      TPageCount pages;
      const int indexPos = pos > count ? kFullTextIndexPos : pos;
      FTable.Tree(indexPos).Check(pages);
      if (pages.FProblems > 0 || (indexPos != kFullTextIndexPos && pages.FEntries != FLive))
        FIndexesValid = false;
      FReport.Progress(pos + 1, count + 2);
    }
    FReport.EndPhase();
  }

  // ---- Index rebuild ----

  void RebuildIndexes() {
    if (FIndexesValid && !FOptions.ForceIndexRebuild) return;
    if (!FIndexesValid) {
      Finding("Indexes do not match record data and are invalid" +
              Fixed(", starting to fix indexes"));
    }
    if (!FRepair) return;
    FReport.BeginPhase(FIndexesValid ? "Rebuilding indexes" : "Repairing indexes");
    FTable.EmptyIndex();
    TIndexPositions all;
    for (int pos = 0; pos <= FTable.IndexCount(); ++pos) all.set(pos);
    all.set(kFullTextIndexPos);
    FBuildSlot = 0;
    FTable.BuildIndexes(all, this);
    FReport.EndPhase();
    if (!FIndexesValid) Log("Invalid indexes fixed");
  }

  // ---- Free chain and counters ----

  // The deleted slots, in ascending order, make the free-record chain; the
  // live ones are counted.
  void RebuildFreeChain() {
    TDataFile& data = FTable.FDataFile;
    int32_t next = 0;
    FLive = 0;
    for (int32_t number = data.IOBlocksUsed(); number >= 1; --number) {
      TRecord* slot = data.GetRecord(nullptr, number);
      if (slot->Status() == rsDeleted) {
        if (slot->NextFree() != next) slot->SetNextFree(next);
        next = number;
      } else {
        ++FLive;
      }
      data.PutRecord(slot);
    }
    data.SetNextFreeRecordNumber(next);
  }

  void CheckCounters() {
    const int32_t storedID = FTable.LastRecordID();
    if (storedID < FHighestKeptID)
      Finding("Invalid next available record ID of " + Text(storedID) + Fixed());
    // Identifiers a repair handed out lie above the stored value as well.
    if (FRepair && storedID < FHighestID) FTable.SetLastRecordID(FHighestID);
    const int32_t storedAutoInc = FTable.LastAutoIncID();
    if (storedAutoInc < FHighestAutoInc) {
      Finding("Invalid next available auto-increment value of " + Text(storedAutoInc) + Fixed());
      if (FRepair) FTable.SetLastAutoIncID(FHighestAutoInc);
    }
    if (FRepair && FHighestSignature > FTable.LastBlobSignature())
      FTable.FDataFile.SetLastBlobSignature(FHighestSignature);
    const int32_t storedCount = FTable.RecordCount();
    if (FRepair && FOptions.RecoverDeletedRecords) {
      FTable.SetRecordCount(static_cast<int32_t>(FLive));
      Log("Record count adjusted to reflect undeleted records");
    } else if (storedCount != FLive) {
      Finding("Invalid total record count of " + Text(storedCount) + Fixed());
      if (FRepair) FTable.SetRecordCount(static_cast<int32_t>(FLive));
    }
  }

  TDataTable& FTable;
  const TRepairOptions& FOptions;
  TRepairReport& FReport;
  const bool FRepair;
  const std::string FVerbing;
  bool FSound = true;
  bool FIndexesValid = true;
  // Identifiers of the live records met, and where new ones are counted on.
  std::unordered_set<int32_t> FIDs;
  int32_t FNextID = 0;
  // The highest identifier of a live record, and of one that kept its own.
  int32_t FHighestID = 0;
  int32_t FHighestKeptID = 0;
  int32_t FHighestAutoInc = 0;
  int32_t FHighestSignature = 0;
  int64_t FLive = 0;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FKey;
  std::vector<int32_t> FChain;
  std::vector<bool> FBlocksClaimed;
  // The last slot an index build reported.
  int32_t FBuildSlot = 0;
};

bool RunTableRepair(TDataTable& table, const TRepairOptions& options, TRepairReport& report) {
  return TTableRepair(table, options, report).Run();
}

}  // namespace cairn
