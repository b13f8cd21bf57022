#include "engine/table/table_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"

namespace cairn {

namespace {

std::string Text(int64_t number) {
  return std::to_string(number);
}

std::string Quoted(const std::string& name) {
  return "'" + name + "'";
}

// A chain of units linked by number, as the free chains are: it must stay
// within the file and meet no unit twice. visit(number) looks at a unit the
// chain reaches for the first time and gives the next link, or -1 when the
// unit is not what the chain may hold (the walk ends there, the visitor has
// said why).
template <class F>
void WalkChain(int32_t head, int32_t units, const std::string& chain, const std::string& unit,
               const TLogFunction& problem, F&& visit) {
  std::vector<bool> seen(static_cast<size_t>(units) + 1);
  for (int32_t number = head; number != 0;) {
    if (number < 1 || number > units) {
      problem("The " + chain + " leads to " + unit + " " + Text(number) +
              ", which is not in the file");
      return;
    }
    if (seen[static_cast<size_t>(number)]) {
      problem("The " + chain + " comes back to " + unit + " " + Text(number));
      return;
    }
    seen[static_cast<size_t>(number)] = true;
    const int64_t next = visit(number);
    if (next < 0) return;
    number = static_cast<int32_t>(next);
  }
}

}  // namespace

class TTableCheck {
 public:
  TTableCheck(TDataTable& table, const TLogFunction& report) : FTable(table), FReport(report) {}

  bool Run() {
    const TDataTableLocks* entry = FTable.DataTableLocks();
    const bool lock = entry != nullptr && !entry->HoldsAny();
    if (lock) FTable.ReadLockTable();
    try {
      CheckAll();
    } catch (...) {
      if (lock) FTable.ReadUnlockTable();
      throw;
    }
    if (lock) FTable.ReadUnlockTable();
    return FSound;
  }

 private:
  // The entries of one index as its tree holds them, then sorted by record
  // number and key so that the slots can be compared with them in file
  // order.
  struct TIndex final : TIndexTree::TCheckVisitor {
    TTableCheck* Check = nullptr;
    int Pos = 0;
    std::string Label;  // "Index 'X'", starting a line
    std::string Owner;  // "the index 'X'", inside one
    const TKeyLayout* Layout = nullptr;
    size_t KeySize = 0;
    std::vector<uint8_t> Keys;
    std::vector<int32_t> Records;
    std::vector<size_t> Order;
    size_t Next = 0;  // the first entry of Order not compared yet

    void Problem(const std::string& text) override { Check->Problem(Label + ": " + text); }
    void Page(int32_t number) override { Check->ClaimPage(number, Owner); }
    void Entry(const uint8_t* key, int32_t recordNumber) override {
      Keys.insert(Keys.end(), key, key + KeySize);
      Records.push_back(recordNumber);
    }
    const uint8_t* Key(size_t entry) const { return Keys.data() + entry * KeySize; }
    int32_t RecordAt(size_t i) const { return Records[Order[i]]; }
    bool FullText() const { return Pos == kFullTextIndexPos; }
  };

  // What owns a block of the blob file.
  struct TBlockOwner {
    int32_t Slot = 0;  // 0: none
    const TFieldDefinition* Field = nullptr;
  };

  void Problem(const std::string& text) {
    FSound = false;
    if (FReport) FReport(text);
  }
  TLogFunction Reporter() {
    return [this](const std::string& text) { Problem(text); };
  }

  void CheckAll() {
    FSlots = CheckUnits(FTable.FDataFile, "data", "record", "record slots");
    FPages = CheckUnits(FTable.FIndexFile, "index", "page", "pages");
    if (HasBlobs()) FBlocks = CheckUnits(FTable.FBlobFile, "blob", "block", "blocks");
    WalkIndexes();
    CheckSlots();
    CheckFreeRecords();
    CheckCounters();
    if (HasBlobs()) CheckFreeBlocks();
    CheckFreePages();
  }

  bool HasBlobs() const { return FTable.BlobFieldCount() > 0 && FTable.FBlobFile.IsOpen(); }

  // ---- Files ----

