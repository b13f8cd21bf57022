#include "engine/core/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/lock_file_list.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

namespace fs = std::filesystem;
using test::ErrorCodeOf;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// An open-table object that keeps only what the directory looks at, takes
// the lock-file entry and transaction locks a real one takes, and logs what
// happens to it. Its "files" are the data file alone.
class TFakeTable : public TDirectoryTable {
 public:
  TFakeTable(TDataDirectory& owner, std::string_view name, std::string_view errorName)
      : FOwner(owner), FName(name), FErrorName(errorName) {}

  const std::string& TableName() const override { return FName; }
  std::string ProperTableName() const override { return FErrorName.empty() ? FName : FErrorName; }
  void SetTableName(std::string_view newName) override { FName = newName; }
  uint16_t UseCount() const override { return FUseCount; }
  void IncClientUseCount() override { ++FClientUseCount; }
  void DecClientUseCount() override {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  bool Exclusive() const override { return FExclusive; }
  void SetExclusive(bool value) override { FExclusive = value; }
  void SetTemporary(bool) override {}
  void SetOpenReadOnly(bool) override {}
  bool InTransaction() const override { return FInTransaction; }
  const TDataTableLocks* DataTableLocks() const override { return FLocks; }

  void OpenTable(bool systemOpen, bool) override {
    if (!systemOpen) ++FUseCount;
    if (FOpen) return;
    if (!fs::exists(DataFile())) {
      if (!systemOpen) --FUseCount;
      RaiseTableError(CAIRN_OSENOENT, ProperTableName());
    }
    FOpen = true;
    FLocks = FExclusive ? nullptr : &FOwner.Locks().AddDataTable(FName);
    Log().push_back("open " + FName);
  }
  void CloseTable(bool, bool systemOpen) override {
    if (!FOpen) return;
    if (!systemOpen && FUseCount > 0) --FUseCount;
    if (FUseCount > 0 || FInTransaction) return;
    if (FOwner.FKeepTablesOpen && !systemOpen && !FExclusive) return;
    FOpen = false;
    Log().push_back("close " + FName);
  }
  void RenameTable(TDataDirectory& to, std::string_view newName, bool) override {
    fs::rename(DataFile(), to.Directory() + std::string(newName) + ".dat");
  }
  void DeleteTable() override {
    if (!fs::remove(DataFile())) RaiseTableError(CAIRN_OSENOENT, ProperTableName());
  }
  void StartTransaction() override {
    if (FInTransaction) return;
    if (FOwner.RestrictedTransaction() && FLocks != nullptr)
      FLocks->TransLock();
    FInTransaction = true;
    Log().push_back("start " + FName);
  }
  void CommitTransaction(bool, bool releaseLocks) override {
    Log().push_back("commit " + FName);
    if (releaseLocks) EndTransaction();
  }
  void RollbackTransaction() override {
    Log().push_back("rollback " + FName);
    EndTransaction();
  }

  uint16_t FClientUseCount = 0;

 private:
  std::string DataFile() const { return FOwner.Directory() + FName + ".dat"; }
  void EndTransaction() {
    if (FOwner.RestrictedTransaction() && FLocks != nullptr)
      FLocks->TransUnlock();
    FInTransaction = false;
  }

  TDataDirectory& FOwner;
  std::string FName;
  std::string FErrorName;
  uint16_t FUseCount = 0;
  bool FExclusive = false;
  bool FOpen = false;
  bool FInTransaction = false;
  TDataTableLocks* FLocks = nullptr;
};

std::unique_ptr<TDirectoryTable> MakeFakeTable(TDataDirectory& owner, std::string_view name,
                                               std::string_view errorName) {
  return std::make_unique<TFakeTable>(owner, name, errorName);
}

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDataTableFactory(MakeFakeTable);
    Log().clear();
  }
  void TearDown() override { SetDataTableFactory(nullptr); }

  void MakeTable(const std::string& name) { test::WriteFileBytes(FDir.File(name + ".dat"), ""); }
  TDataDirectory& Open(bool keepTablesOpen = false) {
    return FSession.OpenDataDirectory("db", FDir.Path(), keepTablesOpen, false);
  }
  test::TTempDir FDir;
  TDataEngine FEngine;
  TDataSession FSession{FEngine, "s"};
};

