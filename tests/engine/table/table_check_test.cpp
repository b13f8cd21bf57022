#include "engine/table/table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/header_image.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/support/table_check.h"

namespace cairn {
namespace {

using namespace test;

class TableCheck : public TTableTest {
 protected:
  // Id (primary), Code (unique ixCode), Name (non-unique ixName), Notes
  // (memo); Name and Notes in the full-text index. Small pages and blocks,
  // so that trees have levels and memos span blocks.
  static TTableDescription Table() {
    TTableDescription d = Describe({{"Id", dtInteger},
                                    {"Code", dtString, 8},
                                    {"Name", dtString, 20},
                                    {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixCode", {2}, true);
    AddSecondary(d, "ixName", {3}, false);
    d.Indexes[kFullTextIndexPos].KeyFields[0] = 3;
    d.Indexes[kFullTextIndexPos].KeyFields[1] = 4;
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 128;
    d.TextIndexParams.StopWords = {"echo"};  // stored in data pages of the index file
    return d;
  }
  static TBytes Row(TDataTable& t, int32_t id, const std::string& code, const std::string& name) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "Id", id);
    PutText(t, r, "Code", code);
    PutText(t, r, "Name", name);
    return r;
  }
  std::string Files() {
    return ReadFileBytes(FDir.File("t.dat")) + ReadFileBytes(FDir.File("t.idx")) +
           ReadFileBytes(FDir.File("t.blb"));
  }
  // A change of a shared table, as a cursor makes it: under the write lock.
  static void Changing(TDataTable& t, const std::function<void()>& change) {
    t.WriteLockTable();
    try {
      change();
    } catch (...) {
      t.WriteUnlockTable();
      throw;
    }
    t.WriteUnlockTable();
  }
};

// Inserts, modifies (of keys, of memos that grow and shrink) and deletes,
// some of them refused for a duplicate key, through the table's changes on
// a shared table: the check finds nothing, changes no byte, and leaves no
// lock behind; the table reopened from its files is sound too.
TEST_F(TableCheck, ASoundTableAfterRandomChangesHasNoProblem) {
  Make("t", Table());
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  std::mt19937 rng(20240611);
  const char* const words[] = {"alpha", "beta", "gamma", "delta", "echo", "fox", "golf", "hotel"};
  const auto text = [&](size_t most) {
    std::string s;
    for (size_t n = rng() % (most + 1); n > 0; --n) s += std::string(words[rng() % 8]) + " ";
    return s;
  };
  const auto code = [&] { return "C" + std::to_string(rng() % 900); };
  std::vector<int32_t> live;  // record numbers
  int32_t nextId = 1;
  int refused = 0;
  for (int op = 1; op <= 1200; ++op) {
    const unsigned kind = live.empty() ? 0 : rng() % 10;
    try {
      if (kind < 5) {
        TBytes r = Row(t, nextId++, code(), text(2));
        TBlobBuffer notes = BlobValue(t, "Notes", text(60));
        live.push_back(Insert(t, r, {&notes}));
      } else if (kind < 8) {
        const int32_t number = live[rng() % live.size()];
        TBytes r(t.RecordLength());
        ASSERT_TRUE(t.ReadRecord(number, r.data()));
        t.ReadUnlockTable();
        if (rng() % 2 == 0) PutText(t, r, "Code", code());
        PutText(t, r, "Name", text(2));
        TBlobBuffer notes = BlobValue(t, "Notes", text(rng() % 2 == 0 ? 5 : 80));
        std::vector<TBlobBuffer*> blobs;
        if (rng() % 3 != 0) blobs.push_back(&notes);
        Changing(t, [&] { t.ModifyRecord(number, r.data(), blobs); });
      } else {
        const size_t at = rng() % live.size();
        TBytes r(t.RecordLength());
        Changing(t, [&] { t.DeleteRecord(live[at], r.data()); });
        live.erase(live.begin() + static_cast<ptrdiff_t>(at));
      }
    } catch (const ECairnEngineError& e) {
      ASSERT_EQ(e.ErrorCode(), CAIRN_KEYVIOL) << e.what();
      ++refused;
    }
    if (op % 400 == 0) {
      ASSERT_TRUE(TableIsSound(t)) << "after change " << op;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(TableIsSound(t));
  // Most records go again: emptied pages go onto the free-page chain.
  while (live.size() > 20) {
    TBytes r(t.RecordLength());
    Changing(t, [&] { t.DeleteRecord(live.back(), r.data()); });
    live.pop_back();
  }
  ASSERT_NE(t.NextFreePageNumber(), t.Statistics().Index.UnitsUsed + 1) << "no page was freed";
  const std::string before = Files();
  EXPECT_TRUE(TableIsSound(t));
  EXPECT_TRUE(Files() == before);
  EXPECT_FALSE(t.DataTableLocks()->HoldsAny());
  Close(dir, t);
  TDataTable& again = Open(dir, "t", true);
  EXPECT_TRUE(TableIsSound(again));
  Close(dir, again);
  FSession.CloseDataDirectory(&dir);
}

int32_t Int32At(const std::string& file, size_t offset) {
  return LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(file.data() + offset));
}

void SetInt32At(std::string& file, size_t offset, int32_t value) {
  StoreLE<int32_t>(reinterpret_cast<uint8_t*>(file.data() + offset), value);
}

// Each kind of damage made by hand in the files of a small table gives its
// problem line; the check reads under the read lock and changes no byte of
// the damaged files either.
TEST_F(TableCheck, EachKindOfDamageGivesItsProblem) {
  // Eight records with memos of three blocks; records 2 and 5 deleted (the
  // free-record chain is 5, then 2).
  TDataDirectory& dir = Dir();
  TDataTable& made = Create(dir, "t", Table());
  for (int32_t id = 1; id <= 8; ++id) {
    TBytes r = Row(made, id, "C" + std::to_string(id), "name" + std::to_string(id));
    TBlobBuffer notes = BlobValue(made, "Notes", std::string(300, static_cast<char>('a' + id)));
    made.InsertRecord(r.data(), std::vector<TBlobBuffer*>{&notes});
  }
  TBytes gone(made.RecordLength());
  made.DeleteRecord(2, gone.data());
  made.DeleteRecord(5, gone.data());
  const size_t slots = 512 + 768 * made.FieldCount();
  const size_t length = made.RecordLength();
  const auto slot = [&](int32_t n) { return slots + (static_cast<size_t>(n) - 1) * length; };
  TBytes third(made.RecordLength());
  ASSERT_TRUE(made.ReadRecord(3, third.data()));
  const int32_t chain = GetBlobBlockNumber(FieldOf(made, "Notes"), third.data());
  const int32_t nameRoot = made.GetRootPageNumber(2);
  const auto block = [](int32_t n) { return 512 + (static_cast<size_t>(n) - 1) * 128; };
  const auto page = [](int32_t n) { return 25088 + (static_cast<size_t>(n) - 1) * 1024; };
  Close(dir, made);
  const std::string data = ReadFileBytes(FDir.File("t.dat"));
  const std::string index = ReadFileBytes(FDir.File("t.idx"));
  const std::string blob = ReadFileBytes(FDir.File("t.blb"));
  ASSERT_EQ(Int32At(data, THeaderImage::kNextFreeOffset), 5);
  ASSERT_EQ(Int32At(data, slot(5) + 1), 2);
  ASSERT_EQ(index[page(nameRoot)], static_cast<char>(ptRootLeaf));

  const struct {
    const char* What;
    std::function<void(std::string& data, std::string& index, std::string& blob)> Damage;
    std::vector<std::string> Lines;  // each must be among the problems
  } cases[] = {
      {"sound", [](std::string&, std::string&, std::string&) {}, {}},
      {"an index entry removed",
       [&](std::string&, std::string& idx, std::string&) {
         // The last entry of the root leaf of ixName: record 8's.
         --idx[page(nameRoot) + 1];
       },
       {"Index 'ixName': an entry of record 8 (record ID 8) is missing",
        "Index 'ixName' holds 5 entries for 6 live records"}},
      {"a slot freed behind the indexes' back",
       [&](std::string& dat, std::string&, std::string&) {
         dat[slot(4)] = static_cast<char>(rsDeleted);
         SetInt32At(dat, slot(4) + 1, 5);
         SetInt32At(dat, THeaderImage::kNextFreeOffset, 4);
         SetInt32At(dat, kDhRecordCount, 5);
       },
       {"Index 'Primary': an entry for record 4, which is deleted",
        "Index 'ixCode': an entry for record 4, which is deleted",
        "Index 'Sys Text': an entry for record 4, which is deleted",
        "Index 'Primary' holds 6 entries for 5 live records"}},
      {"a blob chain cut",
       [&](std::string&, std::string&, std::string& blb) { SetInt32At(blb, block(chain) + 4, 0); },
       {"Field 'Notes': BLOB size mismatch in BLOB file for physical record # 3 (logical record "
        "ID of 3)",
        "Block " + std::to_string(chain + 1) +
            " is neither in a chain nor on the free-block chain"}},
      {"a free-record chain that loops",
       [&](std::string& dat, std::string&, std::string&) { SetInt32At(dat, slot(2) + 1, 5); },
       {"The free-record chain comes back to slot 5"}},
      {"a free-block chain into a chain",
       [&](std::string&, std::string&, std::string& blb) { SetInt32At(blb, 25, chain); },
       {"The free-block chain leads to block " + std::to_string(chain) +
        ", which belongs to the chain of the field 'Notes' of slot 3"}},
      {"a free-page chain into a tree",
       [&](std::string&, std::string& idx, std::string&) { SetInt32At(idx, 25, nameRoot); },
       {"The free-page chain leads to page " + std::to_string(nameRoot) +
        ", which belongs to the index 'ixName'"}},
      {"a record count off",
       [](std::string& dat, std::string&, std::string&) { SetInt32At(dat, kDhRecordCount, 7); },
       {"The data header counts 7 records, the file holds 6 live records"}},
      {"a next ending record off",
       [](std::string& dat, std::string&, std::string&) {
         SetInt32At(dat, THeaderImage::kNextEndingOffset, 10);
       },
       {"The data header's next ending record is 10, but the file holds 8 record slots"}},
      {"a last record identifier below one in use",
       [](std::string& dat, std::string&, std::string&) { SetInt32At(dat, kDhLastRecordID, 3); },
       {"Record 8 has the record ID 8, above the last one handed out (3)"}},
  };
  for (const auto& c : cases) {
    std::string d = data, i = index, b = blob;
    c.Damage(d, i, b);
    WriteFileBytes(FDir.File("t.dat"), d);
    WriteFileBytes(FDir.File("t.idx"), i);
    WriteFileBytes(FDir.File("t.blb"), b);
    TDataTable& t =
        AsDataTable(dir.OpenDataTable("t", "", false, false, false, false, false, false));
    bool readLocked = true;
    std::vector<std::string> problems;
    const bool sound = CheckTableStructure(t, [&](const std::string& line) {
      problems.push_back(line);
      readLocked = readLocked && t.DataTableLocks()->Holds(lsReadLocked);
    });
    EXPECT_EQ(sound, c.Lines.empty()) << c.What;
    EXPECT_TRUE(readLocked) << c.What;
    EXPECT_FALSE(t.DataTableLocks()->HoldsAny()) << c.What;
    for (const std::string& line : c.Lines)
      EXPECT_NE(std::find(problems.begin(), problems.end(), line), problems.end())
          << c.What << ": no \"" << line << "\" among " << ::testing::PrintToString(problems);
    EXPECT_TRUE(Files() == d + i + b) << c.What;
    Close(dir, t);
  }
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
