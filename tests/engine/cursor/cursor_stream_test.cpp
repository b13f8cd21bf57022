// Table streams: the image a cursor saves and loading it into tables.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

using TIdName = std::pair<int32_t, std::string>;

class CursorStream : public TCursorTest {
 protected:
  // T(ID INTEGER, Name VARCHAR(10)).
  static TTableDescription IdName() {
    return Describe({{"ID", dtInteger}, {"Name", dtString, 10}});
  }

  static void AddIdName(TDataTable& t, int32_t id, const std::string& name) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "ID", id);
    PutText(t, r, "Name", name);
    Insert(t, r);
  }

  void MakeIdName(const std::string& table, const std::vector<TIdName>& rows,
                  TTableDescription d = IdName()) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, table, d);
    for (const auto& [id, name] : rows) AddIdName(t, id, name);
    Close(dir, t);
  }

  static std::vector<TIdName> Contents(TDataCursor& c) {
    std::vector<TIdName> rows;
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0)
      rows.emplace_back(GetInt(c.DataTable(), r, "ID"), GetText(c.DataTable(), r, "Name"));
    return rows;
  }

  static std::string LoadError(TDataCursor& c, const std::vector<uint8_t>& stream,
                               uint8_t mode = 0) {
    const ECairnEngineError e = ErrorRaisedBy([&] { c.LoadFromStream(stream, mode); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_LOADSTREAMERROR);
    return e.Items().Message + (e.Items().FieldName.empty() ? "" : " / " + e.Items().FieldName);
  }

  const std::vector<TIdName> FFive{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}};
};

// A stream image written by hand: header and plain-copy records.
struct TImage {
  std::vector<uint8_t> Bytes;
  explicit TImage(const TMD5Digest& signature, int64_t version = kStreamVersion) {
    uint8_t digest[16];
    signature.ToBytes(digest);
    Bytes.assign(digest, digest + 16);
    Put<int64_t>(version);
  }
  template <class T>
  TImage& Put(T value) {
    const size_t at = Bytes.size();
    Bytes.resize(at + sizeof(T));
    StoreLE<T>(Bytes.data() + at, value);
    return *this;
  }
  TImage& Field(uint8_t type, uint16_t size, const std::string& name, uint8_t decimals = 0) {
    Put<uint8_t>(type).Put<uint16_t>(size).Put<uint8_t>(decimals);
    Put<uint8_t>(static_cast<uint8_t>(name.size()));
    Bytes.insert(Bytes.end(), name.begin(), name.end());
    return *this;
  }
  TImage& Raw(const std::string& bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
};

TEST_F(CursorStream, APlainCopyLoadsIntoAnEmptyCopyAndItsCutsFailByPart) {
  MakeIdName("t", {{1, "one"}, {2, "two"}, {3, "three"}});
  MakeIdName("copy", {});
  TDataCursor& c = OpenCursor("t");
  const std::vector<uint8_t> stream = c.SaveToStream(smPlainCopy);
  uint8_t digest[16];
  FEngine.SignatureDigest().ToBytes(digest);
  ASSERT_GE(stream.size(), 16u);
  EXPECT_EQ(std::memcmp(stream.data(), digest, 16), 0);
  EXPECT_EQ(LoadLE<int64_t>(stream.data() + 16), kStreamVersion);
  EXPECT_EQ(LoadLE<int16_t>(stream.data() + 24), 2);

  TDataCursor& copy = OpenCursor("copy");
  copy.LoadFromStream(stream, smPlainCopy);
  EXPECT_EQ(Contents(copy), Contents(c));
  EXPECT_TRUE(TableIsSound(copy.DataTable()));

  const std::pair<size_t, std::string> cuts[] = {
      {10, "Invalid signature in stream data"},
      {20, "Invalid engine version number in stream data"},
      {25, "Invalid field count in stream data"},
      {30, "Invalid field definitions in stream data"}};
  for (const auto& [size, message] : cuts)
    EXPECT_EQ(LoadError(copy, std::vector<uint8_t>(stream.begin(), stream.begin() + size)),
              message);
  std::vector<uint8_t> foreign = stream;
  foreign[3] ^= 1;
  EXPECT_EQ(LoadError(copy, foreign), "Invalid signature in stream data");
  EXPECT_EQ(copy.RecordCount(), 3);
}

TEST_F(CursorStream, FieldsLandByNameConvertedToTheTablesTypes) {
  MakeIdName("t", {{1, "one"}, {-7, "two"}});
  Make("u", Describe({{"Name", dtString, 10}, {"ID", dtSmallInt}}));
  Make("noname", Describe({{"ID", dtInteger}, {"Other", dtString, 10}}));
  Make("small", Describe({{"ID", dtInteger}, {"Name", dtSmallInt}}));
  TDataCursor& c = OpenCursor("t");
  const std::vector<uint8_t> stream = c.SaveToStream(smPlainCopy);
  TDataCursor& u = OpenCursor("u");
  u.LoadFromStream(stream, smPlainCopy);
  TBytes r = Buffer(u);
  std::vector<std::pair<std::string, int16_t>> rows;
  u.SetToBegin();
  while (u.GetNextRecord(r.data()) == 0) {
    uint8_t id[2];
    ASSERT_TRUE(u.GetField(2, r.data(), id));
    rows.emplace_back(GetText(u.DataTable(), r, "Name"), LoadLE<int16_t>(id));
  }
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int16_t>>{{"one", 1}, {"two", -7}}));

  TDataCursor& noname = OpenCursor("noname");
  const ECairnEngineError e = ErrorRaisedBy([&] { noname.LoadFromStream(stream, smPlainCopy); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_OUTOFRANGE);
  EXPECT_EQ(e.Items().FieldName, "Name");
  EXPECT_EQ(noname.RecordCount(), 0);
  TDataCursor& small = OpenCursor("small");
  EXPECT_EQ(LoadError(small, stream), "Invalid data value in stream data / Name");
  // Loaded records pass the checks of their table's fields.
  TTableDescription checked = IdName();
  checked.Fields[0].Minimum = "0";
  Make("checked", checked);
  TDataCursor& limited = OpenCursor("checked");
  EXPECT_EQ(ErrorCodeOf([&] { limited.LoadFromStream(stream, smPlainCopy); }), CAIRN_MINVALERR);
  EXPECT_EQ(limited.RecordCount(), 1);
}

