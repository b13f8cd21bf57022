#include "engine/core/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/directory.h"
#include "engine/core/lock_file_data.h"
#include "engine/core/lock_file_list.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;

// An engine whose refused locks fail at once; a read slot that happens to
// be drawn twice is drawn again a few times.
struct TTestEngine : TDataEngine {
  explicit TTestEngine(bool largeFiles = false) {
    FLargeFileSupport = largeFiles;
    Initialize("cairn.lck");
    FWriteLockRetries = FTransLockRetries = 0;
    FReadLockRetries = 3;
    FReadLockWaitTime = 1;
  }
};

// What a request raises when the Nth lock call it makes fails with error:
// the code and the name the error gives.
struct TRaised {
  uint16_t Code = 0;
  std::string Name;
};
TRaised RaisedUnderLockFault(int nth, int error, const std::function<void()>& request) {
  TFaultInjectingOSCalls faults;
  faults.Add({TOSCall::Lock, nth, error});
  TOSCallsScope scope(faults);
  try {
    request();
  } catch (const ECairnEngineError& e) {
    return {e.ErrorCode(), e.Items().TableName};
  }
  return {};
}

// One session on a database directory.
struct TWorld {
  TWorld(TDataEngine& engine, const std::string& path) : Engine(engine) {
    Session = std::make_unique<TDataSession>(Engine, "s");
    Session->FLockRetries = 0;
    Directory = &Session->OpenDataDirectory("db", path, false, false);
  }
  TDataTableLocks& Table(const std::string& name) {
    return Directory->Locks().AddDataTable(name);
  }

  TDataEngine& Engine;
  std::unique_ptr<TDataSession> Session;
  TDataDirectory* Directory = nullptr;
};

// The lock kinds of the exclusion table, on table "t1" unless noted.
enum TKind { kRead, kWrite, kTrans, kDirTrans, kDirTransWrite, kWriteOther, kKinds };
const char* const kKindNames[] = {"read", "write", "trans", "dir trans", "dir trans write",
                                  "write t2"};

bool Take(TWorld& w, int kind) {
  try {
    switch (kind) {
      case kRead: return w.Table("t1").ReadLock();
      case kWrite: w.Table("t1").WriteLock(true); return true;
      case kTrans: return w.Table("t1").TransLock();
      case kDirTrans: w.Directory->Locks().TransLockDataDirectory(); return true;
      case kDirTransWrite: w.Directory->Locks().TransWriteLockDataDirectory(); return true;
      case kWriteOther: w.Table("t2").WriteLock(true); return true;
    }
  } catch (const ECairnEngineError&) {
  }
  return false;
}

void Release(TWorld& w, int kind) {
  switch (kind) {
    case kRead: w.Table("t1").ReadUnlock(); break;
    case kWrite: w.Table("t1").WriteUnlock(true); break;
    case kTrans: w.Table("t1").TransUnlock(); break;
    case kDirTrans: w.Directory->Locks().TransUnlockDataDirectory(); break;
    case kDirTransWrite: w.Directory->Locks().TransWriteUnlockDataDirectory(); break;
    case kWriteOther: w.Table("t2").WriteUnlock(true); break;
  }
}

// kAllowed[holder][requester]: may the requester take its lock while another
// user holds the holder's?
constexpr bool kAllowed[kKinds][kKinds] = {
    //  read   write  trans  dirT   dirTW  writeT2
    {true, false, true, true, false, true},     // read
    {false, false, false, false, false, true},  // write (with its transaction byte)
    {true, false, false, false, true, true},    // trans
    {true, false, false, false, true, false},   // dir trans
    {false, false, true, true, false, false},   // dir trans write
    {true, true, true, false, false, false},    // write t2
};

// Runs the exclusion table with the holder's locks taken and given back by
// hold(kind, true/false).
void CheckExclusionTable(TWorld& requester, const std::function<void(int, bool)>& hold) {
  requester.Table("t1");
  requester.Table("t2");
  for (int holder = 0; holder < kKinds; ++holder) {
    hold(holder, true);
    for (int asked = 0; asked < kKinds; ++asked) {
      const bool got = Take(requester, asked);
      EXPECT_EQ(got, kAllowed[holder][asked])
          << kKindNames[asked] << " while another holds " << kKindNames[holder];
      if (got) Release(requester, asked);
    }
    hold(holder, false);
  }
}

