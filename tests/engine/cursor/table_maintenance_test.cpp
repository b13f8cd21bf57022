#include "engine/cursor/table_maintenance.h"

#include <gtest/gtest.h>

#include "engine/cursor/index_diagnostics.h"
#include "engine/cursor/table_repair.h"
#include "tests/engine/cursor/maintenance_fixture.h"

namespace cairn::test {
namespace {

class TableMaintenance : public TMaintenanceTest {
 protected:
  // The identifiers of the table's slots in slot order (0 for a deleted
  // slot), read through a table of its own.
  std::vector<int32_t> SlotIDs(const std::string& name, TDataDirectory* in = nullptr) {
    TDataDirectory& dir = in != nullptr ? *in : Dir();
    TDataTable& t = Open(dir, name);
    EXPECT_TRUE(TableIsSound(t));
    std::vector<int32_t> ids;
    TBytes r(t.RecordLength());
    for (int32_t n = 1; n <= t.Statistics().Data.UnitsUsed; ++n)
      ids.push_back(t.ReadRecord(n, r.data()) ? GetRecordID(r.data()) : 0);
    Close(dir, t);
    return ids;
  }
  bool Verifies(const std::string& name) {
    TDataCursor& c = Cursor(name);
    const bool sound = VerifyTable(c, false, false);
    c.Free();
    return sound;
  }
  template <class F>
  void With(const std::string& name, F&& work) {
    TDataCursor& c = Cursor(name);
    try {
      work(c);
    } catch (...) {
      c.Free();
      throw;
    }
    c.Free();
  }
};

TEST_F(TableMaintenance, OptimizeLeavesOnlyTheLiveRecordsInIndexOrder) {
  for (const bool suppressBackups : {false, true}) {
    for (const std::string index : {"", "ixName"}) {
      MakeBook("t", 5, {2, 4});
      TMaintenanceLog log;
      int32_t copied = 0;
      With("t", [&](TDataCursor& c) {
        log.Attach(c);
        copied = OptimizeTable(c, index, suppressBackups, true);
      });
      EXPECT_EQ(copied, 3);
      // ixName orders the rows backwards.
      const std::vector<int32_t> order =
          index.empty() ? std::vector<int32_t>{1, 3, 5} : std::vector<int32_t>{5, 3, 1};
      EXPECT_EQ(SlotIDs("t"), order);
      EXPECT_EQ(Exists("t.dbk"), !suppressBackups);
      EXPECT_EQ(Exists("t.ibk"), !suppressBackups);
      EXPECT_EQ(Exists("t.bbk"), !suppressBackups);
      EXPECT_FALSE(Exists("t.swp"));
      EXPECT_EQ(log.Percents.back(), 100);
      EXPECT_EQ(StopWords("t"), std::vector<std::string>{"echo"});
      EXPECT_TRUE(Verifies("t"));
      // The next record gets the identifier after the last one handed out.
      AppendBookRows("t", 1);
      EXPECT_EQ(SlotIDs("t").back(), 6);
      DropTable("t");
    }
  }
}

TEST_F(TableMaintenance, OptimizeThatWouldLoseARecordChangesNothing) {
  MakeBook("t", 6);
  RemoveLastEntryOfRoot("t", 1);
  const auto before = Files();
  With("t", [&](TDataCursor& c) {
    const ECairnEngineError e = ErrorRaisedBy([&] { OptimizeTable(c, "ixName", true, false); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_INDEXCORRUPT);
    EXPECT_NE(e.Items().Message.find("repair"), std::string::npos) << e.Items().Message;
  });
  EXPECT_TRUE(Files() == before);
}

TEST_F(TableMaintenance, EmptyRemovesTheRecordsAndKeepsTheFullTextParameters) {
  MakeBook("t", 3);
  TDataCursor& c = Cursor("t");
  c.OpenCursor();
  EXPECT_EQ(EmptyTable(c), 3);
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(c.GetTextIndexParams().StopWords, std::vector<std::string>{"echo"});
  c.Free();
  EXPECT_EQ(StopWords("t"), std::vector<std::string>{"echo"});
  TMaintenanceLog log;
  TDataCursor& v = Cursor("t");
  log.Attach(v);
  EXPECT_TRUE(VerifyTable(v, false, true));
  v.Free();
  EXPECT_EQ(log.Lines.size(), 2u) << ::testing::PrintToString(log.Lines);
  EXPECT_TRUE(SlotIDs("t").empty());
}

TEST_F(TableMaintenance, RenameAndDeleteHoldTheTableAndNeverReplaceAnother) {
  MakeBook("t", 2);
  MakeBook("u", 1);
  // A lone blob file of a table that is otherwise gone still counts.
  WriteFileBytes(FDir.File("v.blb"), "x");
  const auto before = Files();
  for (const std::string target : {"u", "v"}) {
    With("t", [&](TDataCursor& c) {
      EXPECT_EQ(ErrorCodeOf([&] { RenameTable(c, target); }), CAIRN_TABLEEXISTS) << target;
    });
    EXPECT_TRUE(Files() == before) << target;
  }
  // A name with a path would move the files out of the directory.
  for (const std::string target : {"../w", "sub/w", "..", ""}) {
    With("t", [&](TDataCursor& c) {
      EXPECT_EQ(ErrorCodeOf([&] { RenameTable(c, target); }), CAIRN_OSEACCES) << target;
    });
    EXPECT_TRUE(Files() == before) << target;
  }
  // In use elsewhere: refused, also for a deletion.
  TDataCursor& user = OpenCursor("t");
  With("t", [&](TDataCursor& c) {
    EXPECT_EQ(ErrorCodeOf([&] { RenameTable(c, "w"); }), CAIRN_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(c); }), CAIRN_OSEACCES);
  });
  user.Free();
  EXPECT_TRUE(Files() == before);
  With("t", [&](TDataCursor& c) {
    RenameTable(c, "w");
    EXPECT_EQ(c.TableName(), "w");
  });
  EXPECT_FALSE(Exists("t.dat") || Exists("t.idx") || Exists("t.blb") || Exists("t.swp"));
  EXPECT_EQ(SlotIDs("w"), (std::vector<int32_t>{1, 2}));
  With("w", [&](TDataCursor& c) { DeleteTable(c); });
  EXPECT_FALSE(Exists("w.dat") || Exists("w.idx") || Exists("w.blb") || Exists("w.swp"));
  With("w", [&](TDataCursor& c) {
    EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(c); }), CAIRN_OSENOENT);
    EXPECT_EQ(ErrorCodeOf([&] { RenameTable(c, "x"); }), CAIRN_OSENOENT);
  });
}