  // The units the check can read: those the header counts, unless the file
  // holds fewer (and no cache keeps the others).
  int32_t CheckUnits(TBufferedFile& file, const std::string& kind, const std::string& unit,
                     const std::string& units) {
    const int64_t body = file.GetSize() - file.HeaderSize();
    const int64_t held = body < 0 ? 0 : body / file.IOBlockSize();
    if (body < 0 || body % file.IOBlockSize() != 0)
      Problem("The " + kind + " file ends in part of a " + unit);
    // Units an exclusive table or a transaction appended may still wait in
    // the caches.
    const int32_t used = file.IOBlocksUsed();
    const bool pending = FTable.Exclusive() || FTable.InTransaction();
    if (held == used || (pending && held < used)) return used;
    Problem("The " + kind + " header's next ending " + unit + " is " + Text(used + 1LL) +
            ", but the file holds " + Text(held) + " " + units);
    return static_cast<int32_t>(std::min<int64_t>(held, used));
  }

  // ---- Indexes ----

  std::string IndexName(int pos) const {
    return Quoted(pos == 0 ? "Primary" : FTable.GetIndexDefinition(pos).IndexName);
  }

  void WalkIndexes() {
    FPageOwners.assign(static_cast<size_t>(FTable.FIndexFile.NextEndingPage()), nullptr);
    std::vector<int> positions(static_cast<size_t>(FTable.IndexCount()) + 1);
    std::iota(positions.begin(), positions.end(), 0);
    positions.push_back(kFullTextIndexPos);
    for (const int pos : positions) {
      auto index = std::make_unique<TIndex>();
      TIndexTree& tree = FTable.Tree(pos);
      index->Check = this;
      index->Pos = pos;
      index->Label = "Index " + IndexName(pos);
      index->Owner = "the index " + IndexName(pos);
      index->Layout = &tree.Layout();
      index->KeySize = tree.Layout().KeySize();
      tree.Check(*index);
      index->Order.resize(index->Records.size());
      std::iota(index->Order.begin(), index->Order.end(), size_t{0});
      const TIndex& i = *index;
      std::sort(index->Order.begin(), index->Order.end(), [&i](size_t a, size_t b) {
        if (i.Records[a] != i.Records[b]) return i.Records[a] < i.Records[b];
        return std::memcmp(i.Key(a), i.Key(b), i.KeySize) < 0;
      });
      FIndexes.push_back(std::move(index));
    }
  }

  // A page reached by the tree of an index.
  void ClaimPage(int32_t number, const std::string& index) {
    const std::string*& owner = FPageOwners[static_cast<size_t>(number)];
    if (owner != nullptr)
      Problem("Page " + Text(number) + " belongs to " + *owner + " and to " + index);
    owner = &index;
  }

  // The entries of index for the slot `number`, against the keys the slot's
  // record gives (sorted); live false for a slot without a record, known
  // false when the record's keys could not be built.
  void CompareEntries(TIndex& index, int32_t number, int32_t recordID, bool live, bool known,
                      std::vector<std::vector<uint8_t>>& expected) {
    const size_t first = index.Next;
    while (index.Next < index.Order.size() && index.RecordAt(index.Next) == number) ++index.Next;
    const std::string record = "record " + Text(number) + " (record ID " + Text(recordID) + ")";
    if (!live) {
      for (size_t i = first; i < index.Next; ++i)
        Problem(index.Label + ": an entry for record " + Text(number) + ", which is deleted");
      return;
    }
    if (!known) return;
    // Every expected key is KeySize bytes long, as the index's entries are.
    std::sort(expected.begin(), expected.end(),
              [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                return std::memcmp(a.data(), b.data(), index.KeySize) < 0;
              });
    size_t e = 0, i = first;
    while (e < expected.size() || i < index.Next) {
      const int order = e == expected.size() ? 1
                        : i == index.Next    ? -1
                                             : std::memcmp(expected[e].data(),
                                                           index.Key(index.Order[i]), index.KeySize);
      if (order < 0) {
        Problem(index.Label + ": an entry of " + record + " is missing");
        ++e;
      } else if (order > 0) {
        Problem(index.Label + ": an entry for " + record + " does not match the record");
        ++i;
      } else {
        ++e;
        ++i;
      }
    }
  }

  // Entries for record numbers that name no slot sort before the first slot
  // or after the last.
  void ReportEntriesOutsideFile(TIndex& index, bool before) {
    for (; index.Next < index.Order.size(); ++index.Next) {
      const int32_t number = index.RecordAt(index.Next);
      if (before && number > 0) return;
      Problem(index.Label + ": an entry for record " + Text(number) + ", which is not in the file");
    }
  }

