#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "engine/core/lock_file_positions.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn {
namespace {

namespace fs = std::filesystem;
using namespace test;

class DataTableOpen : public TTableTest {
 protected:
  TTableDescription People() {
    TTableDescription d =
        Describe({{"Id", dtInteger}, {"Name", dtString, 20}, {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixName", {2}, false);
    d.Description = "people";
    return d;
  }
  // In a forked process: opens the table shared (and keeps it open); 1 when
  // its index had to be rebuilt.
  std::function<int()> OpenInOtherProcess(const std::string& table) {
    return [this, table] {
      static TDataEngine engine;
      engine.Initialize("cairn.lck");
      static TDataSession session(engine, "peer");
      TDataDirectory& d = session.OpenDataDirectory("db", FDir.Path(), false, false);
      return AsDataTable(d.OpenDataTable(table, "", false, false, false, false, false, true))
                     .MissingIndex()
                 ? 1
                 : 0;
    };
  }
  // Whether anyone holds a lock in the table's data file or in the lock file.
  bool AnyLockHeld(const std::string& table) {
    return LockHeldOver(FDir.File(table + ".dat"), 0, INT64_MAX - 1).Length != 0 ||
           LockHeldOver(FDir.File(FEngine.FLockFileName), 0, INT64_MAX - 1).Length != 0;
  }
};

TEST_F(DataTableOpen, OpenAndCloseSharedAndExclusive) {
  Make("people", People());
  TLockPeer peer({OpenInOtherProcess("people")});
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "people");
  EXPECT_TRUE(t.IsOpen());
  EXPECT_FALSE(t.Exclusive());
  EXPECT_FALSE(t.MissingIndex());
  EXPECT_EQ(t.UseCount(), 1);
  EXPECT_EQ(t.FieldCount(), 3);
  EXPECT_EQ(t.BlobFieldCount(), 1);
  EXPECT_EQ(t.IndexCount(), 1);
  EXPECT_EQ(t.FindIndex("IXNAME "), 1);
  EXPECT_EQ(t.FindIndex(""), 0);
  EXPECT_EQ(t.Description(), "people");
  ASSERT_NE(t.DataTableLocks(), nullptr);
  EXPECT_TRUE(IsOpenFile("people.dat"));
  EXPECT_TRUE(IsOpenFile("people.idx"));
  EXPECT_TRUE(IsOpenFile("people.blb"));
  // The read lock taken for the headers is given back.
  EXPECT_FALSE(AnyLockHeld("people"));
  EXPECT_EQ(&Open(dir, "people"), &t);
  EXPECT_EQ(t.UseCount(), 2);
  Close(dir, t);
  Close(dir, t);
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_FALSE(IsOpenFile("people.dat"));
  EXPECT_FALSE(IsOpenFile("people.blb"));

  TDataTable& x = Open(dir, "people", true);
  EXPECT_EQ(x.DataTableLocks(), nullptr);
  // Another process cannot open it now.
  EXPECT_EQ(peer.Run(0), -CAIRN_OSEACCES);
  Close(dir, x);
  EXPECT_EQ(peer.Run(0), 0);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableOpen, AFailedOpenLeavesNothingOpenOrLocked) {
  TTableDescription d = People();
  d.Encrypted = true;
  d.Password = "right";
  Make("people", d);
  FSession.DeleteAllPasswords();
  FSession.AddPassword("wrong");
  int asked = 0;
  FSession.SetPasswordCallback(&asked, [](void* data) {
    ++*static_cast<int*>(data);
    return false;
  });
  TDataDirectory& dir = Dir();
  EXPECT_EQ(ErrorCodeOf([&] { Open(dir, "people"); }), CAIRN_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_FALSE(IsOpenFile("people.dat"));
  EXPECT_FALSE(AnyLockHeld("people"));

  // A damaged index header: the error names the index file, and the
  // table stays closed.
  FSession.AddPassword("right");
  std::string index = ReadFileBytes(FDir.File("people.idx"));
  index[8] = static_cast<char>(index[8] ^ 0x5a);
  WriteFileBytes(FDir.File("people.idx"), index);
  {
    const ECairnEngineError e = ErrorRaisedBy([&] { Open(dir, "people"); });
    EXPECT_EQ(e.Items().TableName, "people.idx");
  }
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_FALSE(IsOpenFile("people.dat"));
  EXPECT_FALSE(IsOpenFile("people.idx"));
  EXPECT_FALSE(AnyLockHeld("people"));
  FSession.CloseDataDirectory(&dir);
}

// A shared table in a directory that keeps tables open: the last close
// gives back every record lock but keeps the files and the lock-file entry.
TEST_F(DataTableOpen, KeepTablesOpenKeepsFilesAndEntryAndReleasesRecordLocks) {
  Make("people", People());
  TDataDirectory& dir = Dir(true);
  TDataTable& t = Open(dir, "people");
  const TDataTableLocks* entry = t.DataTableLocks();
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(t.LockRecord(7));
  EXPECT_FALSE(t.LockRecord(9));
  const std::string data = FDir.File("people.dat");
  EXPECT_NE(LockHeldOver(data, RecordLock(FEngine.LockLayout(), 7)).Length, 0);
  Close(dir, t);
  ASSERT_EQ(dir.FindDataTable("people"), &t);
  EXPECT_TRUE(t.IsOpen());
  EXPECT_EQ(t.UseCount(), 0);
  EXPECT_EQ(t.DataTableLocks(), entry);
  EXPECT_GE(dir.Locks().FindDataTable("people"), 0);
  EXPECT_TRUE(IsOpenFile("people.dat"));
  EXPECT_TRUE(IsOpenFile("people.idx"));
  EXPECT_FALSE(t.RecordIsLocked(7));
  EXPECT_EQ(LockHeldOver(data, 0, INT64_MAX - 1), TLockRange{});
  FSession.CloseDataDirectory(&dir);
  EXPECT_FALSE(IsOpenFile("people.dat"));
}

// The session's passwords are tried in list order, then the callback.
TEST_F(DataTableOpen, PasswordsFromTheSessionListAndTheCallback) {
  TTableDescription d = People();
  d.Encrypted = true;
  d.Password = "sesame";
  Make("people", d);
  for (int position = 0; position < 3; ++position) {
    FSession.DeleteAllPasswords();
    for (int i = 0; i < 3; ++i)
      FSession.AddPassword(i == position ? "sesame" : "other" + std::to_string(i));
    FSession.SetPasswordCallback(nullptr, [](void*) -> bool {
      ADD_FAILURE() << "asked";
      return false;
    });
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "people");
    EXPECT_TRUE(t.Encrypted());
    EXPECT_EQ(t.GetPassword(), "sesame") << position;
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  // The callback adds the password at its second call.
  FSession.DeleteAllPasswords();
  struct TAsk {
    TDataSession* Session;
    int Calls = 0;
  } ask{&FSession};
  FSession.SetPasswordCallback(&ask, [](void* data) {
    auto* a = static_cast<TAsk*>(data);
    a->Session->AddPassword(++a->Calls == 2 ? "sesame" : "guess");
    return true;
  });
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "people");
  EXPECT_EQ(ask.Calls, 2);
  EXPECT_EQ(t.GetPassword(), "sesame");
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableOpen, AnUnencryptedTableNeverConsultsThePasswords) {
  Make("people", People());
  FSession.DeleteAllPasswords();
  FSession.SetPasswordCallback(nullptr, [](void*) -> bool {
    ADD_FAILURE() << "asked";
    return false;
  });
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "people");
  EXPECT_FALSE(t.Encrypted());
  EXPECT_EQ(t.GetPassword(), "");
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A missing index file is recreated only by the table's only user, marked
// for the rebuild; the rebuilt indexes hold the records again.
TEST_F(DataTableOpen, AMissingIndexIsRecreatedOnlyByTheOnlyUser) {
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, "people", People());
    for (int id = 1; id <= 3; ++id) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "Id", 10 * id);
      Insert(t, r);
    }
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  {
    // Another process has the table open when its index file goes.
    TLockPeer peer({OpenInOtherProcess("people")});
    ASSERT_EQ(peer.Run(0), 0);
    fs::remove(FDir.File("people.idx"));
    TDataDirectory& dir = Dir();
    {
      const ECairnEngineError e = ErrorRaisedBy([&] { Open(dir, "people"); });
      EXPECT_EQ(e.ErrorCode(), CAIRN_OSENOENT);
      EXPECT_EQ(e.Items().TableName, "people.idx");
    }
    EXPECT_FALSE(fs::exists(FDir.File("people.idx")));
    EXPECT_FALSE(dir.HasOpenTables());
    FSession.CloseDataDirectory(&dir);
  }
  {
    // Alone, a shared open recreates it and keeps others out until the
    // indexes are rebuilt.
    TLockPeer peer({OpenInOtherProcess("people")});
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "people");
    EXPECT_TRUE(t.MissingIndex());
    EXPECT_TRUE(fs::exists(FDir.File("people.idx")));
    EXPECT_EQ(peer.Run(0), -CAIRN_OSEACCES);
    // Nor another session of this process.
    TDataSession other(FEngine, "other");
    TDataDirectory& otherDir = other.OpenDataDirectory("db", FDir.Path(), false, false);
    EXPECT_EQ(ErrorCodeOf([&] { Open(otherDir, "people"); }), CAIRN_OSEACCES);
    t.RebuildIndexes();
    EXPECT_FALSE(t.MissingIndex());
    EXPECT_EQ(peer.Run(0), 0);
    TDataTable& shared = Open(otherDir, "people");
    EXPECT_EQ(shared.RecordCount(), 3);
    Close(otherDir, shared);
    other.CloseDataDirectory(&otherDir);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
  fs::remove(FDir.File("people.idx"));
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "people", true);
    EXPECT_TRUE(t.MissingIndex());
    EXPECT_EQ(t.IndexCount(), 0);
    EXPECT_TRUE(t.AutoPrimaryIndex());
    t.RebuildIndexes();
    TIndexPosition at;
    int count = 0;
    for (bool more = t.SeekFirst(0, at); more; more = t.Step(0, at, true)) ++count;
    EXPECT_EQ(count, 3);
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }
}