void MakeTables(const test::TTempDir& dir) {
  test::WriteFileBytes(dir.File("t1.dat"), "");
  test::WriteFileBytes(dir.File("t2.dat"), "");
}

TEST(LockFile, LocksExcludeEachOtherAcrossProcessesAsTheTableSays) {
  test::TTempDir dir;
  MakeTables(dir);
  std::unique_ptr<TTestEngine> childEngine;
  std::unique_ptr<TWorld> child;
  std::vector<std::function<int()>> commands;
  for (int kind = 0; kind < kKinds; ++kind) {
    commands.push_back([&, kind] {
      if (!child) {
        childEngine = std::make_unique<TTestEngine>();
        child = std::make_unique<TWorld>(*childEngine, dir.Path());
      }
      return Take(*child, kind) ? 1 : 0;
    });
    commands.push_back([&, kind] {
      Release(*child, kind);
      return 1;
    });
  }
  test::TLockPeer peer(std::move(commands));
  TTestEngine engine;
  TWorld parent(engine, dir.Path());
  CheckExclusionTable(parent, [&](int kind, bool take) {
    ASSERT_EQ(peer.Run(2 * kind + (take ? 0 : 1)), 1) << kKindNames[kind];
  });
}

TEST(LockFile, TwoSessionsInOneProcessExcludeEachOtherAsTwoProcessesDo) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld holder(engine, dir.Path());
  TWorld requester(engine, dir.Path());
  CheckExclusionTable(requester, [&](int kind, bool take) {
    if (take)
      ASSERT_TRUE(Take(holder, kind)) << kKindNames[kind];
    else
      Release(holder, kind);
  });
}

TEST(LockFile, ReadersTakeRandomSlotsInsideTheWriteRange) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld a(engine, dir.Path()), b(engine, dir.Path());
  TDataTableLocks& ta = a.Table("t1");
  TDataTableLocks& tb = b.Table("t1");
  EXPECT_TRUE(ta.ReadLock());
  EXPECT_FALSE(ta.ReadLock());  // held already
  EXPECT_TRUE(tb.ReadLock());
  EXPECT_NE(ta.ReadLockSlot(), tb.ReadLockSlot());
  const TLockRange write = TableWriteLock(a.Engine.LockLayout(), 1);
  for (const uint16_t slot : {ta.ReadLockSlot(), tb.ReadLockSlot()}) {
    const TLockRange r = TableReadSlotLock(a.Engine.LockLayout(), 1, slot);
    EXPECT_GE(r.Offset, write.Offset);
    EXPECT_LT(r.Offset, write.Offset + write.Length);
  }
  // A writer waits until both slots are given back.
  ta.ReadUnlock();
  EXPECT_EQ(ErrorCodeOf([&] { ta.WriteLock(false); }), CAIRN_WRITELOCK);
  tb.ReadUnlock();
  EXPECT_EQ(ErrorCodeOf([&] { ta.WriteLock(false); }), 0);
  EXPECT_TRUE(ta.Holds(lsWriteLocked));
  EXPECT_FALSE(ta.ReadLock());  // the write lock covers reading
  ta.WriteUnlock(false);
}

TEST(LockFile, RefusedWriteRangeGivesBackTheTransactionByteItTook) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld a(engine, dir.Path()), b(engine, dir.Path());
  ASSERT_TRUE(a.Table("t1").ReadLock());
  TDataTableLocks& tb = b.Table("t1");
  EXPECT_EQ(ErrorCodeOf([&] { tb.WriteLock(true); }), CAIRN_WRITELOCK);
  EXPECT_FALSE(tb.HoldsAny());
  const std::string lockFile = dir.File("cairn.lck");
  EXPECT_EQ(test::LockHeldOver(lockFile, TableTransLock(a.Engine.LockLayout(), 1)), TLockRange{});
  a.Table("t1").ReadUnlock();
  EXPECT_TRUE(tb.WriteLock(true));  // took the transaction byte
  EXPECT_FALSE(tb.TransLock());     // already held
  tb.WriteUnlock(false);
  EXPECT_TRUE(tb.Holds(lsTransLocked));
  tb.TransUnlock();
  EXPECT_FALSE(tb.HoldsAny());
}

