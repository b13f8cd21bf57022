#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/lock_file_positions.h"
#include "platform/os_calls.h"
#include "tests/engine/core/lock_peer.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {
namespace {

class CursorChange : public TCursorTest {
 protected:
  // Id (the primary index), Name (ixName, not unique), Memo, Count (an
  // auto-increment field).
  static TTableDescription Keyed() {
    TTableDescription d = Describe({{"Id", dtInteger},
                                    {"Name", dtString, 20},
                                    {"Memo", dtBlob, 0, stMemo},
                                    {"Count", dtInteger, 0, stAutoInc}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixName", {2}, false);
    d.BlobBlockSize = 128;
    return d;
  }
  static constexpr uint16_t kId = 1;
  static constexpr uint16_t kKeyedName = 2;
  static constexpr uint16_t kKeyedMemo = 3;
  static constexpr uint16_t kCount = 4;

  static TBytes KeyedRow(TDataCursor& c, int32_t id, const std::string& name) {
    TBytes r = Buffer(c);
    c.InitRecord(r.data());
    SetInt(c, r, kId, id);
    SetText(c, r, kKeyedName, name);
    return r;
  }
  static int32_t Field(TDataCursor& c, const TBytes& r, uint16_t field) {
    uint8_t bytes[4] = {};
    if (!c.GetField(field, r.data(), bytes)) return 0;
    return LoadLE<int32_t>(bytes);
  }
  std::string Files(const std::string& name) {
    return ReadFileBytes(FDir.File(name + ".dat")) + ReadFileBytes(FDir.File(name + ".idx")) +
           ReadFileBytes(FDir.File(name + ".blb"));
  }
  void MakeKeyed(const std::string& name, TTableDescription d = Keyed()) {
    TDataDirectory& dir = Dir();
    Close(dir, Create(dir, name, d));
  }
};

TEST_F(CursorChange, AppendModifyDeleteAndWhereTheCursorIsAfterEach) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  for (int32_t id : {20, 10, 30}) {
    TBytes r = KeyedRow(c, id, "n" + std::to_string(id));
    ASSERT_TRUE(c.AppendRecord(r.data()));
    // The new record is current, its number in the caller's buffer.
    EXPECT_EQ(GetRecordNo(r.data()), c.PhysicalRecordNumber());
    EXPECT_EQ(Field(c, Current(c), kId), id);
  }
  EXPECT_EQ(c.RecordCount(), 3);
  EXPECT_EQ(c.RecordNumber(), 3);  // 30, the last in key order
  // A modify that moves the record in the order keeps it current.
  ASSERT_TRUE(c.SetToRecordNumber(1));
  TBytes r = Current(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  SetInt(c, r, kId, 40);
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  EXPECT_EQ(Field(c, Current(c), kId), 40);
  EXPECT_EQ(c.RecordNumber(), 3);
  EXPECT_FALSE(c.RecordIsLocked());
  // A delete goes on to the record after it.
  ASSERT_TRUE(c.SetToRecordNumber(1));
  r = Current(c);
  ASSERT_EQ(Field(c, r, kId), 20);
  ASSERT_TRUE(c.DeleteRecord(r.data()));
  EXPECT_EQ(Field(c, Current(c), kId), 30);
  EXPECT_EQ(c.RecordCount(), 2);
  // Deleting the last record leaves the cursor after the end.
  c.SetToEnd();
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  ASSERT_TRUE(c.DeleteRecord(r.data()));
  EXPECT_TRUE(c.IsEOF());
  std::vector<int32_t> ids;
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) ids.push_back(Field(c, r, kId));
  EXPECT_EQ(ids, std::vector<int32_t>{30});
}

// Every refused change leaves the three files byte for byte as they were,
// and consumes no identifier.
TEST_F(CursorChange, ARefusedChangeLeavesTheFilesAsTheyWere) {
  TTableDescription d = Keyed();
  d.Fields[1].Required = true;
  MakeKeyed("t", d);
  TDataCursor& c = OpenCursor("t");
  TBytes first = KeyedRow(c, 1, "one");
  WriteBlob(c, first, kKeyedMemo, std::string(300, 'm'));
  ASSERT_TRUE(c.AppendRecord(first.data()));
  c.FreeAllBlobs(true);
  TBytes second = KeyedRow(c, 2, "two");
  ASSERT_TRUE(c.AppendRecord(second.data()));
  const std::string before = Files("t");
  const int32_t lastId = c.LastRecordID();

  TBytes dup = KeyedRow(c, 1, "again");
  WriteBlob(c, dup, kKeyedMemo, "a memo that must not be written");
  const ECairnEngineError e = ErrorRaisedBy([&] { c.AppendRecord(dup.data()); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_NE(
      std::string(e.what()).find("Duplicate key found in the index 'Primary' of the table 't'"),
      std::string::npos)
      << e.what();
  TBytes blank = KeyedRow(c, 3, "");
  EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(blank.data()); }), CAIRN_REQDERR);
  ASSERT_TRUE(c.SetToRecordNumber(2));
  TBytes r = Current(c);
  SetInt(c, r, kId, 1);
  EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(r.data()); }), CAIRN_KEYVIOL);
  EXPECT_EQ(Files("t"), before);
  EXPECT_EQ(c.LastRecordID(), lastId);
  // The next record gets the next identifier.
  TBytes third = KeyedRow(c, 3, "three");
  ASSERT_TRUE(c.AppendRecord(third.data()));
  EXPECT_EQ(GetRecordID(Current(c).data()), lastId + 1);
}