// The access mode this process has a file open with, through any of its
// descriptors: O_RDONLY, O_RDWR, or -1 when none is open on it.
int OpenAccessMode(const std::string& path) {
  int mode = -1;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != fs::path(path)) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string key; info >> key;) {
      if (key != "flags:") continue;
      std::string flags;
      info >> flags;
      const int access = std::stoi(flags, nullptr, 8) & O_ACCMODE;
      if (mode == -1 || access == O_RDWR) mode = access;
    }
  }
  return mode;
}

// Asked for, a table opens its files for reading only and still reads
// under its read lock; a missing index file is then never recreated, and
// the next open without the request writes again.
TEST_F(DataTableOpen, AReadOnlyOpenNeverWrites) {
  Make("people", People());
  TDataDirectory& dir = Dir();
  const auto openReadOnly = [&] {
    return &AsDataTable(
        dir.OpenDataTable("people", "", false, false, false, false, false, true, true));
  };
  TDataTable* t = openReadOnly();
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_FALSE(t->MarkedReadOnly());
  for (const char* file : {"people.dat", "people.idx", "people.blb"})
    EXPECT_EQ(OpenAccessMode(FDir.File(file)), O_RDONLY) << file;
  ASSERT_NE(t->DataTableLocks(), nullptr);
  t->ReadLockTable();
  EXPECT_TRUE(t->DataTableLocks()->Holds(lsReadLocked));
  t->ReadUnlockTable();
  Close(dir, *t);

  t = &Open(dir, "people");
  EXPECT_FALSE(t->ReadOnly());
  EXPECT_EQ(OpenAccessMode(FDir.File("people.dat")), O_RDWR);
  Close(dir, *t);

  fs::remove(FDir.File("people.idx"));
  const ECairnEngineError e = ErrorRaisedBy(openReadOnly);
  EXPECT_EQ(e.ErrorCode(), CAIRN_OSENOENT);
  EXPECT_EQ(e.Items().TableName, "people.idx");
  EXPECT_FALSE(fs::exists(FDir.File("people.idx")));
  EXPECT_FALSE(dir.HasOpenTables());
  FSession.CloseDataDirectory(&dir);
}

