#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_calls.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/support/table_check.h"

namespace cairn {
namespace {

using namespace test;

class DataTableChange : public TTableTest {
 protected:
  // Id (primary), Code (unique ixCode), Name (non-unique ixName), Notes
  // (memo, in the full-text index with Name).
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
    d.BlobBlockSize = 128;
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
  // The record numbers the full-text index gives for a word of a field.
  static std::vector<int32_t> Find(TDataTable& t, uint16_t field, const std::string& word) {
    TBytes key(kFullTextKeySize);
    t.KeyLayout(kFullTextIndexPos).BuildTextKey(field, word, 0, key.data());
    std::vector<int32_t> numbers;
    TIndexPosition at;
    for (bool more = t.SeekKey(kFullTextIndexPos, key.data(), 64, false, at); more;
         more = t.Step(kFullTextIndexPos, at, true)) {
      if (t.KeyLayout(kFullTextIndexPos).Compare(at.Key.data(), key.data(), 64) != 0) break;
      numbers.push_back(at.RecordNumber);
    }
    t.ReadUnlockTable();
    return numbers;
  }
};

// A refused insert leaves all three files as they were, byte for byte: a
// duplicate in the second index, found by the key check or by the index.
TEST_F(DataTableChange, ADuplicateKeyInTheSecondIndexChangesNoFile) {
  Make("t", Table());
  TDataDirectory& dir = Dir();
  TDataTable& t = Open(dir, "t");
  TBlobBuffer notes = BlobValue(t, "Notes", std::string(300, 'n'));
  Insert(t, Row(t, 1, "A1", "first"), {&notes});
  const std::string before = Files();
  const int32_t lastId = t.LastRecordID();
  TBlobBuffer other = BlobValue(t, "Notes", std::string(500, 'o'));
  {
    const ECairnEngineError e =
        ErrorRaisedBy([&] { Insert(t, Row(t, 2, "A1", "second"), {&other}); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
    EXPECT_EQ(e.Items().IndexName, "ixCode");
  }
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(t.LastRecordID(), lastId);
  EXPECT_EQ(t.RecordCount(), 1);
  TBytes dup = Row(t, 1, "B2", "third");
  EXPECT_EQ(ErrorCodeOf([&] { Insert(t, dup); }), CAIRN_KEYVIOL);
  EXPECT_TRUE(Files() == before);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A change that fails in a later step, past the key checks: the duplicate
// is found by the second index itself, after the slot, the blob chain and
// the first index were written. Every step is undone, in the caches too:
// what follows is exactly what it would have been without the failed change.
TEST_F(DataTableChange, AFailedChangeUndoesEveryEarlierStep) {
  for (const bool exclusive : {false, true}) {
    TTempDir reference;
    TTempDir* dirs[] = {&reference, &FDir};
    for (TTempDir* where : dirs) {
      TDataDirectory& dir =
          FSession.OpenDataDirectory(where == &FDir ? "db" : "ref", where->Path(), false, false);
      TDataTable& created = Create(dir, "t", Table());
      Close(dir, created);
      TDataTable& t = Open(dir, "t", exclusive);
      TBlobBuffer notes = BlobValue(t, "Notes", std::string(600, 'n'));
      TBytes first = Row(t, 1, "A1", "first");
      if (exclusive) {
        t.InsertRecord(first.data(), std::vector<TBlobBuffer*>{&notes});
      } else {
        Insert(t, first, {&notes});
      }
      const std::string before = ReadFileBytes(where->File("t.dat")) +
                                 ReadFileBytes(where->File("t.idx")) +
                                 ReadFileBytes(where->File("t.blb"));
      if (where == &FDir) {
        TBlobBuffer other = BlobValue(t, "Notes", std::string(900, 'o'));
        TChangeOptions skip;
        skip.SkipKeyChecks = true;
        TBytes dup = Row(t, 2, "A1", "second");
        if (!exclusive) t.WriteLockTable();
        const ECairnEngineError e = ErrorRaisedBy(
            [&] { t.InsertRecord(dup.data(), std::vector<TBlobBuffer*>{&other}, skip); });
        if (!exclusive) t.WriteUnlockTable();
        EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
        EXPECT_EQ(e.Items().IndexName, "ixCode");
        EXPECT_TRUE(Files() == before) << exclusive;
        EXPECT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(other.FBlockNumber, 0);
        EXPECT_TRUE(other.FIsDirty);
      }
      TBlobBuffer more = BlobValue(t, "Notes", std::string(700, 'm'));
      TBytes third = Row(t, 3, "C3", "third");
      if (exclusive) {
        t.InsertRecord(third.data(), std::vector<TBlobBuffer*>{&more});
      } else {
        Insert(t, third, {&more});
      }
      Close(dir, t);
      FSession.CloseDataDirectory(&dir);
    }
    // The data headers differ only in the time they were written at.
    std::string data = ReadFileBytes(FDir.File("t.dat"));
    std::string expected = ReadFileBytes(reference.File("t.dat"));
    ASSERT_EQ(data.size(), expected.size());
    std::fill(data.begin() + kDhLastUpdated, data.begin() + kDhLastUpdated + 8, '\0');
    std::fill(expected.begin() + kDhLastUpdated, expected.begin() + kDhLastUpdated + 8, '\0');
    EXPECT_TRUE(data == expected) << exclusive;
    EXPECT_TRUE(ReadFileBytes(FDir.File("t.idx")) == ReadFileBytes(reference.File("t.idx")));
    EXPECT_TRUE(ReadFileBytes(FDir.File("t.blb")) == ReadFileBytes(reference.File("t.blb")));
  }
}

// A change of a shared table reaches the files in several writes. When one
// of them fails, what the others wrote is put back at once: the change is
// reported failed, and the next user finds the table as it was, whole,
// however far the writing got.
TEST_F(DataTableChange, AChangeWhoseWritingFailsPartWayIsPutBackInTheFiles) {
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const std::string name = "w" + std::to_string(nth);
    Make(name, Table());
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    TBlobBuffer first = BlobValue(t, "Notes", std::string(300, 'f'));
    Insert(t, Row(t, 1, "A1", "first"), {&first});
    TFaultInjectingOSCalls calls;
    calls.Add({TOSCall::Write, nth, EIO});
    uint16_t error = 0;
    {
      TOSCallsScope scope(calls);
      TBlobBuffer notes = BlobValue(t, "Notes", std::string(900, 'n'));
      error = ErrorCodeOf([&] { Insert(t, Row(t, 2, "B2", "second words"), {&notes}); });
    }
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
    if (calls.Count(TOSCall::Write) < nth) {
      EXPECT_EQ(error, 0);
      EXPECT_GT(nth, 4) << "the insert writes each of the three files";
      break;
    }
    EXPECT_EQ(error, CAIRN_WRITEERR);
    TDataDirectory& again = Dir();
    TDataTable& u = Open(again, name);
    EXPECT_EQ(u.RecordCount(), 1);
    EXPECT_TRUE(TableIsSound(u));
    Close(again, u);
    FSession.CloseDataDirectory(&again);
  }
}

// Deleting a record empties its blobs and keeps their chains in the slot;
// the next record in that slot writes its blobs into those chains.
TEST_F(DataTableChange, AReusedSlotHandsItsBlobChainsToTheNewRecord) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "t", Table());
  TBlobBuffer notes = BlobValue(t, "Notes", std::string(1000, 'x'));
  TBytes r = Row(t, 1, "A1", "one");
  const int32_t number = t.InsertRecord(r.data(), std::vector<TBlobBuffer*>{&notes}).RecordNumber;
  const int32_t chain = notes.FBlockNumber;
  ASSERT_NE(chain, 0);
  const int32_t blocks = t.Statistics().Blob.UnitsUsed;
  t.DeleteRecord(number, r.data());
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(GetBlobBlockNumber(FieldOf(t, "Notes"), r.data()), chain);
  EXPECT_EQ(t.NextFreeRecordNumber(), number);
  // A copy that names another chain does not take it.
  TBytes next = Row(t, 2, "B2", "two");
  StoreLE<int32_t>(next.data() + FieldOf(t, "Notes").Offset + 1, 12345);
  TBlobBuffer value = BlobValue(t, "Notes", std::string(900, 'y'));
  EXPECT_EQ(t.InsertRecord(next.data(), std::vector<TBlobBuffer*>{&value}).RecordNumber, number);
  EXPECT_EQ(value.FBlockNumber, chain);
  EXPECT_EQ(t.Statistics().Blob.UnitsUsed, blocks);
  TBlobBuffer loaded;
  t.LoadBlob(FieldOf(t, "Notes"), next.data(), loaded);
  EXPECT_TRUE(loaded.FBuffer == value.FBuffer);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// A modify keeps the slot's blob reference for blobs it does not write,
// whatever the caller's copy holds, and keeps the record identifier.
TEST_F(DataTableChange, ModifyKeepsTheStoredBlobsAndIdentifier) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "t", Table());
  TBlobBuffer notes = BlobValue(t, "Notes", "alpha beta");
  TBytes r = Row(t, 1, "A1", "one");
  const int32_t number = t.InsertRecord(r.data(), std::vector<TBlobBuffer*>{&notes}).RecordNumber;
  TBytes stale = r;
  TBlobBuffer newer = BlobValue(t, "Notes", "gamma");
  t.ModifyRecord(number, r.data(), std::vector<TBlobBuffer*>{&newer});
  // A stale copy changes only the name; its old blob reference is ignored.
  PutText(t, stale, "Name", "uno");
  PutRecordID(stale.data(), 999);
  const TChangeResult result = t.ModifyRecord(number, stale.data(), {});
  EXPECT_TRUE(result.KeysChanged);
  EXPECT_FALSE(result.BlobsWritten);
  TBytes stored(t.RecordLength());
  ASSERT_TRUE(t.ReadRecord(number, stored.data()));
  EXPECT_EQ(GetText(t, stored, "Name"), "uno");
  EXPECT_EQ(GetRecordID(stored.data()), GetRecordID(r.data()));
  TBlobBuffer loaded;
  t.LoadBlob(FieldOf(t, "Notes"), stored.data(), loaded);
  EXPECT_EQ(std::string(loaded.FBuffer.begin(), loaded.FBuffer.end()), "gamma");
  EXPECT_EQ(t.GetFieldNumber("Notes"), 4);
  // The full-text index follows the changes of name and notes.
  EXPECT_EQ(Find(t, 4, "gamma"), std::vector<int32_t>{number});
  EXPECT_TRUE(Find(t, 4, "alpha").empty());
  EXPECT_EQ(Find(t, 3, "UNO"), std::vector<int32_t>{number});
  EXPECT_TRUE(Find(t, 3, "one").empty());
  t.DeleteRecord(number, stored.data());
  EXPECT_TRUE(Find(t, 4, "gamma").empty());
  EXPECT_TRUE(Find(t, 3, "uno").empty());
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableChange, IdentifiersAndAutoIncrementValues) {
  TTableDescription d = Describe({{"Id", dtInteger, 0, stAutoInc}, {"Name", dtString, 10}});
  d.LastAutoIncID = 10;
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "a", d);
  const auto add = [&](int32_t id) {
    TBytes r = NewRecord(t);
    if (id != 0) PutInt(t, r, "Id", id);
    t.InsertRecord(r.data(), {});
    return GetInt(t, r, "Id");
  };
  EXPECT_EQ(add(0), 11);
  EXPECT_EQ(add(1000), 1000);
  EXPECT_EQ(add(0), 1001);
  EXPECT_EQ(FSession.FSessionLastAutoInc, 1001);
  EXPECT_EQ(t.LastRecordID(), 3);
  Close(dir, t);
  FSession.CloseDataDirectory(&dir);
}