TEST(LockFile, BytesFollowTheLayoutForTablesAddedInAKnownOrder) {
  test::TTempDir dir;
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  const std::string lockFile = dir.File("cairn.lck");
  EXPECT_EQ(test::ReadFileBytes(lockFile), std::string("\x01\0\0\0\x04\0\0\0", 8));
  w.Table("alpha");
  w.Table("Beta");
  w.Table("c");
  EXPECT_EQ(w.Table("BETA").TableID(), 2);  // names are matched case-insensitively
  EXPECT_EQ(test::ReadFileBytes(lockFile),
            std::string("\x04\0\0\0"
                        "\x11\0\0\0"
                        "\x05" "alpha"
                        "\x04" "Beta"
                        "\x01" "c",
                        21));
  // Another user of the directory sees the same identifiers.
  TWorld other(engine, dir.Path());
  EXPECT_EQ(other.Directory->Locks().FindDataTable("c"), 2);
  EXPECT_EQ(other.Table("alpha").TableID(), 1);
  EXPECT_EQ(other.Table("d").TableID(), 4);
  EXPECT_EQ(w.Table("d").TableID(), 4);
  EXPECT_EQ(w.Directory->Locks().UpdateCount(), 5);
}

TEST(LockFile, ANewLockFileListsTheTablesAlreadyThere) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  std::vector<std::string> names;
  const std::string image = test::ReadFileBytes(dir.File("cairn.lck"));
  EXPECT_EQ(DecodeUpdateCount(image), 1);
  ASSERT_TRUE(DecodeLockFileEntries(std::string_view(image).substr(8), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(w.Table("t3").TableID(), 3);
  EXPECT_EQ(DecodeUpdateCount(test::ReadFileBytes(dir.File("cairn.lck"))), 2);
}

TEST(LockFile, ACorruptLockFileGivesAClearError) {
  std::string full;
  for (int i = 0; i < 4097; ++i) full += std::string("\x01") + "t";
  const struct {
    const char* What;
    std::string Image;
  } cases[] = {
      {"empty", ""},
      {"all zero", std::string(8, '\0')},
      {"truncated header", std::string("\x01\0\0\0\x04", 5)},
      {"wild list size", std::string("\x01\0\0\0\xFF\xFF\xFF\x7F", 8)},
      {"negative list size", std::string("\x01\0\0\0\xF0\xFF\xFF\xFF", 8)},
      {"list past the end of the file", std::string("\x01\0\0\0\x09\0\0\0\x01" "a", 10)},
      {"entry past the end of the list", std::string("\x01\0\0\0\x06\0\0\0\x05" "a", 10)},
      {"4,097 entries", std::string("\x01\0\0\0", 4) + [&] {
         std::string size(4, '\0');
         const uint32_t n = static_cast<uint32_t>(4 + full.size());
         for (int b = 0; b < 4; ++b) size[static_cast<size_t>(b)] = static_cast<char>(n >> (8 * b));
         return size;
       }() + full},
  };
  for (const auto& c : cases) {
    test::TTempDir dir;
    test::WriteFileBytes(dir.File("cairn.lck"), c.Image);
    TDataEngine engine;
    TDataSession session(engine, "s");
    const ECairnEngineError e =
        test::ErrorRaisedBy([&] { session.OpenDataDirectory("db", dir.Path(), false, false); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_HEADERCORRUPT) << c.What;
    EXPECT_NE(std::string(e.what()).find("cairn.lck"), std::string::npos) << e.what();
    EXPECT_FALSE(session.HasOpenDirectories());
  }
}

// The update count is whatever the file holds, 0 included: the first read
// always takes the list, so no identifier is handed out twice.
TEST(LockFile, TheFirstReadTakesTheListWhateverItsUpdateCount) {
  test::TTempDir dir;
  test::WriteFileBytes(dir.File("cairn.lck"), EncodeLockFileList(0, {"a", "b"}));
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  EXPECT_EQ(w.Directory->Locks().FindDataTable("b"), 1);
  EXPECT_EQ(w.Table("c").TableID(), 3);
  EXPECT_EQ(w.Table("a").TableID(), 1);
}

// The disk fills up while a new table is added: the error is 9218, the file
// still holds the old list for every user, and the table is not known under
// an identifier that the file does not give it.
TEST(LockFile, AFailedListWriteKeepsTheOldListAndAddsNothing) {
  test::TTempDir dir;
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  w.Table("a");
  const std::string lockFile = dir.File("cairn.lck");
  const std::string before = test::ReadFileBytes(lockFile);
  {
    TFaultInjectingOSCalls calls;
    // The first transfer gets 8 bytes out, the next finds the disk full.
    calls.Add({TOSCall::Write, 1, 0, 8, 1});
    calls.Add({TOSCall::Write, 2, ENOSPC, -1, 0});
    TOSCallsScope scope(calls);
    EXPECT_EQ(ErrorCodeOf([&] { w.Table("b"); }), CAIRN_WRITEERR);
  }
  const std::string after = test::ReadFileBytes(lockFile);
  EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
  std::vector<std::string> names;
  ASSERT_TRUE(DecodeLockFileEntries(
      std::string_view(after).substr(8, static_cast<size_t>(DecodeListSize(after)) - 4), names));
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_EQ(w.Directory->Locks().FindDataTable("b"), -1);

  TWorld other(engine, dir.Path());
  EXPECT_EQ(other.Table("c").TableID(), 2);
  EXPECT_EQ(w.Table("b").TableID(), 3);
  EXPECT_EQ(w.Table("c").TableID(), 2);
}

// Only a refusal is asked again. Any other failure of the lock call is its
// mapped engine error at once, naming the lock file, and leaves nothing
// held; each fault hits one call only, so a retry would have been granted.
TEST(LockFile, OnlyARefusedLockIsAskedAgain) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  engine.FReadLockRetries = engine.FWriteLockRetries = engine.FTransLockRetries = 5;
  TWorld w(engine, dir.Path());
  TWorld other(engine, dir.Path());
  TDataTableLocks& t1 = w.Table("t1");
  TDataDirectoryLocks& locks = w.Directory->Locks();
  struct {
    const char* Request;
    int Nth;
    int Error;
    uint16_t Code;
    std::function<void()> Take;
  } cases[] = {
      {"read", 1, ENOLCK, CAIRN_OSUNKNOWN, [&] { t1.ReadLock(); }},
      {"write: transaction byte", 1, EBADF, CAIRN_OSEBADF, [&] { t1.WriteLock(true); }},
      {"write: range", 2, ENOLCK, CAIRN_OSUNKNOWN, [&] { t1.WriteLock(true); }},
      {"transaction", 1, ENOMEM, CAIRN_OSENOMEM, [&] { t1.TransLock(); }},
      {"directory transaction", 1, ENOLCK, CAIRN_OSUNKNOWN,
       [&] { locks.TransLockDataDirectory(); }},
      {"directory transaction write", 1, ENOLCK, CAIRN_OSUNKNOWN,
       [&] { locks.TransWriteLockDataDirectory(); }},
      {"new table", 1, ENOLCK, CAIRN_OSUNKNOWN, [&] { w.Table("t3"); }},
  };
  for (const auto& c : cases) {
    const TRaised raised = RaisedUnderLockFault(c.Nth, c.Error, c.Take);
    EXPECT_EQ(raised.Code, c.Code) << c.Request;
    EXPECT_EQ(raised.Name, dir.File("cairn.lck")) << c.Request;
    EXPECT_FALSE(t1.HoldsAny()) << c.Request;
    EXPECT_TRUE(Take(other, kWrite)) << c.Request << ": a lock stayed taken";
    Release(other, kWrite);
  }
  EXPECT_EQ(locks.FindDataTable("t3"), -1);
  for (const int refusal : {EAGAIN, EACCES}) {
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Lock, 1, refusal, -1, 2});
    TOSCallsScope scope(faults);
    EXPECT_TRUE(t1.TransLock()) << refusal;
    EXPECT_EQ(faults.Count(TOSCall::Lock), 3) << refusal;
    t1.TransUnlock();
  }
}