TEST_F(DirectoryTest, ExclusiveAgainstSharedUsesAndClientCounts) {
  MakeTable("a");
  TDataDirectory& dir = Open();
  TDirectoryTable& a = dir.OpenDataTable("a", "", false, false, false, false, false, true);
  EXPECT_EQ(&dir.OpenDataTable(" A ", "", false, false, false, false, false, true), &a);
  EXPECT_EQ(a.UseCount(), 2);
  EXPECT_EQ(static_cast<TFakeTable&>(a).FClientUseCount, 2);
  EXPECT_EQ(
      ErrorCodeOf([&] { dir.OpenDataTable("a", "", true, false, false, false, false, true); }),
      CAIRN_OSEACCES);
  // Result set without source-table flag: not a client use.
  dir.OpenDataTable("a", "", false, false, true, false, false, true);
  EXPECT_EQ(static_cast<TFakeTable&>(a).FClientUseCount, 2);
  dir.CloseDataTable(a, false, true, false, false);
  dir.CloseDataTable(a, false, false, false, false);
  dir.CloseDataTable(a, false, false, false, false);
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_EQ(Log(), (std::vector<std::string>{"open a", "close a"}));

  TFakeTable stranger(dir, "x", "x");
  EXPECT_EQ(ErrorCodeOf([&] { dir.CloseDataTable(stranger, false, false, false, false); }),
            CAIRN_OSENOENT);
  EXPECT_EQ(ErrorCodeOf(
                [&] { dir.OpenDataTable("missing", "", false, false, false, false, false, true); }),
            CAIRN_OSENOENT);
  EXPECT_FALSE(dir.HasOpenTables());  // the failed object is gone
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, KeepTablesOpenKeepsTheIdleObjectAndDoesNotReopen) {
  MakeTable("a");
  TDataDirectory& dir = Open(true);
  TDirectoryTable& a = dir.OpenDataTable("a", "", false, false, false, false, false, true);
  dir.CloseDataTable(a, false, false, false, false);
  ASSERT_EQ(dir.FindDataTable("a"), &a);
  EXPECT_EQ(&dir.OpenDataTable("a", "", false, false, false, false, false, true), &a);
  EXPECT_EQ(Log(), (std::vector<std::string>{"open a"}));
  dir.CloseDataTable(a, false, false, false, false);
  // Renaming closes the kept table for good first.
  dir.RenameDataTable("a", dir, "b", false);
  EXPECT_TRUE(dir.FKeepTablesOpen);
  EXPECT_EQ(Log().back(), "close a");
  EXPECT_NE(dir.FindDataTable("b"), nullptr);
  EXPECT_TRUE(fs::exists(FDir.File("b.dat")));
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, ListsExistsTempNamesRenameAndDelete) {
  MakeTable("one");
  MakeTable("two");
  test::WriteFileBytes(FDir.File("three.idx"), "");
  TDataDirectory& dir = Open();
  std::vector<std::string> names = dir.ListTableNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));

  EXPECT_TRUE(dir.DataTableExists("one", false, false));
  EXPECT_TRUE(dir.DataTableExists("one.dat", false, false));
  EXPECT_FALSE(dir.DataTableExists("one", true, false));
  EXPECT_FALSE(dir.DataTableExists("three", false, false));

  const std::string temp = dir.GetTempDataTableName();
  ASSERT_GE(temp.size(), 5u);
  EXPECT_EQ(temp.substr(temp.size() - 5), "0.dat");
  // An open temporary table of that name is skipped, also when its data
  // file is not (or no longer) on disk.
  MakeTable(temp.substr(0, temp.size() - 4));
  dir.OpenDataTable(temp, "", false, true, false, false, false, true);
  fs::remove(FDir.File(temp));
  EXPECT_EQ(dir.GetTempDataTableName().substr(temp.size() - 5), "1.dat");

  TDirectoryTable& two = dir.OpenDataTable("two", "", false, false, false, false, false, true);
  EXPECT_EQ(ErrorCodeOf([&] { dir.DeleteDataTable("two"); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { dir.RenameDataTable("two", dir, "zwei", false); }), CAIRN_OSEACCES);
  dir.CloseDataTable(two, false, false, false, false);
  dir.DeleteDataTable("one");
  EXPECT_FALSE(fs::exists(FDir.File("one.dat")));
  EXPECT_EQ(ErrorCodeOf([&] { dir.DeleteDataTable("one"); }), CAIRN_OSENOENT);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, CreateKeepsTheObjectOnlyWhenTheFilesWereMade) {
  TDataDirectory& dir = Open();
  EXPECT_THROW(dir.CreateDataTable("n", false,
                                   [](TDirectoryTable&) { RaiseTableError(CAIRN_WRITEERR, "n"); }),
               ECairnEngineError);
  EXPECT_FALSE(dir.HasOpenTables());
  TDirectoryTable& n = dir.CreateDataTable("n", false, [&](TDirectoryTable& t) {
    MakeTable("n");
    t.OpenTable(false, false);
  });
  EXPECT_TRUE(n.Exclusive());
  EXPECT_EQ(n.UseCount(), 1);
  EXPECT_EQ(ErrorCodeOf([&] { dir.CreateDataTable("n", false, [](TDirectoryTable&) {}); }),
            CAIRN_OSEACCES);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, RestrictedTransactionLocksInAscendingIdentifierOrder) {
  // Identifiers follow the order in which the tables reach the lock file,
  // not their names: both orders are tried.
  for (const bool aFirst : {true, false}) {
    test::TTempDir dir;
    test::WriteFileBytes(dir.File("a.dat"), "");
    test::WriteFileBytes(dir.File("b.dat"), "");
    test::WriteFileBytes(dir.File(FEngine.FLockFileName),
                         EncodeLockFileList(1, aFirst ? std::vector<std::string>{"a", "b"}
                                                      : std::vector<std::string>{"b", "a"}));
    TDataDirectory& d = FSession.OpenDataDirectory("db", dir.Path(), false, false);
    Log().clear();
    d.StartTransaction(aFirst ? std::vector<std::string>{"b", "a.dat"}
                              : std::vector<std::string>{"a", "b"});
    const std::string first = aFirst ? "a" : "b";
    const std::string second = aFirst ? "b" : "a";
    EXPECT_EQ(Log(), (std::vector<std::string>{"open " + second, "open " + first,
                                               "start " + first, "start " + second}))
        << aFirst;
    // Both transaction bytes are held, as another process sees them (the
    // kernel shows adjacent bytes of one holder as one range).
    const std::string lockFile = dir.File(FEngine.FLockFileName);
    for (int id : {1, 2})
      EXPECT_GT(test::LockHeldOver(lockFile, TableTransLock(FEngine.LockLayout(), id)).Length, 0)
          << id;
    EXPECT_EQ(test::LockHeldOver(lockFile, TableTransLock(FEngine.LockLayout(), 3)), TLockRange{});
    ASSERT_EQ(d.TransactionDataTables().size(), 2u);
    EXPECT_EQ(d.TransactionDataTables()[0]->TableName(), first);

    Log().clear();
    d.CommitTransaction(false, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"commit " + second, "commit " + first, "close a",
                                               "close b"}));
    EXPECT_FALSE(d.InTransaction());
    EXPECT_FALSE(d.HasOpenTables());  // held only for the transaction
    EXPECT_EQ(test::LockHeldOver(lockFile, DirectoryTransLock(FEngine.LockLayout())), TLockRange{});
    FSession.CloseDataDirectory(&d);
  }
}