// The pages of an encrypted index are enciphered again only from their
// first changed block, and come out as a whole encipherment would make
// them: the same changes on a plain table give the plain pages, and each
// stored page of the encrypted one is exactly their encipherment.
TEST_F(DataTableChange, EncryptedIndexPagesAreWholeEncipherments) {
  TTableDescription plain = Describe({{"Id", dtInteger}, {"Name", dtString, 20}});
  plain.Indexes[0] = IndexOn("", {1}, true);
  AddSecondary(plain, "ixName", {2}, false);
  TTableDescription secret = plain;
  secret.Encrypted = true;
  secret.Password = "not in any log";
  Make("plain", plain);
  Make("secret", secret);
  TDataDirectory& dir = Dir();
  // Shared tables write each change through, so that pages written once
  // change again.
  for (const char* name : {"plain", "secret"}) {
    TDataTable& t = Open(dir, name);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 1500; ++i) ids.push_back((i * 7919) % 1500 + 1);
    for (int32_t id : ids) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "Id", id);
      PutText(t, r, "Name", "name " + std::to_string(id % 97));
      Insert(t, r);
    }
    t.WriteLockTable();
    TBytes r(t.RecordLength());
    for (int32_t n = 1; n <= 1500; n += 3) {
      t.ReadRecord(n, r.data());
      PutText(t, r, "Name", "renamed " + std::to_string(n % 89));
      t.ModifyRecord(n, r.data(), {});
    }
    for (int32_t n = 2; n <= 1500; n += 5) t.DeleteRecord(n, r.data());
    t.WriteUnlockTable();
    Close(dir, t);
  }
  const std::string plainIndex = ReadFileBytes(FDir.File("plain.idx"));
  const std::string secretIndex = ReadFileBytes(FDir.File("secret.idx"));
  ASSERT_EQ(plainIndex.size(), secretIndex.size());
  TDataPassword password;
  password.Initialize(secret.Password);
  const size_t page = static_cast<size_t>(plain.IndexPageSize);
  const size_t header = kIndexFileHeaderSize;
  ASSERT_GT(plainIndex.size(), header + 10 * page);
  for (size_t at = header; at < plainIndex.size(); at += page) {
    const auto bytes = [&](const std::string& file) {
      return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at),
                                  file.begin() + static_cast<ptrdiff_t>(at + page));
    };
    std::vector<uint8_t> expected = bytes(plainIndex);
    password.Encrypt(expected.data(), expected.size());
    ASSERT_EQ(bytes(secretIndex), expected) << "page " << (at - header) / page + 1;
  }
}

}  // namespace
}  // namespace cairn