TEST(LockFile, TheDatabaseIsFullAt4096Tables) {
  test::TTempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= kMaxLockFileTables; ++i) names.push_back("t" + std::to_string(i));
  test::WriteFileBytes(dir.File("cairn.lck"), EncodeLockFileList(7, names));
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  EXPECT_EQ(w.Table("t4096").TableID(), 4096);
  EXPECT_EQ(ErrorCodeOf([&] { w.Table("one more"); }), CAIRN_DATABASEFULL);
}

// Data file locks -------------------------------------------------------------

class TClient : public TTableLockClient {
 public:
  bool PerformChangeDetection() override {
    ++FDetections;
    if (FFailDetection) RaiseTableError(CAIRN_READERR, "t1");
    return FChanged;
  }
  bool InTransaction() const override { return FInTransaction; }
  int FDetections = 0;
  bool FChanged = false;
  bool FFailDetection = false;
  bool FInTransaction = false;
};

// One user's open table "t1": its data file and its locks.
struct TTableUser {
  TTableUser(TWorld& world, const std::string& dataFile)
      : File(world.Engine), Locks(Client, File, *world.Session, "t1") {
    File.FFileName = dataFile;
    File.OpenFile();
    Locks.SetDataTableLocks(&world.Table("t1"));
  }
  TClient Client;
  TEngineFile File;
  TDataFileLocks Locks;
};