// A restricted transaction that cannot open one of its tables starts on none
// and keeps none of the tables it opened for itself.
TEST_F(DirectoryTest, RestrictedTransactionThatCannotOpenATableLeavesNothingOpen) {
  MakeTable("a");
  TDataDirectory& dir = Open();
  EXPECT_EQ(ErrorCodeOf([&] { dir.StartTransaction({"a", "missing"}); }), CAIRN_OSENOENT);
  EXPECT_FALSE(dir.InTransaction());
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_EQ(Log(), (std::vector<std::string>{"open a", "close a"}));
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, UnrestrictedTransactionTakesInTablesOpenedLaterAndRollsBack) {
  MakeTable("a");
  MakeTable("b");
  MakeTable("c");
  TDataDirectory& dir = Open();
  TDirectoryTable& a = dir.OpenDataTable("a", "", false, false, false, false, false, true);
  dir.OpenDataTable("b", "", false, false, false, false, false, true);
  dir.StartTransaction({});
  EXPECT_TRUE(dir.InTransaction());
  EXPECT_FALSE(dir.RestrictedTransaction());
  const std::string lockFile = FDir.File(FEngine.FLockFileName);
  EXPECT_EQ(test::LockHeldOver(lockFile, DirectoryTransLock(FEngine.LockLayout())),
            DirectoryTransLock(FEngine.LockLayout()));
  TDirectoryTable& c = dir.OpenDataTable("c", "", false, false, false, false, false, true);
  EXPECT_TRUE(c.InTransaction());
  dir.StartTransaction({"a"});  // already in one: nothing
  EXPECT_FALSE(dir.RestrictedTransaction());

  dir.CommitTransaction(false, false);  // written, the transaction stays
  EXPECT_TRUE(dir.InTransaction());
  EXPECT_TRUE(a.InTransaction());
  EXPECT_EQ(test::LockHeldOver(lockFile, DirectoryTransWriteLock(FEngine.LockLayout())),
            TLockRange{});

  dir.RollbackTransaction();
  EXPECT_FALSE(dir.InTransaction());
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(test::LockHeldOver(lockFile, DirectoryTransLock(FEngine.LockLayout())), TLockRange{});
  FSession.CloseDataDirectory(&dir);
}

