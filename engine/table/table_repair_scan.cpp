#include "engine/table/table_repair_scan.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>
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

// What the page check of one tree finds, and its leaf entries: counted,
// and with keepKeys each key with its record, sorted by record, so that
// the records in slot order can be compared with them in one pass.
class TTreeEntries final : public TIndexTree::TCheckVisitor {
 public:
  TTreeEntries(size_t keySize, bool keepKeys) : FKeySize(keySize), FKeepKeys(keepKeys) {}
  void Problem(const std::string&) override { ++FProblems; }
  void Page(int32_t) override {}
  void Entry(const uint8_t* key, int32_t recordNumber) override {
    ++FEntries;
    if (!FKeepKeys) return;
    FByRecord.emplace_back(recordNumber, FKeys.size());
    FKeys.insert(FKeys.end(), key, key + FKeySize);
  }
  void Sort() { std::sort(FByRecord.begin(), FByRecord.end()); }
  // Whether the entries of the record are exactly these keys (each of the
  // tree's key size); the records must be asked in ascending order.
  bool HoldsExactly(int32_t recordNumber, std::vector<std::vector<uint8_t>>& keys) {
    while (FNext < FByRecord.size() && FByRecord[FNext].first < recordNumber) ++FNext;
    FHeld.clear();
    for (size_t i = FNext; i < FByRecord.size() && FByRecord[i].first == recordNumber; ++i)
      FHeld.push_back(FKeys.data() + FByRecord[i].second);
    if (FHeld.size() != keys.size()) return false;
    const size_t size = FKeySize;
    std::sort(FHeld.begin(), FHeld.end(),
              [size](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, size) < 0; });
    std::sort(keys.begin(), keys.end(),
              [size](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                return std::memcmp(a.data(), b.data(), size) < 0;
              });
    for (size_t i = 0; i < keys.size(); ++i)
      if (std::memcmp(FHeld[i], keys[i].data(), size) != 0) return false;
    return true;
  }

  int64_t FProblems = 0;
  int64_t FEntries = 0;

 private:
  size_t FKeySize;
  bool FKeepKeys;
  std::vector<uint8_t> FKeys;
  std::vector<std::pair<int32_t, size_t>> FByRecord;
  size_t FNext = 0;
  std::vector<const uint8_t*> FHeld;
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
    FNextIDKnown = true;
  }

  void ScanRecords() {
    FReport.BeginPhase(FVerbing + "record, index, and BLOB data");
    const int32_t used = FTable.FDataFile.IOBlocksUsed();
    ReadTrees();
    if (HasBlobs())
      FBlocksClaimed.assign(static_cast<size_t>(FTable.FBlobFile.IOBlocksUsed()) + 1, false);
    for (int32_t number = 1; number <= used; ++number) {
      Load(number, true);
      const int32_t id = GetRecordID(FRecord.data());
      try {
        if (ScanRecord(number)) Store(number);
      } catch (const ECairnEngineError& e) {
        // The record's blob blocks are not known to be its own or free.
        FChainsKnown = false;
        Finding("Unexpected error '" + std::string(e.what()) + "' during " +
                (FRepair ? "repair" : "verification") + " for physical record # " + Text(number) +
                LogicalID(id) + ", continuing with " + (FRepair ? "repair" : "verification"));
      }
      FReport.Progress(number, used);
    }
    if (FRepair && HasBlobs()) {
      ClaimDeletedChains();
      if (FChainsKnown) RebuildFreeBlocks();
    }
    FReport.EndPhase();
  }

  // The chains deleted slots keep for their next record are looked at after
  // every live record's, so that a block both claim stays the live one's; a
  // deleted slot whose chain is not whole, or not its own alone, lets it go.
  void ClaimDeletedChains() {
    TBlobFile& file = FTable.FBlobFile;
    const int32_t blocks = file.IOBlocksUsed();
    for (const int32_t number : FDeletedSlots) {
      Load(number, false);
      uint8_t* record = FRecord.data();
      bool changed = false;
      for (const TFieldDefinition& f : FTable.FieldDefinitions()) {
        if (f.DataType != dtBlob) continue;
        const int32_t first = GetBlobBlockNumber(f, record);
        if (first == 0) continue;
        bool whole = first >= 1 && first <= blocks;
        FChain.clear();
        if (whole)
          whole = file.VerifyBlobChain(
                      nullptr, f, record, number, true, [&](const std::string&) { whole = false; },
                      &FChain) &&
                  whole;
        for (const int32_t block : FChain)
          whole =
              whole && block >= 1 && block <= blocks && !FBlocksClaimed[static_cast<size_t>(block)];
        if (whole) {
          for (const int32_t block : FChain) FBlocksClaimed[static_cast<size_t>(block)] = true;
          FHighestSignature = std::max(FHighestSignature, GetBlobSignature(f, record));
          MendMiddleBlocks();
        } else {
          std::fill_n(record + f.Offset, 9, uint8_t{0});
          changed = true;
        }
      }
      if (changed) Store(number);
    }
  }

  // Every block that no chain holds goes onto the free-block chain, in
  // ascending order: blocks a cleared reference left behind are used again.
  void RebuildFreeBlocks() {
    TBlobFile& file = FTable.FBlobFile;
    int32_t next = 0;
    for (int32_t number = file.IOBlocksUsed(); number >= 1; --number) {
      if (FBlocksClaimed[static_cast<size_t>(number)]) continue;
      TBlock* block = file.GetBlock(nullptr, number);
      if (block->PrevNumber() != 0 || block->Signature() != 0 || block->NextNumber() != next ||
          block->TotalLength() != 0 || block->Length() != 0) {
        block->Clear();
        block->SetNextNumber(next);
      }
      file.PutBlock(block);
      next = number;
    }
    file.SetNextFreeBlockNumber(next);
  }

  // Checks the record in FRecord; true when a repair changed it.
  bool ScanRecord(int32_t number) {
    bool changed = false;
    uint8_t* record = FRecord.data();
    if (GetRecordStatus(record) == rsDeleted) {
      if (!FRepair || !FOptions.RecoverDeletedRecords) {
        FDeletedSlots.push_back(number);
        return false;
      }
      PutRecordStatus(record, rsLive);
      PutRecordNo(record, 0);
      FIndexesValid = false;
      changed = true;
    }
    ++FLive;
    int32_t id = GetRecordID(record);
    // A status no slot may have: the slot's data is kept as a live record.
    if (const uint8_t status = GetRecordStatus(record);
        status != rsLive && status != rsCachedUpdate) {
      Finding("Invalid record status " + Text(status) + " for physical record # " + Text(number) +
              Fixed());
      if (FRepair) {
        PutRecordStatus(record, rsLive);
        changed = true;
      }
    }
    if (id != 0 && FIDs.insert(id).second) {
      FHighestKeptID = std::max(FHighestKeptID, id);
    } else {
      // Only a table that needs new identifiers pays for the pass that
      // finds where they start.
      if (!FNextIDKnown) FindHighestIdentifier(FTable.FDataFile.IOBlocksUsed());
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
    if (HasBlobs()) changed = CheckBlobs(number, id, record) || changed;
    // After the blobs: a memo's words are read through its chain.
    if (FIndexesValid && !FOptions.ForceIndexRebuild) CheckKeys(number, record);
    return changed;
  }

  // The slot's bytes into FRecord, which holds a whole record of the
  // header's length even where a header repair changed it and the slot
  // buffers kept the length they had.
  void Load(int32_t number, bool readAhead) {
    TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number, readAhead, rdForward);
    const size_t size = static_cast<size_t>(slot->Size());
    FRecord.assign(std::max<size_t>(size, FTable.RecordLength()), uint8_t{0});
    std::copy_n(slot->Data(), size, FRecord.begin());
    FTable.FDataFile.PutRecord(slot);
  }
  void Store(int32_t number) {
    TRecord* slot = FTable.FDataFile.GetRecord(nullptr, number);
    std::copy_n(FRecord.begin(), slot->Size(), slot->Data());
    slot->SetDirty();
    FTable.FDataFile.PutRecord(slot);
  }

  void NoteAutoIncValues(const uint8_t* record) {
    uint8_t value[4];
    for (const TFieldDefinition& f : FTable.FieldDefinitions())
      if (f.IsAutoInc() && GetFieldValue(f, record, value))
        FHighestAutoInc = std::max(FHighestAutoInc, LoadLE<int32_t>(value));
  }

  // The trees of every index, walked once: their entries (but the
  // full-text index's) kept for the records' keys unless the indexes are
  // rebuilt anyway.
  void ReadTrees() {
    const int count = FTable.IndexCount();
    const bool keep = FIndexesValid && !FOptions.ForceIndexRebuild;
    FTextFields = FTable.TextFields();
    for (int pos = 0; pos <= count + 1; ++pos) {
      const int indexPos = pos > count ? kFullTextIndexPos : pos;
      TIndexTree& tree = FTable.Tree(indexPos);
      FTrees.emplace_back(tree.Layout().KeySize(), keep);
      tree.Check(FTrees.back());
      FTrees.back().Sort();
    }
  }

  // Each index must hold the record's key, and the full-text index the
  // keys of its words, and nothing else for it.
  void CheckKeys(int32_t number, const uint8_t* record) {
    for (int pos = 0; pos <= FTable.IndexCount() && FIndexesValid; ++pos) {
      const TKeyLayout& layout = FTable.Tree(pos).Layout();
      FKeys.assign(1, std::vector<uint8_t>(layout.KeySize()));
      layout.BuildKey(record, FKeys[0].data());
      if (!FTrees[static_cast<size_t>(pos)].HoldsExactly(number, FKeys)) FIndexesValid = false;
    }
    if (!FIndexesValid || FTextFields.empty()) return;
    FKeys.clear();
    try {
      for (const TFieldDefinition* field : FTextFields)
        FTable.AddTextKeys(*field, record, nullptr, FKeys);
    } catch (const ECairnEngineError&) {
      // Words that cannot be read are no words the index may hold.
      FIndexesValid = false;
      return;
    }
    if (!FTrees.back().HoldsExactly(number, FKeys)) FIndexesValid = false;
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
        // A signature taken over is a finding fixed.
        const bool adopted = FRepair && FOptions.FixBlobSignatures && AdoptSignature(f, record);
        changed = changed || adopted;
        FChain.clear();
        bool chainSound = !adopted;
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
        if (!clear) {
          for (const int32_t block : FChain)
            if (block >= 1 && block <= blocks) FBlocksClaimed[static_cast<size_t>(block)] = true;
          if (GetBlobBlockNumber(f, record) != 0)
            FHighestSignature = std::max(FHighestSignature, GetBlobSignature(f, record));
          sound = MendMiddleBlocks() && sound;
        }
      }
      if (sound) continue;
      Finding("Invalid BLOB offset into BLOB file for physical record # " + Text(number) +
              (FRepair ? " (logical record ID of " + Text(id) + "), error fixed" : LogicalID(id)));
      if (FRepair && clear) {
        std::fill_n(record + f.Offset, 9, uint8_t{0});
        changed = true;
      }
      // The words of a value that is gone are still in the full-text index.
      if (FRepair) FIndexesValid = false;
    }
    return changed;
  }

  // Each block of the chain in FChain after the first links back to the
  // one before it and carries no signature; a repair makes it so. True
  // when they did already.
  bool MendMiddleBlocks() {
    TBlobFile& file = FTable.FBlobFile;
    bool sound = true;
    for (size_t i = 1; i < FChain.size(); ++i) {
      TBlock* block = file.GetBlock(nullptr, FChain[i]);
      if (block->PrevNumber() != FChain[i - 1] || block->Signature() != 0) {
        sound = false;
        if (FRepair) {
          block->SetPrevNumber(FChain[i - 1]);
          block->SetSignature(0);
        }
      }
      file.PutBlock(block);
    }
    return sound;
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
      const TTreeEntries& tree = FTrees[static_cast<size_t>(pos)];
      if (tree.FProblems > 0 || (pos <= count && tree.FEntries != FLive)) FIndexesValid = false;
      FReport.Progress(pos + 1, count + 2);
    }
    FTrees.clear();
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
    // A new chain must never carry the signature of one that exists.
    const int32_t storedSignature = FTable.LastBlobSignature();
    if (storedSignature < FHighestSignature) {
      Finding("Invalid next available BLOB signature of " + Text(storedSignature) + Fixed());
      if (FRepair) FTable.FDataFile.SetLastBlobSignature(FHighestSignature);
    }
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
  bool FNextIDKnown = false;
  // The highest identifier of a live record, and of one that kept its own.
  int32_t FHighestID = 0;
  int32_t FHighestKeptID = 0;
  int32_t FHighestAutoInc = 0;
  int32_t FHighestSignature = 0;
  int64_t FLive = 0;
  std::vector<uint8_t> FRecord;
  std::vector<std::vector<uint8_t>> FKeys;
  std::vector<const TFieldDefinition*> FTextFields;
  // Per index position 0 ... IndexCount, then the full-text index.
  std::vector<TTreeEntries> FTrees;
  std::vector<int32_t> FChain;
  // The blob blocks that a chain holds, by number; false when a record
  // could not be looked at, so that no block is known to be free.
  std::vector<bool> FBlocksClaimed;
  bool FChainsKnown = true;
  std::vector<int32_t> FDeletedSlots;
  // The last slot an index build reported.
  int32_t FBuildSlot = 0;
};

bool RunTableRepair(TDataTable& table, const TRepairOptions& options, TRepairReport& report) {
  return TTableRepair(table, options, report).Run();
}

}  // namespace cairn