TEST_F(CursorChange, AnUpdateOfNoKeyWritesTheDataFileOnly) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  for (int32_t id : {1, 2, 3}) {
    TBytes r = KeyedRow(c, id, "same");
    c.AppendRecord(r.data());
  }
  const std::string index = ReadFileBytes(FDir.File("t.idx"));
  const int32_t stamp = c.DataTable().LastDataUpdateStamp();
  ASSERT_TRUE(c.SetToRecordNumber(2));
  TBytes r = Current(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  SetInt(c, r, kCount, 99);  // not indexed
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  EXPECT_EQ(ReadFileBytes(FDir.File("t.idx")), index);
  EXPECT_EQ(c.DataTable().LastDataUpdateStamp(), stamp + 1);
  // As other sessions see it: the stamp leads the data file.
  const std::string data = ReadFileBytes(FDir.File("t.dat"));
  EXPECT_EQ(LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(data.data())), stamp + 1);
  EXPECT_EQ(Field(c, Current(c), kCount), 99);
}

TEST_F(CursorChange, AutoIncrementValues) {
  TTableDescription d = Keyed();
  d.LastAutoIncID = 10;
  MakeKeyed("t", d);
  TDataCursor& c = OpenCursor("t");
  const auto append = [&](int32_t id, int32_t count) {
    TBytes r = KeyedRow(c, id, "x");
    if (count != 0) SetInt(c, r, kCount, count);
    c.AppendRecord(r.data());
    return Field(c, Current(c), kCount);
  };
  EXPECT_EQ(append(1, 0), 11);
  EXPECT_EQ(append(2, 1000), 1000);
  EXPECT_EQ(append(3, 0), 1001);
  EXPECT_EQ(c.LastAutoIncID(), 1001);

  d.LastAutoIncID = 2147483646;
  MakeKeyed("u", d);
  TDataCursor& u = OpenCursor("u");
  std::vector<int32_t> values;
  for (int32_t id = 1; id <= 3; ++id) {
    TBytes r = KeyedRow(u, id, "x");
    u.AppendRecord(r.data());
    values.push_back(Field(u, Current(u), kCount));
  }
  EXPECT_EQ(values, (std::vector<int32_t>{2147483647, 1, 2}));
}

// A deleted record's slot takes the next record, and with it the chains of
// its blobs: the blob file does not grow.
TEST_F(CursorChange, ADeletedSlotAndItsBlobChainsAreReused) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  TBytes r = KeyedRow(c, 1, "one");
  WriteBlob(c, r, kKeyedMemo, std::string(500, 'a'));
  ASSERT_TRUE(c.AppendRecord(r.data()));
  c.FreeAllBlobs(true);
  const TFieldDefinition& memo = c.GetFieldDefinition(kKeyedMemo);
  TBytes stored = Current(c);
  const int32_t slot = c.PhysicalRecordNumber();
  const int32_t chain = GetBlobBlockNumber(memo, stored.data());
  const int64_t blobSize = c.DataTable().Statistics().Blob.FileSize;
  ASSERT_TRUE(c.DeleteRecord(stored.data()));

  TBytes next = KeyedRow(c, 2, "two");
  WriteBlob(c, next, kKeyedMemo, std::string(400, 'b'));
  ASSERT_TRUE(c.AppendRecord(next.data()));
  c.FreeBlob(kKeyedMemo, next.data(), false);
  EXPECT_EQ(c.PhysicalRecordNumber(), slot);
  const TBytes now = Current(c);
  EXPECT_EQ(GetBlobBlockNumber(memo, now.data()), chain);
  EXPECT_EQ(c.DataTable().Statistics().Blob.FileSize, blobSize);
  EXPECT_EQ(ReadBlob(c, now, kKeyedMemo), std::string(400, 'b'));
  EXPECT_EQ(ReadBlob(c, next, kKeyedMemo), std::string(400, 'b'));
}