TEST_F(CursorStream, ALoadTrustsNothingTheStreamSays) {
  Make("t", Describe({{"ID", dtInteger}, {"M", dtBlob, 0, stMemo}}));
  TDataCursor& c = OpenCursor("t");
  const TMD5Digest sig = FEngine.SignatureDigest();
  const auto image = [&] { return TImage(sig).Put<int16_t>(2); };
  std::string one(4, '\0');
  one[0] = 1;
  struct TCase {
    std::vector<uint8_t> Stream;
    std::string Message;
  } cases[] = {
      {TImage(sig).Put<int16_t>(1025).Bytes, "Invalid field count in stream data"},
      {TImage(sig).Put<int16_t>(-1).Bytes, "Invalid field count in stream data"},
      {image().Field(dtInteger, 8, "ID").Bytes, "Invalid field definitions in stream data / ID"},
      {image().Field(99, 4, "ID").Bytes, "Invalid field definitions in stream data / ID"},
      {image().Field(dtString, 2000, "ID").Bytes, "Invalid field definitions in stream data / ID"},
      {image().Field(dtInteger, 4, "ID", 2).Bytes, "Invalid field definitions in stream data / ID"},
      {image().Field(dtInteger, 4, "RecordID").Bytes,
       "Invalid field definitions in stream data / RecordID"},
      {image().Field(dtInteger, 4, "ID").Field(dtInteger, 4, "id").Bytes,
       "Invalid field definitions in stream data / id"},
      {image().Field(dtInteger, 4, "ID").Field(dtBlob, 8, "M").Raw("\1" + one + "\1").Bytes,
       "Invalid BLOB field size in stream data / M"},
      {image()
           .Field(dtInteger, 4, "ID")
           .Field(dtBlob, 8, "M")
           .Raw("\1" + one + "\1\xff\xff\xff\x7f")
           .Bytes,
       "Invalid BLOB data value in stream data / M"},
      {image()
           .Field(dtInteger, 4, "ID")
           .Field(dtBlob, 8, "M")
           .Raw("\1" + one + "\1\xff\xff\xff\xff")
           .Bytes,
       "Invalid BLOB data value in stream data / M"},
      {image().Field(dtInteger, 4, "ID").Field(dtBlob, 8, "M").Raw("\1\1\0").Bytes,
       "Invalid data value in stream data / ID"},
      {image().Field(dtInteger, 4, "ID").Field(dtBlob, 8, "M").Raw("\1" + one).Bytes,
       "Invalid NULL byte in stream data / M"},
      {image().Field(dtBlob, 8, "ID").Field(dtBlob, 8, "M").Raw("\1" + one + "\0").Bytes,
       "Invalid data value in stream data / ID"},
      {TImage(sig).Put<int16_t>(0).Raw("\1").Bytes, "Invalid field count in stream data"},
  };
  for (const TCase& k : cases) EXPECT_EQ(LoadError(c, k.Stream), k.Message);
  // A mode with headers refuses a cut header.
  EXPECT_EQ(LoadError(c, TImage(sig).Put<int16_t>(1).Field(dtInteger, 4, "ID").Raw("\1\0\0").Bytes,
                      smKeepIdentity),
            "Invalid record header in stream data");
  EXPECT_EQ(c.RecordCount(), 0);
  // An old stream: one-byte sizes, no hash.
  TImage old(sig, 40000);
  old.Put<int16_t>(2).Put<uint8_t>(dtInteger).Put<uint8_t>(4).Put<uint8_t>(0).Put<uint8_t>(2).Raw(
      "ID");
  old.Put<uint8_t>(dtBlob).Put<uint8_t>(8).Put<uint8_t>(0).Put<uint8_t>(1).Raw("M");
  old.Raw("\1").Put<int32_t>(42).Raw("\1").Put<int32_t>(3).Raw("abc");
  c.LoadFromStream(old.Bytes, smPlainCopy);
  EXPECT_EQ(c.RecordCount(), 1);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.LoadFromStream({}, smPlainCopy);
}

