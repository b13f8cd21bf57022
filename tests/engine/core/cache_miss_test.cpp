// A cache miss of a table that other sessions and processes share, end to
// end with the real lock file, table locks and buffered file: the miss takes
// the table read lock, whose change detection reads the header stamp, then
// reads the unit; the operation gives the lock back at its end. A hit makes
// no kernel call at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/core/directory.h"
#include "engine/core/lock_file_data.h"
#include "engine/core/lock_file_positions.h"
#include "engine/core/session.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/core/unit_file.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kUnits = 8;

// "read P+N", "lock P+N", "unlock P+N": a call at position P over N bytes.
std::string Note(const char* what, int64_t position, int64_t length) {
  return std::string(what) + " " + std::to_string(position) + "+" + std::to_string(length);
}

// Every kernel call of the file layer is counted; reads and byte-range lock
// calls are also noted in order.
class TCallLog : public TFaultInjectingOSCalls {
 public:
  ssize_t PRead(int fd, void* buffer, size_t count, off_t position) override {
    FNotes.push_back(Note("read", position, static_cast<int64_t>(count)));
    return TFaultInjectingOSCalls::PRead(fd, buffer, count, position);
  }
  int LockControl(int fd, int command, struct flock* lock) override {
    FNotes.push_back(Note(lock->l_type == F_UNLCK ? "unlock" : "lock", lock->l_start, lock->l_len));
    return TFaultInjectingOSCalls::LockControl(fd, command, lock);
  }

  int Total() const {
    int total = 0;
    for (int c = 0; c < static_cast<int>(TOSCall::Count_); ++c)
      total += Count(static_cast<TOSCall>(c));
    return total;
  }
  void Clear() {
    Reset();
    FNotes.clear();
  }
  const std::vector<std::string>& Notes() const { return FNotes; }

 private:
  std::vector<std::string> FNotes;
};

// Unit N of generation G: N in its first byte, G in the rest.
std::vector<uint8_t> UnitBytes(int32_t number, uint8_t generation) {
  std::vector<uint8_t> bytes(kBlock, generation);
  bytes[0] = static_cast<uint8_t>(number);
  return bytes;
}

// The table "t1" with kUnits units of generation 0 and stamp 0.
void MakeTableFile(const test::TTempDir& dir) {
  std::string bytes(kFileHeaderSize, '\0');
  bytes[THeaderImage::kNextEndingOffset] = static_cast<char>(kUnits + 1);
  for (int32_t n = 1; n <= kUnits; ++n) {
    const auto unit = UnitBytes(n, 0);
    bytes.append(unit.begin(), unit.end());
  }
  test::WriteFileBytes(dir.File("t1.dat"), bytes);
}

// Refused locks fail at once instead of retrying for minutes.
struct TFastFailEngine : TDataEngine {
  TFastFailEngine() {
    Initialize("cairn.lck");
    FReadLockRetries = FWriteLockRetries = FTransLockRetries = 0;
  }
};

// What the open table does for a cache miss, and no more: its data file, its
// locks, and the change detection that re-reads the header stamp and drops
// the cache when the stamp moved.
struct TSharedTable : TBufferedFileOwner, TTableLockClient {
  TSharedTable(TDataSession& session, TDataDirectory& directory, const std::string& path)
      : Session(session),
        File(*this, session.DataEngine(), kBlock),
        Locks(*this, File, session, "t1") {
    File.FFileName = path;
    File.OpenFile();
    File.ReadHeader();
    File.InitializeBuffers();
    Locks.SetDataTableLocks(&directory.Locks().AddDataTable("t1"));
  }

  bool CacheMissReadLock(TCursorContext* /*cursor*/) override {
    return !Session.FStrictChangeDetection && Locks.ReadLockTable();
  }
  bool PerformChangeDetection() override {
    if (!File.CheckForChanges()) return false;
    File.FreeBuffers();
    return true;
  }
  bool InTransaction() const override { return FInTransaction; }

  const TDataSession& Session;
  test::TPlainUnitFile File;
  TDataFileLocks Locks;
};

// One session with the table open in the directory.
struct TUser {
  TUser(TDataEngine& engine, const test::TTempDir& dir)
      : Session(engine, "s"),
        Directory(Session.OpenDataDirectory("db", dir.Path(), false, false)),
        Table(Session, Directory, dir.File("t1.dat")) {}
  TDataSession Session;
  TDataDirectory& Directory;
  TSharedTable Table;
};

// Units 1 and 2 become generation G, written under the table write lock as
// a changing operation does; the new stamp.
int32_t Rewrite(TSharedTable& table, uint8_t generation) {
  table.Locks.WriteLockTable();
  for (const int32_t n : {1, 2}) {
    TBuffer* b = table.File.GetBuffer(nullptr, 0, n);
    b->CopyBuffer(UnitBytes(n, generation).data());
    table.File.PutBuffer(b);
  }
  table.File.FlushBuffers();
  table.File.WriteHeader(true);
  table.Locks.WriteUnlockTable();
  return table.File.LastUpdateStamp();
}

