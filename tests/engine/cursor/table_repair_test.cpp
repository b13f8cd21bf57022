#include "engine/cursor/table_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/storage/data_file_check.h"
#include "engine/storage/data_file_header.h"
#include "engine/storage/index_definition.h"
#include "tests/engine/cursor/maintenance_fixture.h"

namespace cairn::test {
namespace {

class TableRepair : public TMaintenanceTest {
 protected:
  // Verifies (or repairs) the table with every callback set.
  bool Run(const std::string& name, bool verifyOnly, TMaintenanceLog& log,
           bool forceIndexRebuild = false, bool recoverDeletedRecords = false) {
    TDataCursor& c = Cursor(name);
    log.Attach(c);
    try {
      const bool sound =
          RepairTable(c, verifyOnly, false, true, true, forceIndexRebuild, recoverDeletedRecords);
      c.Free();
      return sound;
    } catch (...) {
      c.Free();
      throw;
    }
  }
  bool Verify(const std::string& name, TMaintenanceLog& log) { return Run(name, true, log); }

  // A verification that finds nothing logs its two lines and nothing else.
  void ExpectClean(const std::string& name) {
    TMaintenanceLog log;
    EXPECT_TRUE(Verify(name, log));
    ASSERT_EQ(log.Lines.size(), 2u) << ::testing::PrintToString(log.Lines);
    EXPECT_EQ(log.Lines[0].rfind("Verification of table " + name + " started at ", 0), 0u);
    EXPECT_EQ(log.Lines[1].rfind("Verification of table " + name + " completed at ", 0), 0u);
  }
};

TEST_F(TableRepair, VerificationOfASoundTableLogsTwoLinesAndChangesNoByte) {
  for (const bool encrypted : {false, true}) {
    TTableDescription d = Book();
    d.Encrypted = encrypted;
    d.Password = "book secret";
    MakeBook("t", 6, {3}, d);
    const auto before = Files();
    TMaintenanceLog log;
    EXPECT_TRUE(Verify("t", log));
    ASSERT_EQ(log.Lines.size(), 2u) << ::testing::PrintToString(log.Lines);
    EXPECT_EQ(log.Lines[0].rfind("Verification of table t started at ", 0), 0u) << log.Lines[0];
    EXPECT_EQ(log.Lines[1].rfind("Verification of table t completed at ", 0), 0u) << log.Lines[1];
    ASSERT_GE(log.Phases.size(), 2u);
    EXPECT_EQ(log.Phases[0], (TMaintenanceLog::TPhase{"Verifying headers", 0}));
    EXPECT_EQ(log.Phases[1], (TMaintenanceLog::TPhase{"Verifying headers", 100}));
    EXPECT_TRUE(log.Reached("Verifying record, index, and BLOB data", 100));
    EXPECT_TRUE(log.Reached("Verifying index data", 100));
    EXPECT_TRUE(Files() == before) << encrypted;
    DropTable("t");
  }
}

TEST_F(TableRepair, AnIndexMissingAKeyIsReportedThenRebuiltFromTheRecords) {
  MakeBook("t", 6);
  RemoveLastEntryOfRoot("t", 1);
  const auto damaged = Files();
  TMaintenanceLog verify;
  EXPECT_FALSE(Verify("t", verify));
  EXPECT_TRUE(verify.Has("Indexes do not match record data and are invalid"));
  EXPECT_TRUE(Files() == damaged) << "a verification changed the files";

  TMaintenanceLog repair;
  EXPECT_FALSE(Run("t", false, repair));
  EXPECT_TRUE(
      repair.Has("Indexes do not match record data and are invalid, starting to fix indexes"));
  EXPECT_TRUE(repair.Has("Invalid indexes fixed"));
  EXPECT_TRUE(repair.Has("Table files of t backed up to t.dbk, t.ibk, t.bbk"));
  EXPECT_TRUE(repair.Reached("Repairing indexes", 100));
  // The backups are the files as they were before the repair.
  EXPECT_EQ(ReadFileBytes(FDir.File("t.ibk")), ReadFileBytes(FDir.File("t.idx.damaged")));
  ExpectClean("t");
  EXPECT_EQ(Records("t").size(), 6u);
  EXPECT_EQ(StopWords("t"), std::vector<std::string>{"echo"});
}

TEST_F(TableRepair, DamagedRecordsAreReportedAndGetDistinctIdentifiersAndTheirHash) {
  MakeBook("t", 1);
  const size_t notes = OffsetOf("t", "Notes");
  DropTable("t");
  const struct {
    const char* What;
    std::function<void(TFileBytes&)> Damage;
    std::string Line;
    int NewIDs = 0;  // records given a new identifier
  } cases[] = {
      {"a flipped byte of a value", [&](TFileBytes& f) { f.Data[f.Slot(2) + 30] ^= 0x5A; },
       "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
       "most likely corrupted"},
      {"record ID 0", [&](TFileBytes& f) { f.SetInt32(f.Slot(3) + 5, 0); },
       "Record ID 0 for physical record # 3 is invalid", 1},
      // The header's counter is low as well: a new identifier counted from
      // it would be that of a later record.
      {"record ID 0 and a low counter",
       [&](TFileBytes& f) {
         f.SetInt32(f.Slot(3) + 5, 0);
         f.SetInt32(kDhLastRecordID, 2);
       },
       "Record ID 0 for physical record # 3 is invalid", 1},
      {"an identifier held twice", [&](TFileBytes& f) { f.SetInt32(f.Slot(2) + 5, 5); },
       "Record ID 5 for physical record # 5 is invalid", 1},
      {"a blob reference outside the file",
       [&](TFileBytes& f) { f.SetInt32(f.Slot(3) + notes + 1, 99999); },
       "Invalid BLOB offset into BLOB file for physical record # 3 (logical record ID of 3)"},
      {"two records on one chain",
       [&](TFileBytes& f) {
         f.Data.replace(f.Slot(4) + notes + 1, 8, f.Data, f.Slot(3) + notes + 1, 8);
       },
       "Invalid BLOB offset into BLOB file for physical record # 4 (logical record ID of 4)"},
  };
  for (const auto& c : cases) {
    MakeBook("t", 6);
    TFileBytes files = ReadTable("t");
    c.Damage(files);
    WriteTable("t", files);
    TMaintenanceLog verify;
    EXPECT_FALSE(Verify("t", verify)) << c.What;
    EXPECT_TRUE(verify.Has(c.Line)) << c.What << ": " << ::testing::PrintToString(verify.Lines);
    TMaintenanceLog repair;
    EXPECT_FALSE(Run("t", false, repair)) << c.What;
    EXPECT_TRUE(repair.Has(c.Line + ", error fixed"))
        << c.What << ": " << ::testing::PrintToString(repair.Lines);
    ExpectClean("t");
    const auto records = Records("t");
    EXPECT_EQ(records.size(), 6u) << c.What;  // one per distinct identifier
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.first > 6; }),
        c.NewIDs)
        << c.What;
    DropTable("t");
  }
}