// What happens during a change, in order: triggers, the error callback,
// and the lock and write calls that reach the kernel.
class TChangeLog : public TOSCalls {
 public:
  explicit TChangeLog(const TLockLayout& layout, int32_t tableId) : FLayout(layout), FId(tableId) {}

  int LockControl(int fd, int command, struct flock* lock) override {
    if (command == F_OFD_SETLK) {
      const TLockRange range{lock->l_start, lock->l_len};
      std::string what = std::to_string(range.Offset);
      if (range == TableTransLock(FLayout, FId)) what = "transaction byte";
      if (range == TableWriteLock(FLayout, FId)) what = "write range";
      for (int32_t n = 1; n <= 4; ++n)
        if (range == RecordLock(FLayout, n)) what = "record " + std::to_string(n);
      Events.push_back((lock->l_type == F_UNLCK ? "unlock " : "lock ") + what);
    }
    return TOSCalls::LockControl(fd, command, lock);
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position) override {
    char path[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    const std::string name = n > 0 ? std::string(path, static_cast<size_t>(n)) : "?";
    const std::string event = "write " + name.substr(name.rfind('/') + 1);
    if (Events.empty() || Events.back() != event) Events.push_back(event);
    return TOSCalls::PWrite(fd, buffer, count, position);
  }

  std::vector<std::string> Events;

 private:
  const TLockLayout& FLayout;
  int32_t FId;
};

class CursorChangeCallbacks : public CursorChange {
 protected:
  void SetUp() override {
    CursorChange::SetUp();
    FEngine.SetTriggerCallback(this, &Trigger);
    FEngine.SetErrorCallback(this, &Error);
  }

  static bool Trigger(void* self, uint8_t type, TDataSession*, TDataDirectory*, TCursorContext*,
                      int32_t number, const uint8_t* record, const uint8_t* old) {
    auto& test = *static_cast<CursorChangeCallbacks*>(self);
    test.Note("trigger " + std::to_string(type) + " #" + std::to_string(number));
    test.FTriggerRecords.emplace_back(record, record + test.FRecordSize);
    test.FTriggerOld.emplace_back(old, old + test.FRecordSize);
    return true;
  }
  static bool Error(void* self, uint8_t type, TDataSession*, TDataDirectory*, TCursorContext*,
                    int32_t, const uint8_t*, const std::exception& e, uint8_t& response) {
    auto& test = *static_cast<CursorChangeCallbacks*>(self);
    test.Note("error " + std::to_string(type) + " " + std::to_string(ConvertExceptionToCode(e)));
    if (test.FOnError) response = test.FOnError();
    return true;
  }
  void Note(const std::string& event) {
    (FLog != nullptr ? FLog->Events : FEvents).push_back(event);
  }

  TChangeLog* FLog = nullptr;
  std::vector<std::string> FEvents;
  std::function<uint8_t()> FOnError;
  uint32_t FRecordSize = 0;
  std::vector<TBytes> FTriggerRecords;
  std::vector<TBytes> FTriggerOld;
};

TEST_F(CursorChangeCallbacks, TheStepsOfAChangeInTheirOrder) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  FRecordSize = c.RecordSize();
  TChangeLog log(FEngine.LockLayout(), c.DataTable().DataTableLocks()->TableID());
  FLog = &log;
  const auto logged = [&](const std::function<void()>& change) {
    log.Events.clear();
    {
      TOSCallsScope calls(log);
      change();
    }
    return log.Events;
  };
  const std::vector<std::string> locks = {"trigger 0 #-1", "lock transaction byte",
                                          "lock write range", "lock record 1"};
  std::vector<std::string> events = logged([&] {
    TBytes r = KeyedRow(c, 1, "one");
    WriteBlob(c, r, kKeyedMemo, "memo");
    c.AppendRecord(r.data());
  });
  // Every write lies inside the locks; the record lock goes first, then the
  // write range, then the transaction byte; the after-trigger comes last.
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), locks);
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (std::vector<std::string>{"unlock record 1", "unlock write range",
                                      "unlock transaction byte", "trigger 1 #1"}));
  for (size_t i = 4; i + 4 < events.size(); ++i) EXPECT_EQ(events[i].rfind("write t.", 0), 0u);
  EXPECT_NE(std::find(events.begin(), events.end(), "write t.blb"), events.end());

  // A refused change: the checks come before any write, the locks are given
  // back, then the error callback hears of it.
  events = logged([&] {
    TBytes r = KeyedRow(c, 1, "dup");
    EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(r.data()); }), CAIRN_KEYVIOL);
  });
  EXPECT_EQ(events,
            (std::vector<std::string>{"trigger 0 #-1", "lock transaction byte", "lock write range",
                                      "lock record 2", "unlock record 2", "unlock write range",
                                      "unlock transaction byte", "error 0 9729"}));
  FLog = nullptr;
}