// A cursor or statement that logs what the directory does to it.
class TFakeMember : public TDirectoryMember {
 public:
  TFakeMember(TDataDirectory& owner, std::string name, bool statement)
      : FOwner(owner), FName(std::move(name)), FStatement(statement) {}
  ~TFakeMember() override {
    Log().push_back("free " + FName);
    if (FStatement)
      FOwner.RemoveQueryStatement(this);
    else
      FOwner.RemoveDataCursor(this);
  }
  void Reset() override { Log().push_back("reset " + FName); }
  void CheckCallbacks(void* clientData) override {
    Log().push_back("callbacks " + FName + (clientData == &Log() ? " new" : ""));
  }

 private:
  TDataDirectory& FOwner;
  std::string FName;
  bool FStatement;
};

TEST_F(DirectoryTest, MembersAreResetStatementsFirstAndFreedWithTheDirectory) {
  TDataDirectory& dir = Open();
  dir.AddDataCursor(std::make_unique<TFakeMember>(dir, "cursor", false));
  auto* gone = new TFakeMember(dir, "gone", false);
  dir.AddDataCursor(std::unique_ptr<TDirectoryMember>(gone));
  dir.AddQueryStatement(std::make_unique<TFakeMember>(dir, "statement", true));
  delete gone;  // a member freed by its owner leaves the list
  void* seen = nullptr;
  dir.SetLogCallback(&seen, [](void*, std::string_view) { return true; });
  dir.CheckCallbacks(&Log());
  FSession.CloseDataDirectory(&dir);
  EXPECT_EQ(Log(), (std::vector<std::string>{"free gone", "callbacks cursor new",
                                             "callbacks statement new", "reset statement",
                                             "reset cursor", "free statement", "free cursor"}));
}

// A read-only medium: every open for writing or creating is refused.
class TReadOnlyMedium : public TOSCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) {
      errno = EROFS;
      return -1;
    }
    return TOSCalls::Open(path, flags, mode);
  }
};

TEST_F(DirectoryTest, ReadOnlyDirectoryOpensButRefusesChanges) {
  MakeTable("a");
  TReadOnlyMedium medium;
  TOSCallsScope scope(medium);
  TDataDirectory& dir = Open();
  EXPECT_TRUE(dir.ReadOnly());
  EXPECT_TRUE(dir.Locks().ReadOnly());
  EXPECT_FALSE(fs::exists(FDir.File(FEngine.FLockFileName)));
  // Identifiers are given in memory only; locks succeed without locking.
  TDirectoryTable& a = dir.OpenDataTable("a", "", false, false, false, false, false, true);
  ASSERT_NE(a.DataTableLocks(), nullptr);
  EXPECT_EQ(a.DataTableLocks()->TableID(), 1);
  EXPECT_TRUE(dir.Locks().DataTables()[0]->ReadLock());
  EXPECT_EQ(ErrorCodeOf([&] { dir.CreateDataTable("n", false, [](TDirectoryTable&) {}); }),
            CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { dir.DeleteDataTable("a"); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { dir.RenameDataTable("a", dir, "b", false); }), CAIRN_OSEACCES);
  dir.StartTransaction({});
  EXPECT_FALSE(dir.InTransaction());
  FSession.CloseDataDirectory(&dir);
}

// A lock file that cannot be made for another reason than the medium's
// refusal fails the opening; the directory is not taken for read-only.
TEST_F(DirectoryTest, ALockFileThatCannotBeMadeFailsTheOpening) {
  MakeTable("a");
  for (const TOSCall call : {TOSCall::Write, TOSCall::Sync, TOSCall::Rename}) {
    SCOPED_TRACE(static_cast<int>(call));
    TFaultInjectingOSCalls faults;
    faults.Add({call, 1, EIO});
    {
      TOSCallsScope scope(faults);
      EXPECT_NE(ErrorCodeOf([&] { Open(); }), 0);
    }
    EXPECT_FALSE(fs::exists(FDir.File(FEngine.FLockFileName)));
  }
  TDataDirectory& dir = Open();
  EXPECT_FALSE(dir.ReadOnly());
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DirectoryTest, ALockFileMarkedReadOnlyIsUsedWithoutLocking) {
  MakeTable("a");
  test::WriteFileBytes(FDir.File(FEngine.FLockFileName), EncodeLockFileList(1, {"x", "a"}));
  fs::permissions(FDir.File(FEngine.FLockFileName),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TDataDirectory& dir = Open();
  EXPECT_TRUE(dir.ReadOnly());
  dir.OpenDataTable("a", "", false, false, false, false, false, true);
  TDataTableLocks& entry = *dir.Locks().DataTables().at(
      static_cast<size_t>(dir.Locks().FindDataTable("a")));
  EXPECT_TRUE(entry.WriteLock(true));
  EXPECT_EQ(test::LockHeldOver(FDir.File(FEngine.FLockFileName), 0, INT64_MAX - 1),
            TLockRange{});
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
