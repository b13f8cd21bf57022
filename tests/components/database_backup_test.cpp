// Backup, BackupInfo and Restore of the database component against real
// tables (one encrypted) in a temporary directory.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/md5.h"
#include "platform/system.h"
#include "platform/value_text.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

class DatabaseBackup : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeTable("plain", EntryTable(""));
    MakeZarn();
    FPlain = MakeTableComponent(&FWindow, "isZarn");
    FPlain->SetTableName("plain");
    FTable->Open();
    AddEntries(*FTable, {{"alpha", "a", "top secret memo"}, {"bravo", "b", "second memo"}});
    FPlain->Open();
    AddEntries(*FPlain, {{"open", "o", "plain memo"}});
    FDatabase->OnBackupProgress = [this](TComponent&, const std::string& step, int percent) {
      FProgress.emplace_back(step, percent);
    };
    FDatabase->OnBackupLog = [this](TComponent&, const std::string& line) { FLog.push_back(line); };
  }

  // The entries of a table as "Name/User/Notes".
  static std::vector<std::string> Rows(TDataSet& table) {
    std::vector<std::string> rows;
    table.First();
    for (; !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("Name")->AsString() + "/" +
                     table.FieldByName("User")->AsString() + "/" +
                     table.FieldByName("Notes")->AsString());
    return rows;
  }

  // Changes both tables after the backup and closes them.
  void ChangeAndClose() {
    FTable->First();
    FTable->Delete();
    AddEntries(*FTable, {{"charlie", "c", "new memo"}});
    FPlain->First();
    FPlain->Edit();
    FPlain->FieldByName("User")->SetAsString("changed");
    FPlain->Post();
    FTable->Close();
    FPlain->Close();
  }

  // The files of the data directory.
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
      if (entry.path().filename() != "cairn.lck") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempDir FBackups;
  TCairnTable* FPlain = nullptr;
  std::vector<std::pair<std::string, int>> FProgress;
  std::vector<std::string> FLog;
};

const std::vector<std::string> kEntries = {"alpha/a/top secret memo", "bravo/b/second memo"};
const std::vector<std::string> kPlain = {"open/o/plain memo"};

TEST_F(DatabaseBackup, ARestorePutsBackTheTablesAsTheyWereBackedUp) {
  for (const int compression : {0, 6}) {
    SCOPED_TRACE(compression);
    const std::string file = FBackups.File("zarn" + std::to_string(compression) + ".bak");
    FProgress.clear();
    FLog.clear();
    // The tables are open meanwhile: the backup reads what they wrote.
    ASSERT_TRUE(FDatabase->Backup(file, "before the change", static_cast<uint8_t>(compression)));
    EXPECT_EQ(FLog,
              (std::vector<std::string>{"Backed up table 'itzarn'", "Backed up table 'plain'"}));
    ASSERT_FALSE(FProgress.empty());
    EXPECT_EQ(FProgress.back(), (std::pair<std::string, int>{"Backing up table 'plain'", 100}));
    // The encrypted table stays enciphered in the backup.
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.find("top secret memo"), std::string::npos);
    if (compression == 0) {
      EXPECT_NE(bytes.find("plain memo"), std::string::npos);
    }

    std::string description;
    TDateTime when;
    std::vector<std::string> tables;
    ASSERT_TRUE(FDatabase->BackupInfo(file, description, when, tables));
    EXPECT_EQ(description, "before the change");
    EXPECT_EQ(tables, (std::vector<std::string>{"itzarn", "plain"}));
    const TLocalDateTime now = LocalDateTime();
    EXPECT_LE(std::abs(when.DayNumber() - EncodeDate(now.Year, now.Month, now.Day)), 1);

    ChangeAndClose();
    std::vector<std::string> restoreLog;
    FDatabase->OnRestoreLog = [&](TComponent&, const std::string& line) {
      restoreLog.push_back(line);
    };
    std::vector<std::pair<std::string, int>> restoreProgress;
    FDatabase->OnRestoreProgress = [&](TComponent&, const std::string& step, int percent) {
      restoreProgress.emplace_back(step, percent);
    };
    ASSERT_TRUE(FDatabase->Restore(file));
    EXPECT_EQ(restoreLog,
              (std::vector<std::string>{"Restored table 'itzarn'", "Restored table 'plain'"}));
    ASSERT_FALSE(restoreProgress.empty());
    EXPECT_EQ(restoreProgress.back(),
              (std::pair<std::string, int>{"Restoring table 'plain'", 100}));
    FTable->Open();
    FPlain->Open();
    EXPECT_EQ(Rows(*FTable), kEntries);
    EXPECT_EQ(Rows(*FPlain), kPlain);
  }
}

TEST_F(DatabaseBackup, ChosenTablesAreBackedUpAndRestored) {
  const std::string file = FBackups.File("one.bak");
  ASSERT_TRUE(FDatabase->Backup(file, "", 1, {"ITZARN"}));
  std::string description;
  TDateTime when;
  std::vector<std::string> tables;
  FDatabase->BackupInfo(file, description, when, tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"itzarn"}));
  ChangeAndClose();
  // Only names the backup holds are restored; the other table keeps its
  // change.
  EXPECT_FALSE(FDatabase->Restore(file, {"plain"}));
  ASSERT_TRUE(FDatabase->Restore(file, {"itzarn", "plain"}));
  FTable->Open();
  FPlain->Open();
  EXPECT_EQ(Rows(*FTable), kEntries);
  EXPECT_EQ(Rows(*FPlain), (std::vector<std::string>{"open/changed/plain memo"}));
  // A table the database lacks.
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Backup(file, "", 0, {"missing"}); }), CAIRN_OSENOENT);
  FDatabase->BackupInfo(file, description, when, tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"itzarn"}));
}