TEST_F(CursorStream, AKeepingCopyCarriesNumbersIdentifiersHashesAndBlobs) {
  TDataDirectory& dir = Dir();
  {
    TDataTable& t = Create(dir, "t", Describe({{"ID", dtInteger}, {"M", dtBlob, 0, stMemo}}));
    for (int32_t id = 1; id <= 4; ++id) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "ID", id);
      TBlobBuffer memo = BlobValue(t, "M", std::string(id * 300, static_cast<char>('a' + id)));
      Insert(t, r, {&memo});
    }
    TBytes r(t.RecordLength());
    t.DeleteRecord(2, r.data());
    Close(dir, t);
  }
  Make("copy", Describe({{"ID", dtInteger}, {"M", dtBlob, 0, stMemo}}));
  TDataCursor& c = OpenCursor("t");
  const std::vector<uint8_t> stream = c.SaveToStream(smKeepIdentity);
  TDataCursor& copy = OpenCursor("copy");
  copy.LoadFromStream(stream, smKeepIdentity);
  TDataTable& t = c.DataTable();
  TDataTable& k = copy.DataTable();
  ASSERT_EQ(k.RecordCount(), 3);
  for (int32_t slot = 1; slot <= 3; ++slot) {
    TBytes stored(k.RecordLength());
    ASSERT_TRUE(k.ReadStoredRecord(slot, stored.data()));
    const int32_t original = GetRecordNo(stored.data());
    EXPECT_EQ(GetRecordStatus(stored.data()), rsLive);
    TBytes r(t.RecordLength());
    ASSERT_TRUE(t.ReadRecord(original, r.data()));
    EXPECT_EQ(GetRecordID(stored.data()), GetRecordID(r.data()));
    EXPECT_EQ(GetRecordHash(stored.data()), GetRecordHash(r.data()));
    TBlobBuffer a, b;
    t.LoadBlob(FieldOf(t, "M"), r.data(), a);
    PutRecordNo(stored.data(), slot);
    k.LoadBlob(FieldOf(k, "M"), stored.data(), b);
    EXPECT_EQ(a.FBuffer, b.FBuffer);
  }
  EXPECT_EQ(k.LastRecordID(), 4);
  EXPECT_TRUE(TableIsSound(k));
}