// Gets unit N and checks it holds generation G; the buffer stays in use.
TBuffer* Get(test::TPlainUnitFile& file, int32_t number, uint8_t generation) {
  TBuffer* b = file.GetBuffer(nullptr, 0, number);
  if (!b) {
    ADD_FAILURE() << "unit " << number << ": no buffer";
    return nullptr;
  }
  EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Size()), UnitBytes(number, generation))
      << "unit " << number;
  return b;
}

void Touch(test::TPlainUnitFile& file, int32_t number, uint8_t generation) {
  file.PutBuffer(Get(file, number, generation));
}

TEST(CacheMiss, MissTakesLockStampAndUnitThenUnlocksAndAHitMakesNoCall) {
  test::TTempDir dir;
  MakeTableFile(dir);
  TFastFailEngine engine;
  TUser user(engine, dir);
  TSharedTable& table = user.Table;
  const TDataTableLocks& entry = *table.Locks.DataTableLocks();
  TCallLog calls;
  TOSCallsScope scope(calls);

  // One reading operation whose first miss takes the read lock: four calls.
  Touch(table.File, 3, 0);
  ASSERT_TRUE(entry.Holds(lsReadLocked));
  const TLockRange slot =
      TableReadSlotLock(engine.LockLayout(), entry.TableID(), entry.ReadLockSlot());
  table.Locks.ReadUnlockTable();
  EXPECT_EQ(calls.Notes(), (std::vector<std::string>{
                               Note("lock", slot.Offset, slot.Length),
                               Note("read", 0, kFileHeaderSize),
                               Note("read", table.File.UnitPosition(3), kBlock),
                               Note("unlock", slot.Offset, slot.Length),
                           }));
  EXPECT_EQ(calls.Total(), 4);
  EXPECT_EQ(table.File.CacheMisses(), 1);

  // The next operation is served from the cache: no call, no lock.
  calls.Clear();
  Touch(table.File, 3, 0);
  EXPECT_FALSE(entry.Holds(lsReadLocked));
  EXPECT_EQ(calls.Total(), 0);
  EXPECT_EQ(table.File.CacheHits(), 1);

  // A further miss while the operation holds the lock reads the unit only.
  Touch(table.File, 4, 0);
  calls.Clear();
  Touch(table.File, 5, 0);
  EXPECT_EQ(calls.Notes(),
            (std::vector<std::string>{Note("read", table.File.UnitPosition(5), kBlock)}));
  EXPECT_EQ(calls.Total(), 1);
  table.Locks.ReadUnlockTable();
  EXPECT_FALSE(entry.Holds(lsReadLocked));
}

// Between two misses another session of this process, or another process,
// rewrites units 1 and 2. Cached unit 1 still reads as before (nothing goes
// to the disk for a hit); the next miss finds the stamp moved, drops the
// cache and hands out nothing once; asked again it reads the new bytes, and
// so does unit 1 from then on. A buffer held across the detection keeps the
// contents its user saw.
TEST(CacheMiss, AChangeByAnotherSessionOrProcessIsSeenAtTheNextMiss) {
  for (const bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "another process" : "another session");
    test::TTempDir dir;
    MakeTableFile(dir);
    std::unique_ptr<TFastFailEngine> childEngine;
    std::unique_ptr<TUser> child;
    test::TLockPeer peer({[&] {
      childEngine = std::make_unique<TFastFailEngine>();
      child = std::make_unique<TUser>(*childEngine, dir);
      return Rewrite(child->Table, 7);
    }});
    TFastFailEngine engine;
    TUser user(engine, dir);
    TSharedTable& table = user.Table;
    TUser writer(engine, dir);

    Touch(table.File, 1, 0);
    table.Locks.ReadUnlockTable();
    const int32_t stamp = otherProcess ? peer.Run(0) : Rewrite(writer.Table, 7);
    ASSERT_EQ(stamp, 1);

    TCallLog calls;
    TOSCallsScope scope(calls);
    TBuffer* held = Get(table.File, 1, 0);
    EXPECT_EQ(calls.Total(), 0);

    EXPECT_THROW(table.File.GetBuffer(nullptr, 0, 2), TCachesDropped);
    EXPECT_EQ(table.File.CachedBuffers(), 0);
    EXPECT_EQ(table.File.LastUpdateStamp(), stamp);
    Touch(table.File, 2, 7);
    Touch(table.File, 1, 7);
    EXPECT_EQ(std::vector<uint8_t>(held->Data(), held->Data() + held->Size()), UnitBytes(1, 0));
    table.File.PutBuffer(held);
    const TDataTableLocks& entry = *table.Locks.DataTableLocks();
    const TLockRange slot =
        TableReadSlotLock(engine.LockLayout(), entry.TableID(), entry.ReadLockSlot());
    table.Locks.ReadUnlockTable();

    EXPECT_EQ(calls.Notes(), (std::vector<std::string>{
                                 Note("lock", slot.Offset, slot.Length),
                                 Note("read", 0, kFileHeaderSize),
                                 Note("read", table.File.UnitPosition(2), kBlock),
                                 Note("read", table.File.UnitPosition(1), kBlock),
                                 Note("unlock", slot.Offset, slot.Length),
                             }));
    EXPECT_EQ(calls.Total(), 5);
  }
}

}  // namespace
}  // namespace cairn