TEST_F(DatabaseBackup, ARestoreIntoAnEmptyDatabaseCreatesTheTables) {
  const std::string file = FBackups.File("all.bak");
  ASSERT_TRUE(FDatabase->Backup(file, "", 9));
  FTable->Close();
  FPlain->Close();
  TTempDir empty;
  FDatabase->Close();
  FDatabase->SetDirectory(empty.Path());
  FDatabase->Open();
  ASSERT_TRUE(FDatabase->Restore(file));
  FTable->Open();
  EXPECT_EQ(Rows(*FTable), kEntries);
}

TEST_F(DatabaseBackup, ADamagedOrCutBackupChangesNothing) {
  const std::string file = FBackups.File("zarn.bak");
  ASSERT_TRUE(FDatabase->Backup(file, "good", 0));
  ChangeAndClose();
  const std::vector<std::string> before = DataFiles();
  const std::string good = ReadFileBytes(file);
  std::string flippedBody = good;
  flippedBody[flippedBody.size() - 10] ^= 1;
  std::string flippedHeader = good;
  flippedHeader[40] ^= 1;
  // Headers whose digest holds but whose figures or names do not: 34
  // bytes before the tables, each table a name and three 33-byte file
  // entries, then the digest.
  const size_t digestAt = 34 + (1 + 6 + 99) + (1 + 5 + 99);
  uint8_t digest[16];
  MD5Digest(good.data(), digestAt).ToBytes(digest);
  ASSERT_EQ(good.substr(digestAt, 16), std::string(reinterpret_cast<const char*>(digest), 16));
  const auto forge = [&](size_t at, const std::string& bytes) {
    std::string forged = good;
    forged.replace(at, bytes.size(), bytes);
    MD5Digest(forged.data(), digestAt).ToBytes(digest);
    return forged.replace(digestAt, 16, reinterpret_cast<const char*>(digest), 16);
  };
  uint8_t huge[8];
  StoreLE<int64_t>(huge, std::numeric_limits<int64_t>::max());
  const size_t secondName = 34 + (1 + 6 + 99) + 1;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a byte of the last file", flippedBody},
      {"a byte of the header", flippedHeader},
      {"a stored size past the end",
       forge(34 + 1 + 6 + 1 + 8, std::string(reinterpret_cast<const char*>(huge), 8))},
      {"a table name that leads elsewhere", forge(secondName, "../pl")},
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut in the header", good.substr(0, 30)},
      {"longer", good + "x"},
      {"no backup", "not a backup file at all"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFileBytes(file, bytes);
    const ECairnEngineError e = ErrorRaisedBy([&] { FDatabase->Restore(file); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_BADSIGNATURE);
    EXPECT_EQ(std::string(e.what()),
              "Cairn Engine Error # 12036 The table or backup file '" + file + "' is not valid");
    EXPECT_EQ(DataFiles(), before);
  }
  std::string description;
  TDateTime when;
  std::vector<std::string> tables;
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->BackupInfo(file, description, when, tables); }),
            CAIRN_BADSIGNATURE);
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Restore(FBackups.File("none.bak")); }), CAIRN_OSENOENT);
  // The tables are as they were changed.
  FTable->Open();
  EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"bravo/b/second memo", "charlie/c/new memo"}));
}

TEST_F(DatabaseBackup, AnOpenTableIsNotReplacedAndTheCallbacksGoAfterAFailure) {
  const std::string file = FBackups.File("zarn.bak");
  ASSERT_TRUE(FDatabase->Backup(file, "", 0));
  FPlain->Close();
  std::vector<std::string> restoreLog;
  FDatabase->OnRestoreLog = [&](TComponent&, const std::string& line) {
    restoreLog.push_back(line);
  };
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Restore(file); }), CAIRN_OSEACCES);
  EXPECT_TRUE(restoreLog.empty());
  // Neither is restored, and the log is no longer the database's.
  FDatabase->Handle()->DoLog("after the call");
  EXPECT_TRUE(restoreLog.empty());
  EXPECT_EQ(Rows(*FTable), kEntries);
  // An earlier backup file stays when a later one fails.
  const std::string good = ReadFileBytes(file);
  EXPECT_EQ(ErrorCodeOf([&] {
              FDatabase->Backup(file, "", 0, {"plain", "missing"});
            }),
            CAIRN_OSENOENT);
  EXPECT_EQ(ReadFileBytes(file), good);
  // A backup never takes the place of a table's file.
  FPlain->Close();
  const std::string plainData = ReadFileBytes(FDir.File("plain.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Backup(FDir.File("plain.dat"), "", 0, {"itzarn"}); }),
            CAIRN_OSEACCES);
  EXPECT_EQ(ReadFileBytes(FDir.File("plain.dat")), plainData);
  FDatabase->Close();
  EXPECT_EQ(MessageOf([&] { FDatabase->Backup(file, "", 0); }),
            "Cannot perform this operation on a closed database");
  EXPECT_EQ(MessageOf([&] { FDatabase->Restore(file); }),
            "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseBackup, ATableHeldExclusivelyIsNeitherBackedUpNorReplaced) {
  const std::string file = FBackups.File("zarn.bak");
  ASSERT_TRUE(FDatabase->Backup(file, "", 0));
  FTable->Close();
  FTable->SetExclusive(true);
  FTable->Open();
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Backup(file, "", 0, {"itzarn"}); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Restore(file, {"itzarn"}); }), CAIRN_OSEACCES);
  EXPECT_EQ(Rows(*FTable), kEntries);
}

}  // namespace
}  // namespace cairn::test