// The changed records of a cached-updates copy applied to the original,
// the copy filled in another order than the original's slots.
TEST_F(CursorStream, ChangedRecordsOfACopyGoBackToTheirOwnRecords) {
  TTableDescription d = IdName();
  AddSecondary(d, "ixNameDesc", {2}, false);
  d.Indexes[1].KeyDescendingFields[0] = 1;
  MakeIdName("t", FFive, d);
  MakeIdName("copy", {}, d);
  TDataCursor& c = OpenCursor("t");
  c.SetIndexName("ixNameDesc");
  TDataCursor& copy = OpenCursor("copy", true);
  copy.LoadFromStream(c.SaveToStream(smKeepIdentity), smKeepIdentity);
  TDataTable& k = copy.DataTable();
  // Slot k of the copy holds another record than slot k of the original.
  TBytes r(k.RecordLength());
  ASSERT_TRUE(k.ReadRecord(1, r.data()));
  EXPECT_EQ(GetInt(k, r, "ID"), 5);

  TChangeOptions cached;
  cached.CachedUpdate = true;
  const auto slotOf = [&](int32_t id) {
    for (int32_t slot = 1; slot <= 5; ++slot)
      if (k.ReadRecord(slot, r.data()) && GetInt(k, r, "ID") == id) return slot;
    return 0;
  };
  const int32_t two = slotOf(2);
  ASSERT_TRUE(k.ReadRecord(two, r.data()));
  PutText(k, r, "Name", "X");
  k.ModifyRecord(two, r.data(), {}, cached);
  k.DeleteRecord(slotOf(4), r.data(), cached);
  TBytes added = NewRecord(k);
  PutInt(k, added, "ID", 6);
  PutText(k, added, "Name", "f");
  k.InsertRecord(added.data(), {}, cached);
  copy.Refresh();

  std::vector<TMD5Digest> before;
  TDataTable& t = c.DataTable();
  for (int32_t slot = 1; slot <= 5; ++slot) {
    ASSERT_TRUE(t.ReadRecord(slot, r.data()));
    before.push_back(GetRecordHash(r.data()));
  }
  const std::vector<uint8_t> changes = copy.SaveToStream(smChangedRecords);
  c.SetIndexPos(0);
  c.LoadFromStream(changes, smChangedRecords);
  EXPECT_EQ(Contents(c), (std::vector<TIdName>{{1, "a"}, {2, "X"}, {3, "c"}, {5, "e"}, {6, "f"}}));
  for (int32_t slot : {1, 3, 5}) {
    ASSERT_TRUE(t.ReadRecord(slot, r.data()));
    EXPECT_EQ(GetRecordHash(r.data()), before[static_cast<size_t>(slot - 1)]);
  }
  EXPECT_TRUE(TableIsSound(t));

  // Applied again, the rewrite and the delete find their records gone or
  // changed (8708).
  EXPECT_EQ(ErrorCodeOf([&] { c.LoadFromStream(changes, smChangedRecords); }),
            CAIRN_KEYORRECDELETED);
  // The cache error callback may skip a record and go on, or end the load.
  struct TAnswers {
    uint8_t Response = ceSkip;
    std::vector<std::pair<uint8_t, uint16_t>> Seen;
  } answers;
  c.SetCacheErrorCallback(
      &answers, [](void* data, int32_t, uint32_t, uint8_t*, const uint8_t*, const std::exception& e,
                   uint8_t operation, bool, uint8_t& response) {
        auto& a = *static_cast<TAnswers*>(data);
        a.Seen.emplace_back(operation, ConvertExceptionToCode(e));
        response = a.Response;
        return true;
      });
  c.LoadFromStream(changes, smChangedRecords);
  // In the copy's slot order: ID 4 (deleted) lies before ID 2 (changed).
  EXPECT_EQ(answers.Seen, (std::vector<std::pair<uint8_t, uint16_t>>{{2, CAIRN_KEYORRECDELETED},
                                                                     {1, CAIRN_KEYORRECDELETED}}));
  EXPECT_EQ(c.RecordCount(), 6);  // the added record, once more
  answers.Seen.clear();
  answers.Response = ceAbort;
  c.LoadFromStream(changes, smChangedRecords);
  EXPECT_EQ(answers.Seen.size(), 1u);
  EXPECT_EQ(c.RecordCount(), 6);
  EXPECT_TRUE(TableIsSound(t));
}

TEST_F(CursorStream, ProgressFollowsTheSessionsStep) {
  MakeIdName("t", FFive);
  MakeIdName("copy", {});
  FSession.FProgress = 2;  // steps of 50
  TDataCursor& c = OpenCursor("t");
  static std::vector<uint16_t> reported;
  reported.clear();
  c.SetProgressCallback(nullptr, [](void*, uint16_t percent) {
    reported.push_back(percent);
    return true;
  });
  const std::vector<uint8_t> stream = c.SaveToStream(smPlainCopy, true);
  EXPECT_EQ(reported, (std::vector<uint16_t>{60, 100}));
  reported.clear();
  TDataCursor& copy = OpenCursor("copy");
  copy.SetProgressCallback(nullptr, [](void*, uint16_t percent) {
    reported.push_back(percent);
    return true;
  });
  copy.LoadFromStream({}, smPlainCopy, true);
  EXPECT_EQ(reported, (std::vector<uint16_t>{100}));
}

TEST_F(CursorStream, SetToDataCursorFindsTheOtherCursorsRecord) {
  MakeIdName("t", FFive);
  TDataCursor& a = OpenCursor("t");
  TDataCursor& b = OpenCursor("t");
  TBytes r = Buffer(a);
  a.SetToBegin();
  a.GetNextRecord(r.data());
  a.GetNextRecord(r.data());
  a.GetNextRecord(r.data());
  b.SetToDataCursor(a);
  EXPECT_EQ(b.PhysicalRecordNumber(), 3);
  b.SetIndexPos(kPhysicalOrder);
  a.GetNextRecord(r.data());
  b.SetToDataCursor(a);
  EXPECT_EQ(b.PhysicalRecordNumber(), 4);
  DeleteThroughTable(a.DataTable(), 4);
  EXPECT_EQ(ErrorCodeOf([&] { b.SetToDataCursor(a); }), CAIRN_RECNOTFOUND);
  a.SetToEnd();
  EXPECT_EQ(ErrorCodeOf([&] { b.SetToDataCursor(a); }), CAIRN_RECNOTFOUND);
}

}  // namespace
}  // namespace cairn::test