TEST_F(TableRepair, EveryRepairRebuildsTheFreeRecordChain) {
  // Slots 2 and 5 deleted, their chain made to loop.
  MakeBook("t", 6, {2, 5});
  TFileBytes files = ReadTable("t");
  files.SetInt32(files.Slot(2) + 1, 5);
  WriteTable("t", files);
  TMaintenanceLog repair;
  Run("t", false, repair);
  ExpectClean("t");
  EXPECT_EQ(Records("t").size(), 4u);  // soundness, the free chain included, is checked there
  // The next two inserts take the freed slots, the third one a new slot.
  EXPECT_EQ(AppendBookRows("t", 3), (std::vector<int32_t>{2, 5, 7}));
}

TEST_F(TableRepair, RecoveredRecordsAreLiveAgainCountedAndOffTheFreeChain) {
  MakeBook("t", 5, {2, 4});
  TMaintenanceLog repair;
  Run("t", false, repair, false, true);
  EXPECT_TRUE(repair.Has("Record count adjusted to reflect undeleted records"));
  ExpectClean("t");
  const auto records = Records("t");
  EXPECT_EQ(records.size(), 5u);
  EXPECT_EQ(AppendBookRows("t", 1), (std::vector<int32_t>{6}));
}

TEST_F(TableRepair, AForcedRebuildKeepsTheFullTextParametersAndFindsNothingWrong) {
  MakeBook("t", 4);
  TMaintenanceLog repair;
  EXPECT_TRUE(Run("t", false, repair, true));
  EXPECT_TRUE(repair.Reached("Rebuilding indexes", 100));
  EXPECT_FALSE(
      repair.Has("Indexes do not match record data and are invalid, starting to fix indexes"));
  EXPECT_EQ(StopWords("t"), std::vector<std::string>{"echo"});
  ExpectClean("t");
}