  // ---- Slots ----

  void CheckSlots() {
    const int32_t slots = FSlots;
    FDeleted.assign(static_cast<size_t>(slots) + 1, false);
    FNextFree.assign(static_cast<size_t>(slots) + 1, 0);
    if (HasBlobs())
      FBlockOwners.assign(static_cast<size_t>(FTable.FBlobFile.IOBlocksUsed()) + 1, TBlockOwner{});
    for (auto& index : FIndexes) ReportEntriesOutsideFile(*index, true);
    FTextReadable = TextParametersReadable();
    std::vector<uint8_t> record(FTable.RecordLength());
    std::vector<std::vector<uint8_t>> expected;
    const int32_t readAhead = FTable.FDataFile.ReadAheadBuffers();
    for (int32_t number = 1; number <= slots; ++number) {
      FTable.ReadSlot(number, record.data(), rdForward, std::min(readAhead, slots - number + 1));
      const uint8_t status = GetRecordStatus(record.data());
      const bool live = status != rsDeleted;
      if (status != rsLive && status != rsDeleted && status != rsCachedUpdate)
        Problem("Slot " + Text(number) + " has the unknown status " + Text(status));
      const int32_t recordID = GetRecordID(record.data());
      if (live) {
        ++FLive;
        FRecordIDs.emplace_back(recordID, number);
        CheckAutoIncValues(number, record.data());
      } else {
        FDeleted[static_cast<size_t>(number)] = true;
        FNextFree[static_cast<size_t>(number)] = GetRecordNo(record.data());
      }
      if (HasBlobs()) CheckBlobs(number, record.data(), live);
      for (auto& index : FIndexes) {
        bool known = true;
        expected.clear();
        if (live && !index->FullText()) {
          expected.emplace_back(index->KeySize);
          index->Layout->BuildKey(record.data(), expected.back().data());
        } else if (live) {
          known = TextKeys(number, record.data(), expected);
        }
        CompareEntries(*index, number, recordID, live, known, expected);
      }
    }
    for (auto& index : FIndexes) {
      ReportEntriesOutsideFile(*index, false);
      if (!index->FullText() && static_cast<int64_t>(index->Records.size()) != FLive)
        Problem(index->Label + " holds " + Text(static_cast<int64_t>(index->Records.size())) +
                " entries for " + Text(FLive) + " live records");
    }
  }

  // Whether the words of records can be taken apart: the full-text
  // parameters must be readable when there are fields to index.
  bool TextParametersReadable() {
    if (FTable.TextFields().empty()) return true;
    try {
      FTable.TextIndexParams();
      return true;
    } catch (const ECairnEngineError& e) {
      Problem(std::string("The full-text parameters cannot be read: ") + e.what());
      return false;
    }
  }

  // The full-text keys of a record; false when its words cannot be read.
  bool TextKeys(int32_t number, const uint8_t* record, std::vector<std::vector<uint8_t>>& keys) {
    if (!FTextReadable) return false;
    try {
      for (const TFieldDefinition* field : FTable.TextFields())
        FTable.AddTextKeys(*field, record, nullptr, keys);
      return true;
    } catch (const ECairnEngineError& e) {
      Problem("The words of record " + Text(number) + " cannot be read: " + e.what());
      return false;
    }
  }

  void CheckAutoIncValues(int32_t number, const uint8_t* record) {
    uint8_t value[4];
    for (const TFieldDefinition& f : FTable.FieldDefinitions()) {
      if (!f.IsAutoInc() || !GetFieldValue(f, record, value)) continue;
      const int32_t id = LoadLE<int32_t>(value);
      if (id > FTable.LastAutoIncID())
        Problem("Record " + Text(number) + " has the auto-increment value " + Text(id) +
                " in the field " + Quoted(f.FieldName) + ", above the last one handed out (" +
                Text(FTable.LastAutoIncID()) + ")");
    }
  }

  // ---- Blobs ----