// A read error on an index file that exists never wipes it.
TEST_F(DataTableOpen, AnUnreadableIndexFileIsNeverRecreated) {
  Make("people", People());
  const std::string index = ReadFileBytes(FDir.File("people.idx"));
  WriteFileBytes(FDir.File("people.idx"), index.substr(0, 100));
  TDataDirectory& dir = Dir();
  for (const bool exclusive : {false, true}) {
    const ECairnEngineError e = ErrorRaisedBy([&] { Open(dir, "people", exclusive); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_READERR);
    EXPECT_EQ(e.Items().TableName, "people.idx");
  }
  EXPECT_EQ(ReadFileBytes(FDir.File("people.idx")), index.substr(0, 100));
  FSession.CloseDataDirectory(&dir);
}

// A look for the index file that fails is not taken for its absence: the
// open fails or goes on with the index file as it is, which is never made
// anew over the real one.
TEST_F(DataTableOpen, AFailingLookForTheIndexFileNeverRecreatesIt) {
  Make("people", People());
  const std::string index = ReadFileBytes(FDir.File("people.idx"));
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    TFaultInjectingOSCalls calls;
    calls.Add({TOSCall::Stat, nth, EIO});
    {
      TOSCallsScope scope(calls);
      TDataDirectory* dir = nullptr;
      ErrorCodeOf([&] {
        dir = &Dir();
        Close(*dir, Open(*dir, "people"));
      });
      if (dir != nullptr) FSession.CloseDataDirectory(dir);
    }
    EXPECT_EQ(ReadFileBytes(FDir.File("people.idx")), index);
    if (calls.Count(TOSCall::Stat) < nth) break;
  }
}

}  // namespace
}  // namespace cairn