// A record whose signature is not its chain's: a repair lets the value go,
// unless blob signatures are to be fixed, which keeps it.
TEST_F(TableRepair, FixingBlobSignaturesKeepsAValueARepairWouldClear) {
  for (const bool fixSignatures : {false, true}) {
    MakeBook("t", 3);
    const size_t notes = OffsetOf("t", "Notes");
    TFileBytes files = ReadTable("t");
    files.SetInt32(files.Slot(2) + notes + 5, 12345);
    WriteTable("t", files);
    TMaintenanceLog log;
    TDataCursor& c = Cursor("t");
    log.Attach(c);
    EXPECT_FALSE(RepairTable(c, false, fixSignatures, false, true, false, false));
    c.Free();
    EXPECT_TRUE(
        log.Has("Invalid BLOB offset into BLOB file for physical record # 2 (logical "
                "record ID of 2), error fixed"))
        << ::testing::PrintToString(log.Lines);
    ExpectClean("t");
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "t");
    TBytes r(t.RecordLength());
    ASSERT_TRUE(t.ReadRecord(2, r.data()));
    TBlobBuffer value;
    if (GetBlobBlockNumber(FieldOf(t, "Notes"), r.data()) != 0)
      t.LoadBlob(FieldOf(t, "Notes"), r.data(), value);
    EXPECT_EQ(std::string(value.FBuffer.begin(), value.FBuffer.end()),
              fixSignatures ? "echo note number 2" : "")
        << fixSignatures;
    Close(dir, t);
    EXPECT_EQ(Records("t").size(), 3u);
    DropTable("t");
  }
}

TEST_F(TableRepair, ThePreconditionsAreChecked) {
  MakeBook("t", 1);
  TMaintenanceLog log;
  TDataCursor& shared = TDataCursor::Create(Dir());
  shared.SetTableName("t");
  EXPECT_EQ(ErrorCodeOf([&] { RepairTable(shared, true, false, true, true, false, false); }),
            CAIRN_NEEDEXCLACCESS);
  shared.FExclusive = true;
  shared.OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { RepairTable(shared, true, false, true, true, false, false); }),
            CAIRN_TABLEOPEN);
  shared.Free();
  TDataCursor& missing = Cursor("nothing");
  EXPECT_EQ(ErrorCodeOf([&] { RepairTable(missing, true, false, true, true, false, false); }),
            CAIRN_OSENOENT);
  missing.Free();
}

TEST_F(TableRepair, UpgradeOfACurrentTableLogsThatItIsThereAndAnOlderOneIsRefused) {
  MakeBook("t", 2);
  const auto before = Files();
  TMaintenanceLog log;
  TDataCursor& c = Cursor("t");
  log.Attach(c);
  UpgradeTable(c, true);
  EXPECT_EQ(log.Lines, std::vector<std::string>{
                           "t is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_TRUE(Files() == before);
  for (const uint8_t version : {uint8_t{5}, uint8_t{7}}) {
    TFileBytes files = ReadTable("t");
    files.Data[8] = static_cast<char>(version);
    WriteTable("t", files);
    const auto changed = Files();
    log.Lines.clear();
    if (version < 6) {
      EXPECT_EQ(ErrorCodeOf([&] { UpgradeTable(c, true); }), CAIRN_OLDVERSION);
      EXPECT_TRUE(log.Lines.empty());
    } else {
      UpgradeTable(c, true);
      EXPECT_EQ(log.Lines, std::vector<std::string>{
                               "t is already at a higher table version then the current engine "
                               "version, upgrade aborted"});
    }
    EXPECT_TRUE(Files() == changed);
  }
  c.Free();
}

}  // namespace
}  // namespace cairn::test