  void CheckBlobs(int32_t number, uint8_t* record, bool live) {
    for (const TFieldDefinition& f : FTable.FieldDefinitions()) {
      if (f.DataType != dtBlob) continue;
      const std::string field = "the field " + Quoted(f.FieldName) + " of slot " + Text(number);
      if (GetBlobBlockNumber(f, record) == 0) {
        if (live && record[f.Offset] != 0) Problem("A value in " + field + " has no chain");
        continue;
      }
      const int32_t signature = GetBlobSignature(f, record);
      if (signature > FTable.LastBlobSignature())
        Problem("The chain of " + field + " has the signature " + Text(signature) +
                ", above the last one handed out (" + Text(FTable.LastBlobSignature()) + ")");
      try {
        FTable.FBlobFile.VerifyBlobChain(
            nullptr, f, record, number, true,
            [&](const std::string& text) { Problem("Field " + Quoted(f.FieldName) + ": " + text); },
            &FChain);
        ClaimChain(f, number, field);
      } catch (const ECairnEngineError& e) {
        // A link into blocks the header counts but the file does not hold.
        Problem("The chain of " + field + " cannot be read: " + e.what());
      }
    }
  }

  // The blocks of one chain: each belongs to it alone, and each after the
  // first is a middle block that links back to the one before.
  void ClaimChain(const TFieldDefinition& f, int32_t number, const std::string& field) {
    for (size_t i = 0; i < FChain.size(); ++i) {
      const int32_t block = FChain[i];
      TBlockOwner& owner = FBlockOwners[static_cast<size_t>(block)];
      if (owner.Slot != 0)
        Problem("Block " + Text(block) + " belongs to the chain of the field " +
                Quoted(owner.Field->FieldName) + " of slot " + Text(owner.Slot) +
                " and to that of " + field);
      owner = {number, &f};
      if (i == 0) continue;
      TBlock* unit = FTable.FBlobFile.GetBlock(nullptr, block);
      const int32_t back = unit->PrevNumber();
      const int32_t signature = unit->Signature();
      FTable.FBlobFile.PutBlock(unit);
      if (back != FChain[i - 1])
        Problem("Block " + Text(block) + " of the chain of " + field + " links back to " +
                Text(back) + " instead of " + Text(FChain[i - 1]));
      if (signature != 0)
        Problem("Block " + Text(block) + " in the middle of the chain of " + field +
                " carries a signature");
    }
  }

  void CheckFreeBlocks() {
    TBlobFile& file = FTable.FBlobFile;
    const int32_t blocks = FBlocks;
    std::vector<bool> free(static_cast<size_t>(blocks) + 1);
    WalkChain(file.Header().NextFree(), blocks, "free-block chain", "block", Reporter(),
              [&](int32_t number) -> int64_t {
                const TBlockOwner& owner = FBlockOwners[static_cast<size_t>(number)];
                if (owner.Slot != 0) {
                  Problem("The free-block chain leads to block " + Text(number) +
                          ", which belongs to the chain of the field " +
                          Quoted(owner.Field->FieldName) + " of slot " + Text(owner.Slot));
                  return -1;
                }
                TBlock* block = file.GetBlock(nullptr, number);
                const bool chained = block->PrevNumber() != 0 || block->Signature() != 0;
                const int32_t next = block->NextNumber();
                file.PutBlock(block);
                if (chained) {
                  Problem("The free-block chain leads to block " + Text(number) +
                          ", which is marked as a block of a chain");
                  return -1;
                }
                free[static_cast<size_t>(number)] = true;
                return next;
              });
    for (int32_t number = 1; number <= blocks; ++number)
      if (FBlockOwners[static_cast<size_t>(number)].Slot == 0 && !free[static_cast<size_t>(number)])
        Problem("Block " + Text(number) + " is neither in a chain nor on the free-block chain");
  }

  // ---- The data file's chain and counters ----

  void CheckFreeRecords() {
    const int32_t slots = FSlots;
    std::vector<bool> free(static_cast<size_t>(slots) + 1);
    WalkChain(FTable.FDataFile.Header().NextFree(), slots, "free-record chain", "slot", Reporter(),
              [&](int32_t number) -> int64_t {
                if (!FDeleted[static_cast<size_t>(number)]) {
                  Problem("The free-record chain leads to slot " + Text(number) +
                          ", which holds a live record");
                  return -1;
                }
                free[static_cast<size_t>(number)] = true;
                return FNextFree[static_cast<size_t>(number)];
              });
    for (int32_t number = 1; number <= slots; ++number)
      if (FDeleted[static_cast<size_t>(number)] && !free[static_cast<size_t>(number)])
        Problem("Slot " + Text(number) + " is deleted but not on the free-record chain");
  }