// Two sessions of one process on table "t1".
class DataFileLocksTest : public ::testing::Test {
 protected:
  struct TTablesDir : test::TTempDir {
    TTablesDir() { MakeTables(*this); }
  };
  TTablesDir dir;
  TTestEngine engine;
  TWorld w{engine, dir.Path()}, other{engine, dir.Path()};
  TTableUser user{w, dir.File("t1.dat")};
  TTableUser second{other, dir.File("t1.dat")};
};

TEST(DataFileLocks, PositionsAsAnotherProcessSeesThem) {
  for (const bool large : {false, true}) {
    test::TTempDir dir;
    MakeTables(dir);
    std::unique_ptr<TTestEngine> engine;
    std::unique_ptr<TWorld> world;
    std::unique_ptr<TTableUser> user;
    test::TLockPeer peer({
        [&] {
          engine = std::make_unique<TTestEngine>(large);
          world = std::make_unique<TWorld>(*engine, dir.Path());
          user = std::make_unique<TTableUser>(*world, dir.File("t1.dat"));
          return user->Locks.LockRecord(1) ? 2 : 1;
        },
        [&] {
          user->Locks.UnlockRecord(1);
          return user->Locks.LockTable() ? 2 : 1;
        },
        [&] {
          user->Locks.UnlockTable();
          return user->Locks.LockSemaphore(7) ? 1 : 0;
        },
    });
    const std::string dataFile = dir.File("t1.dat");
    const int64_t d = large ? 9223372036854775807LL : 4294967295LL;
    const int64_t m = large ? 1000000000 : 200000000;

    ASSERT_EQ(peer.Run(0), 1);
    EXPECT_EQ(test::LockHeldOver(dataFile, 0, d), (TLockRange{d - 1, 1})) << large;
    EXPECT_EQ(d - 1, large ? 9223372036854775806LL : 4294967294LL);

    ASSERT_EQ(peer.Run(1), 1);
    EXPECT_EQ(test::LockHeldOver(dataFile, 0, d), (TLockRange{d - m, m})) << large;
    EXPECT_EQ(test::LockHeldOver(dataFile, d - m - 1, 1), TLockRange{});

    ASSERT_EQ(peer.Run(2), 1);
    EXPECT_EQ(test::LockHeldOver(dataFile, 0, d), (TLockRange{d - m - 7, 1})) << large;
  }
}

// The record, table and semaphore locks retry refusals only, as the lock
// file does.
TEST_F(DataFileLocksTest, OnlyARefusedLockIsAskedAgain) {
  w.Session->FLockRetries = 5;
  w.Session->FLockWait = 1;
  w.Session->FStrictChangeDetection = true;  // no read lock before a record lock
  struct {
    const char* Request;
    std::function<void()> Take;
  } cases[] = {
      {"record", [&] { user.Locks.LockRecord(5); }},
      {"table", [&] { user.Locks.LockTable(); }},
      {"semaphore", [&] { user.Locks.LockSemaphore(7); }},
  };
  for (const auto& c : cases) {
    const TRaised raised = RaisedUnderLockFault(1, ENOLCK, c.Take);
    EXPECT_EQ(raised.Code, CAIRN_OSUNKNOWN) << c.Request;
    EXPECT_EQ(raised.Name, dir.File("t1.dat")) << c.Request;
  }
  EXPECT_FALSE(user.Locks.RecordIsLocked(5));
  EXPECT_FALSE(user.Locks.TableIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockTable(); }), 0) << "nothing stayed locked";
  second.Locks.UnlockTable();
  EXPECT_TRUE(second.Locks.LockSemaphore(7));
  EXPECT_TRUE(second.Locks.UnlockSemaphore(7));

  TFaultInjectingOSCalls faults;
  faults.Add({TOSCall::Lock, 1, EAGAIN, -1, 2});
  TOSCallsScope scope(faults);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), 0);
  EXPECT_EQ(faults.Count(TOSCall::Lock), 3);
  user.Locks.UnlockTable();
}