TEST_F(TableMaintenance, CopyWritesTheVisibleRecordsEncryptedAsTheSource) {
  TTableDescription d = Book();
  d.Encrypted = true;
  d.Password = "book secret";
  MakeBook("t", 4, {}, d);
  TTempDir other;
  TDataCursor& c = OpenCursor("t");
  TFilterParams filter;
  filter.FilterExpr = "ID <> 2";
  c.ActivateFilter(c.AddFilter(std::move(filter)));
  CopyTable(c, other.Path(), "copy", true, false);
  // The source's own file, however its directory is spelt, is refused.
  EXPECT_EQ(ErrorCodeOf([&] { CopyTable(c, "", "t", true, false); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { CopyTable(c, FDir.Path() + "/./", "t", true, false); }),
            CAIRN_OSEACCES);
  // An existing target in use is not replaced.
  TDataDirectory& otherDir = FSession.OpenDataDirectory("other", other.Path(), false, false);
  TDataTable& held = Open(otherDir, "copy");
  EXPECT_EQ(ErrorCodeOf([&] { CopyTable(c, other.Path(), "copy", true, false); }), CAIRN_OSEACCES);
  Close(otherDir, held);
  c.Free();
  const std::string data = ReadFileBytes(other.File("copy.dat"));
  EXPECT_EQ(data.find("name 99"), std::string::npos) << "a copy in clear";
  TDataTable& copy = Open(otherDir, "copy");
  EXPECT_TRUE(copy.Encrypted());
  EXPECT_EQ(copy.IndexCount(), 1);
  EXPECT_EQ(copy.TextIndexParams().StopWords, std::vector<std::string>{"echo"});
  Close(otherDir, copy);
  EXPECT_EQ(SlotIDs("copy", &otherDir), (std::vector<int32_t>{1, 3, 4}));
  FSession.CloseDataDirectory(&otherDir);
}

TEST_F(TableMaintenance, IndexDiagnosticsWalkTheTreeAndRefuseAPositionWithoutAnIndex) {
  MakeBook("t", 40);
  TDataCursor& c = OpenCursor("t");
  int32_t internal = 0, leaves = 0, keys = 0;
  int64_t internalBytes = 0, leafBytes = 0;
  GetIndexSpaceStats(c, 1, internal, internalBytes, leaves, leafBytes, keys);
  EXPECT_EQ(keys, 40);
  EXPECT_GE(leaves, 1);
  int32_t freeInternal = 0, freeLeaves = 0;
  int64_t freeInternalBytes = 0, freeLeafBytes = 0;
  GetIndexFreeSpaceStats(c, 1, freeInternal, freeInternalBytes, freeLeaves, freeLeafBytes);
  EXPECT_EQ(freeLeaves, leaves);
  EXPECT_EQ(leafBytes + freeLeafBytes, int64_t{leaves} * (1024 - 13));
  const std::string dump = DumpIndex(c, 1);
  EXPECT_EQ(dump.rfind("Index 1 'ixName'", 0), 0u) << dump;
  EXPECT_NE(dump.find("-> record 40"), std::string::npos) << dump;
  for (const int pos : {-1, 2, 30, 32})
    EXPECT_EQ(ErrorCodeOf([&] { DumpIndex(c, pos); }), CAIRN_OUTOFRANGE) << pos;
  c.Free();
}

// In the in-memory database an optimize keeps no backups, a copy goes there
// and back, and a repair's backups are files in memory too.
TEST_F(TableMaintenance, TablesInMemoryAreOptimizedCopiedAndRepairedThere) {
  MakeBook("t", 5, {2, 4});
  TDataCursor& disk = OpenCursor("t");
  CopyTable(disk, "Memory", "m", true, false);
  disk.Free();
  TDataDirectory& memory = FSession.OpenDataDirectory("Memory", "", false, true);
  TDataCursor& m = TDataCursor::Create(memory);
  m.SetTableName("m");
  m.FExclusive = true;
  EXPECT_EQ(OptimizeTable(m, "ixName", false, false), 3);
  EXPECT_EQ(SlotIDs("m", &memory), (std::vector<int32_t>{5, 3, 1}));
  EXPECT_TRUE(RepairTable(m, false, false, false, false, true, false));
  std::vector<std::string> names;
  FEngine.GetFileNames(true, "*", false, true, names);
  std::erase(names, FEngine.FLockFileName);
  EXPECT_EQ(names,
            (std::vector<std::string>{"m.bbk", "m.blb", "m.dat", "m.dbk", "m.ibk", "m.idx"}));
  m.OpenCursor();
  CopyTable(m, FDir.Path(), "back", false, false);
  m.Free();
  // The copy comes in the cursor's order: the primary index's.
  EXPECT_EQ(SlotIDs("back"), (std::vector<int32_t>{1, 3, 5}));
  FSession.CloseDataDirectory(&memory);
}

}  // namespace
}  // namespace cairn::test