TEST_F(CursorChangeCallbacks, TriggersSeeTheRecordsOfEachChange) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  FRecordSize = c.RecordSize();
  TBytes r = KeyedRow(c, 7, "seven");
  ASSERT_TRUE(c.AppendRecord(r.data()));
  r = Current(c);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  const TBytes before = r;
  SetText(c, r, kKeyedName, "SEVEN");
  ASSERT_TRUE(c.ModifyRecord(r.data()));
  const TBytes modified = Current(c);
  r = modified;
  ASSERT_TRUE(c.DeleteRecord(r.data()));
  EXPECT_EQ(FEvents, (std::vector<std::string>{"trigger 0 #-1", "trigger 1 #1", "trigger 2 #1",
                                               "trigger 3 #1", "trigger 4 #1", "trigger 5 #1"}));
  // Before the insert the caller's record, after it the stored one.
  EXPECT_EQ(Field(c, FTriggerRecords[0], kId), 7);
  EXPECT_EQ(GetRecordID(FTriggerRecords[1].data()), 1);
  // An update sees the record as the edit began and the new one.
  EXPECT_EQ(FTriggerOld[2], before);
  EXPECT_EQ(FTriggerOld[3], before);
  EXPECT_EQ(FTriggerRecords[3], modified);
  // After a delete: an empty record of the deleted number.
  EXPECT_EQ(GetRecordNo(FTriggerRecords[5].data()), 1);
  EXPECT_EQ(GetRecordID(FTriggerRecords[5].data()), 0);
  // Suppressed: no callback at all.
  FEvents.clear();
  c.FSuppressTriggers = true;
  r = KeyedRow(c, 8, "eight");
  c.AppendRecord(r.data());
  r = KeyedRow(c, 8, "again");
  EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(r.data()); }), CAIRN_KEYVIOL);
  EXPECT_TRUE(FEvents.empty());
}

TEST_F(CursorChangeCallbacks, TheErrorCallbackRetriesOrAborts) {
  MakeKeyed("t");
  TDataCursor& c = OpenCursor("t");
  TDataCursor& other = OpenCursor("t");
  FRecordSize = c.RecordSize();
  TBytes r = KeyedRow(c, 1, "one");
  c.AppendRecord(r.data());
  FEvents.clear();
  // Retry: the callback removes the record in the way, and the whole
  // append runs again from its before-trigger.
  FOnError = [&]() -> uint8_t {
    other.SetToBegin();
    TBytes in = Buffer(other);
    EXPECT_EQ(other.GetNextRecord(in.data()), 0);
    other.DeleteRecord(in.data());
    return aaRetry;
  };
  TBytes dup = KeyedRow(c, 1, "new one");
  EXPECT_TRUE(c.AppendRecord(dup.data()));
  EXPECT_EQ(FEvents, (std::vector<std::string>{"trigger 0 #-1", "error 0 9729", "trigger 4 #1",
                                               "trigger 5 #1", "trigger 0 #-1", "trigger 1 #1"}));
  EXPECT_EQ(c.TotalRecordCount(), 1);
  // Abort: the change ends without an error and without a change.
  const std::string files = Files("t");
  FEvents.clear();
  FOnError = [] { return uint8_t{aaAbort}; };
  TBytes again = KeyedRow(c, 1, "again");
  EXPECT_FALSE(c.AppendRecord(again.data()));
  EXPECT_EQ(FEvents, (std::vector<std::string>{"trigger 0 #-1", "error 0 9729"}));
  EXPECT_EQ(Files("t"), files);
  // Continue: the error is raised.
  FOnError = [] { return uint8_t{aaContinue}; };
  EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(again.data()); }), CAIRN_KEYVIOL);
  // The same for updates and deletes, with their operation codes.
  FEvents.clear();
  c.SetToBegin();
  TBytes stale = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(stale.data()), 0);
  PutRecordHash(stale.data(), TMD5Digest{});
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(stale.data()); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(FEvents.back(), "error 3 8708");
}

}  // namespace
}  // namespace cairn::test