TEST_F(DataFileLocksTest, SemaphoresAnswerAtOnce) {
  w.Session->FLockRetries = 15;  // the defaults: a wait would show
  w.Session->FLockWait = 100;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(user.Locks.LockSemaphore(7));
  EXPECT_FALSE(user.Locks.LockSemaphore(7));
  EXPECT_FALSE(user.Locks.LockSemaphore(0));
  EXPECT_FALSE(user.Locks.LockSemaphore(1025));
  EXPECT_FALSE(second.Locks.LockSemaphore(7));  // another session of this process
  EXPECT_TRUE(second.Locks.LockSemaphore(1024));
  EXPECT_FALSE(second.Locks.UnlockSemaphore(7));  // not its own
  EXPECT_TRUE(user.Locks.UnlockSemaphore(7));
  EXPECT_FALSE(user.Locks.UnlockSemaphore(7));
  EXPECT_FALSE(user.Locks.UnlockSemaphore(1025));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(second.Locks.LockSemaphore(7));
  second.Locks.UnlockAllSemaphores();
  EXPECT_TRUE(user.Locks.LockSemaphore(7));
  EXPECT_TRUE(user.Locks.LockSemaphore(1024));
}

TEST_F(DataFileLocksTest, RecordLocksRefuseBadNumbersAndSecondLocks) {
  const int32_t range = static_cast<int32_t>(w.Engine.LockLayout().FRecordLockRange);
  for (const int32_t bad : {0, -1, range + 1})
    EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(bad); }), CAIRN_RECLOCKFAILED) << bad;
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(range); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(5); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(5); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(5); }), CAIRN_RECLOCKFAILED);
  EXPECT_TRUE(user.Locks.RecordIsLocked(5));
  EXPECT_FALSE(second.Locks.RecordIsLocked(5));
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), CAIRN_LOCKED);  // holds records
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.UnlockRecord(5); }), CAIRN_UNLOCKFAILED);
  user.Locks.UnlockAll(false);
  EXPECT_FALSE(user.Locks.RecordIsLocked(5));
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(5); }), 0);
  second.Locks.UnlockRecord(5);
  // A non-strict session takes the read lock for a record lock (the caller's
  // operation gives it back at its end) and returns its detection result.
  EXPECT_TRUE(w.Table("t1").Holds(lsReadLocked));
  user.Locks.ReadUnlockTable();
  user.Client.FChanged = true;
  EXPECT_TRUE(user.Locks.LockRecord(9));
  EXPECT_TRUE(w.Table("t1").Holds(lsReadLocked));
  user.Locks.ReadUnlockTable();
  user.Locks.UnlockRecord(9);
}

TEST_F(DataFileLocksTest, RecordsReleasedInATransactionStayLockedUntilItEnds) {
  user.Client.FInTransaction = true;
  user.Locks.LockRecord(3);
  user.Locks.UnlockRecord(3);
  EXPECT_TRUE(user.Locks.RecordIsLocked(3));
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(3); }), CAIRN_RECLOCKFAILED);
  user.Locks.LockRecord(3);  // locked again inside the transaction: no new byte lock
  user.Locks.UnlockRecord(3);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), CAIRN_LOCKED);  // still holds record 3
  user.Client.FInTransaction = false;
  user.Locks.UnlockAll(true);
  EXPECT_FALSE(user.Locks.RecordIsLocked(3));
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(3); }), 0);
  second.Locks.UnlockRecord(3);
  second.Locks.ReadUnlockTable();

  // The table lock, too, is kept until the transaction ends.
  user.Client.FInTransaction = true;
  user.Locks.LockTable();
  user.Locks.UnlockTable();
  EXPECT_FALSE(user.Locks.TableIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), 0);  // takes back the kept lock
  user.Locks.UnlockTable();
  user.Client.FInTransaction = false;
  user.Locks.UnlockAll(true);
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockTable(); }), 0);
  second.Locks.UnlockTable();
}