  void CheckCounters() {
    if (FTable.RecordCount() != FLive)
      Problem("The data header counts " + Text(FTable.RecordCount()) + " records, the file holds " +
              Text(FLive) + " live records");
    std::sort(FRecordIDs.begin(), FRecordIDs.end());
    for (size_t i = 0; i < FRecordIDs.size(); ++i) {
      const auto [id, number] = FRecordIDs[i];
      if (id == 0) Problem("Record " + Text(number) + " has the record ID 0");
      if (i > 0 && FRecordIDs[i - 1].first == id)
        Problem("Records " + Text(FRecordIDs[i - 1].second) + " and " + Text(number) +
                " have the same record ID " + Text(id));
    }
    if (!FRecordIDs.empty() && FRecordIDs.back().first > FTable.LastRecordID())
      Problem("Record " + Text(FRecordIDs.back().second) + " has the record ID " +
              Text(FRecordIDs.back().first) + ", above the last one handed out (" +
              Text(FTable.LastRecordID()) + ")");
  }

  // ---- The index file's chains ----

  // A chain of pages linked through their right links, owned by owner;
  // sound(page) tells whether a page may be in it.
  void WalkPages(int32_t head, const std::string& chain, const std::string& owner,
                 const std::function<bool(const TPage&)>& sound) {
    TIndexFile& file = FTable.FIndexFile;
    WalkChain(head, FPages, chain, "page", Reporter(), [&](int32_t number) -> int64_t {
      const std::string*& held = FPageOwners[static_cast<size_t>(number)];
      if (held != nullptr) {
        Problem("The " + chain + " leads to page " + Text(number) + ", which belongs to " + *held);
        return -1;
      }
      int32_t next = 0;
      try {
        TPageRef page = file.GetPage(kFullTextIndexPos, number);
        if (!sound(*page)) return -1;
        next = page->FHeader.RightNumber;
      } catch (const ECairnEngineError&) {
        Problem("Page " + Text(number) + " of the " + chain + " cannot be read");
        return -1;
      }
      held = &owner;
      return next;
    });
  }

  void CheckFreePages() {
    TIndexFile& file = FTable.FIndexFile;
    WalkPages(file.GetDataRootPageNumber(kFullTextIndexPos), "chain of the full-text parameters",
              FParametersOwner, [&](const TPage& page) {
                if (page.FHeader.PageType == ptData) return true;
                Problem("The chain of the full-text parameters leads to page " +
                        Text(page.FNumber) + ", which is no data page");
                return false;
              });
    // A freed page keeps its type: only its entries tell.
    WalkPages(file.NextFreePage(), "free-page chain", FFreeOwner, [&](const TPage& page) {
      if (page.Count() == 0) return true;
      Problem("The free-page chain leads to page " + Text(page.FNumber) + ", which holds entries");
      return false;
    });
    for (int32_t number = 1; number <= FPages; ++number)
      if (FPageOwners[static_cast<size_t>(number)] == nullptr)
        Problem("Page " + Text(number) + " is neither in an index nor on the free-page chain");
  }

  TDataTable& FTable;
  const TLogFunction& FReport;
  bool FSound = true;
  bool FTextReadable = true;
  // The units of each file that can be read.
  int32_t FSlots = 0;
  int32_t FPages = 0;
  int32_t FBlocks = 0;
  std::vector<std::unique_ptr<TIndex>> FIndexes;
  const std::string FParametersOwner = "the full-text parameters";
  const std::string FFreeOwner = "the free-page chain";
  std::vector<const std::string*> FPageOwners;  // by page number
  std::vector<TBlockOwner> FBlockOwners;        // by block number
  std::vector<int32_t> FChain;
  int64_t FLive = 0;
  std::vector<bool> FDeleted;                           // by slot
  std::vector<int32_t> FNextFree;                       // the link of a deleted slot
  std::vector<std::pair<int32_t, int32_t>> FRecordIDs;  // of the live records, with their slots
};

bool CheckTableStructure(TDataTable& table, const TLogFunction& report) {
  return TTableCheck(table, report).Run();
}

}  // namespace cairn