// A read, write or table lock whose change detection fails (the header
// cannot be read) is not held: it goes back, so nobody stays locked out.
TEST_F(DataFileLocksTest, ALockWhoseDetectionFailsIsGivenBack) {
  user.Client.FFailDetection = true;
  TDataTableLocks& theirs = other.Table("t1");
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.ReadLockTable(); }), CAIRN_READERR);
  EXPECT_FALSE(w.Table("t1").HoldsAny());
  EXPECT_TRUE(theirs.WriteLock(true));
  theirs.WriteUnlock(true);
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.WriteLockTable(); }), CAIRN_READERR);
  EXPECT_FALSE(w.Table("t1").HoldsAny());
  EXPECT_TRUE(theirs.ReadLock());
  theirs.ReadUnlock();
  EXPECT_TRUE(theirs.TransLock());
  theirs.TransUnlock();
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), CAIRN_READERR);
  EXPECT_FALSE(user.Locks.TableIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockTable(); }), 0);
  second.Locks.UnlockTable();
  user.Client.FFailDetection = false;
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockTable(); }), 0);
  user.Locks.UnlockTable();
}

// A record lock that is refused gives back the read slot it took for the
// attempt, so the table's writers are not kept out by a failed request; a
// slot its caller held before stays held.
TEST_F(DataFileLocksTest, ARefusedRecordLockGivesBackTheReadSlotItTook) {
  const TLockRange writeRange = TableWriteLock(engine.LockLayout(), 1);
  const std::string lockFile = dir.File("cairn.lck");
  ASSERT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(1); }), 0);
  user.Locks.ReadUnlockTable();
  for (const uint16_t retries : {0, 2}) {
    other.Session->FLockRetries = retries;
    other.Session->FLockWait = 1;
    EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(1); }), CAIRN_RECLOCKFAILED) << retries;
    EXPECT_FALSE(other.Table("t1").HoldsAny()) << retries;
    EXPECT_EQ(test::LockHeldOver(lockFile, writeRange), TLockRange{}) << retries;
    EXPECT_EQ(ErrorCodeOf([&] { user.Locks.WriteLockTable(); }), 0) << retries;
    user.Locks.WriteUnlockTable();
  }
  second.Locks.ReadLockTable();
  EXPECT_EQ(ErrorCodeOf([&] { second.Locks.LockRecord(1); }), CAIRN_RECLOCKFAILED);
  EXPECT_TRUE(other.Table("t1").Holds(lsReadLocked)) << "the caller's own slot";
  second.Locks.ReadUnlockTable();
  user.Locks.UnlockRecord(1);
}

// The same between processes: the child holds record 1; after the parent's
// refused request neither the parent's slot nor anything else of it is left
// in the lock file, and the child takes the table's write lock at once.
TEST(DataFileLocks, ARefusedRecordLockLeavesNothingForAnotherProcess) {
  test::TTempDir dir;
  MakeTables(dir);
  std::unique_ptr<TTestEngine> childEngine;
  std::unique_ptr<TWorld> childWorld;
  std::unique_ptr<TTableUser> holder;
  test::TLockPeer peer({
      [&] {
        childEngine = std::make_unique<TTestEngine>();
        childWorld = std::make_unique<TWorld>(*childEngine, dir.Path());
        holder = std::make_unique<TTableUser>(*childWorld, dir.File("t1.dat"));
        holder->Locks.LockRecord(1);
        holder->Locks.ReadUnlockTable();
        return 1;
      },
      [&] {
        holder->Locks.WriteLockTable();
        holder->Locks.WriteUnlockTable();
        return 1;
      },
  });
  ASSERT_EQ(peer.Run(0), 1);
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  w.Session->FLockRetries = 1;
  w.Session->FLockWait = 1;
  TTableUser user(w, dir.File("t1.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { user.Locks.LockRecord(1); }), CAIRN_RECLOCKFAILED);
  EXPECT_FALSE(w.Table("t1").HoldsAny());
  EXPECT_EQ(test::LockHeldOver(dir.File("cairn.lck"), TableWriteLock(engine.LockLayout(), 1)),
            TLockRange{});
  EXPECT_EQ(peer.Run(1), 1) << "the writer was kept out";
}

// A reader of table "t1" in a child process, as another user.
struct TReader {
  std::unique_ptr<TTestEngine> Engine;
  std::unique_ptr<TWorld> World;
  std::unique_ptr<TTableUser> User;
};

// The code a request of the reader raised (negated), or 1 when it raised
// none; -1 when a lock-file slot stayed held after it.
int ReaderAnswer(TReader& reader, const std::function<void(TDataFileLocks&)>& request) {
  const uint16_t raised = ErrorCodeOf([&] { request(reader.User->Locks); });
  if (reader.World->Table("t1").HoldsAny()) return -1;
  return raised == 0 ? 1 : -static_cast<int>(raised);
}

// Two processes of a user who may only read the data file (another user's
// table, mode 0644). Their descriptors cannot hold locks that exclude each
// other, so record, table and semaphore locks are refused with 11013
// instead of being granted to both as shared ones, and nothing stays held.
TEST(DataFileLocks, AReadOnlyDescriptorIsRefusedLocksThatMustExcludeOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the readers as another user";
  constexpr uid_t kNobody = 65534;
  test::TTempDir dir;
  MakeTables(dir);
  const std::string path = dir.Path();
  const std::string dataFile = dir.File("t1.dat");
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dataFile.c_str(), 0644), 0);
  // The first command answers 1 when the reader could open the data file,
  // for reading only, as that user.
  const auto commands = [&](TReader* reader) {
    return std::vector<std::function<int()>>{
        [reader, path, dataFile] {
          if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 0;
          reader->Engine = std::make_unique<TTestEngine>();
          reader->World = std::make_unique<TWorld>(*reader->Engine, path);
          reader->User = std::make_unique<TTableUser>(*reader->World, dataFile);
          return reader->User->File.FReadOnly ? 1 : 0;
        },
        [reader] { return ReaderAnswer(*reader, [](auto& l) { l.LockSemaphore(1); }); },
        [reader] { return ReaderAnswer(*reader, [](auto& l) { l.LockRecord(1); }); },
        [reader] { return ReaderAnswer(*reader, [](auto& l) { l.LockTable(); }); },
    };
  };
  TReader first, second;
  test::TLockPeer a(commands(&first)), b(commands(&second));
  if (a.Run(0) != 1 || b.Run(0) != 1)
    GTEST_SKIP() << "cannot read " << dataFile << " as uid " << kNobody;
  for (int command = 1; command <= 3; ++command) {
    EXPECT_EQ(a.Run(command), -CAIRN_OSEACCES) << command;
    EXPECT_EQ(b.Run(command), -CAIRN_OSEACCES) << command;
  }
  EXPECT_EQ(test::LockHeldOver(dataFile, 0, INT64_MAX), TLockRange{});
}

TEST(DataFileLocks, TheTableLockHolderStillWriteLocksForEachChange) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld w(engine, dir.Path()), other(engine, dir.Path());
  TTableUser writer(w, dir.File("t1.dat"));
  writer.Locks.LockTable();
  EXPECT_FALSE(writer.Locks.LockRecord(4));  // covered by the table lock
  writer.Locks.WriteLockTable();
  // A reader of another session must wait while the change is written.
  EXPECT_EQ(ErrorCodeOf([&] { other.Table("t1").ReadLock(); }), CAIRN_READLOCK);
  writer.Locks.WriteUnlockTable();
  EXPECT_TRUE(other.Table("t1").ReadLock());
  other.Table("t1").ReadUnlock();
  writer.Locks.ReleaseAll();
  EXPECT_FALSE(writer.Locks.TableIsLocked());
}

TEST(DataFileLocks, AnExclusiveTableLocksNothing) {
  test::TTempDir dir;
  MakeTables(dir);
  TTestEngine engine;
  TWorld w(engine, dir.Path());
  TTableUser user(w, dir.File("t1.dat"));
  user.Locks.SetDataTableLocks(nullptr);
  EXPECT_FALSE(user.Locks.ReadLockTable());
  EXPECT_FALSE(user.Locks.WriteLockTable());
  EXPECT_FALSE(user.Locks.LockRecord(1));
  EXPECT_FALSE(user.Locks.RecordIsLocked(1));
  EXPECT_FALSE(user.Locks.LockTable());
  EXPECT_EQ(user.Client.FDetections, 0);
  EXPECT_TRUE(user.Locks.LockSemaphore(1));
}

}  // namespace
}  // namespace cairn
