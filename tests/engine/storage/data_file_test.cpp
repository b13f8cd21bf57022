#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;
using TBytes = std::vector<uint8_t>;

// The small table of these tests: Name string(10), Born date, Price BCD(2),
// Notes memo, Active boolean.
TFieldDefinitions PartsFields() {
  TFieldDefinitions fields = test::LayOutFields({{"Name", dtString, 10},
                                                 {"Born", dtDate},
                                                 {"Price", dtBCD, 0, 0, 2},
                                                 {"Notes", dtBlob, 0, stMemo},
                                                 {"Active", dtBoolean}});
  ApplyFieldDefinitionRules({}, fields, "parts");
  return fields;
}

// An open data file of the parts table, exclusive.
struct TPartsTable {
  explicit TPartsTable(const std::string& path, const std::string& password = "") {
    owner.FTableName = "parts";
    file.FFileName = path;
    file.FExclusive = true;
    if (!password.empty()) owner.FDataPassword.Initialize(password);
  }

  void Create() {
    file.CreateFile();
    file.SetFieldDefinitions(PartsFields());
    const bool encrypted = owner.FDataPassword.Initialized();
    file.UpdateHeader(0, 1, 2, encrypted,
                      encrypted ? owner.FDataPassword.EncipheredDigest() : TMD5Digest{},
                      "Parts list", 4096, 512, 0);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
  }

  // Appends a record made by fill and returns its number.
  int32_t Append(const std::function<void(uint8_t*)>& fill) {
    TBytes buffer(file.RecordLength(), 0);
    InitRecord(buffer.data(), file.RecordLength(), file.FieldDefinitions());
    fill(buffer.data());
    file.PrepareRecordID(buffer.data());
    PutRecordHash(buffer.data(), file.CalcRecordHash(buffer.data()));
    TRecord* slot = file.AllocateRecord(nullptr);
    const int32_t number = slot->Number();
    slot->CopyBuffer(buffer.data());
    file.PutRecord(slot);
    file.ConfirmRecordID(buffer.data());
    file.IncRecordCount();
    return number;
  }

  void Delete(int32_t number) {
    TRecord* slot = file.GetRecord(nullptr, number);
    ASSERT_NE(slot, nullptr);
    file.FreeRecordSlot(*slot);
    file.PutRecord(slot);
    file.DecRecordCount();
  }

  void Flush() {
    file.FlushBuffers();
    file.WriteHeader(false);
  }

  TTableFileOwner owner;
  TDataFile file{owner};
};

const TFieldDefinition& FieldAt(const TDataFile& f, size_t pos) {
  return f.FieldDefinitions()[pos - 1];
}

void FillBolt(const TDataFile& f, uint8_t* r) {
  PutFieldValue(FieldAt(f, 1), r, reinterpret_cast<const uint8_t*>("Bolt"));
  uint8_t v[kBcdSize];
  StoreLE<int32_t>(v, EncodeDate(1850, 3, 1));
  PutFieldValue(FieldAt(f, 2), r, v);
  CurrencyToBcd(125000, 2, v);  // 12.50
  PutFieldValue(FieldAt(f, 3), r, v);
  StoreLE<uint16_t>(v, 1);
  PutFieldValue(FieldAt(f, 5), r, v);
}

void FillName(const TDataFile& f, uint8_t* r, const char* name) {
  PutFieldValue(FieldAt(f, 1), r, reinterpret_cast<const uint8_t*>(name));
}

// ---- The fixture written out from the layout tables ----

void Put(TBytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
void PutInt32(TBytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void PutShort(TBytes& b, size_t at, const std::string& s) {
  b[at] = static_cast<uint8_t>(s.size());
  std::memcpy(&b[at + 1], s.data(), s.size());
}

TBytes ExpectedPartsFile(const TBytes& actual) {
  constexpr size_t kDefs = 512, kRecords = 512 + 5 * 768, kLength = 96;
  TBytes e(kRecords + 3 * kLength, 0);
  // Header.
  PutInt32(e, 0, 2);  // written at creation and once more after the records
  e[8] = 6;
  TMD5Digest sig = MD5Digest("CAIRN_SIG");
  sig.ToBytes(&e[9]);
  PutInt32(e, 25, 2);   // NextFreeRecord: slot 2 was deleted
  PutInt32(e, 29, 4);   // NextEndingRecord
  PutInt32(e, 33, 3);   // LastRecordID
  PutInt32(e, 37, 0);   // LastAutoIncID
  PutInt32(e, 41, 2);   // RecordCount
  Put(e, 45, {96, 0});  // RecordLength
  Put(e, 47, {5, 0});   // FieldCount
  Put(e, 49, {1, 0});   // BlobFieldCount
  PutInt32(e, 51, 512);
  PutInt32(e, 55, 0);
  PutInt32(e, 59, 4096);
  std::memcpy(&e[63], &actual[63], 8);  // LastUpdated: the time of writing, checked apart
  PutShort(e, 71, "Parts list");
  Put(e, 193, {1, 0, 2, 0});
  // Field definitions: number, name, type, sub-type, length, decimals,
  // data size, data decimals, offset.
  const struct {
    const char* name;
    uint8_t type, subType;
    uint16_t length;
    uint8_t decimals;
    uint16_t size, offset;
  } defs[] = {{"Name", 1, 0, 10, 0, 11, 25},
              {"Born", 2, 0, 0, 0, 4, 37},
              {"Price", 8, 0, 0, 2, 34, 42},
              {"Notes", 3, 22, 0, 0, 8, 77},
              {"Active", 4, 0, 0, 0, 2, 86}};
  for (size_t i = 0; i < 5; ++i) {
    const size_t d = kDefs + 768 * i;
    const auto& def = defs[i];
    Put(e, d, {static_cast<uint8_t>(i + 1), 0});
    PutShort(e, d + 2, def.name);
    Put(e, d + 164,
        {def.type, def.subType, static_cast<uint8_t>(def.length), 0, def.decimals,
         static_cast<uint8_t>(def.size), 0, def.decimals, static_cast<uint8_t>(def.offset), 0});
  }
  // Slot 1: Bolt, 1850-03-01, 12.50, no notes, active; RecordID 1.
  size_t r = kRecords;
  PutInt32(e, r + 5, 1);
  Put(e, r + 25, {1, 'B', 'o', 'l', 't'});
  e[r + 37] = 1;
  PutInt32(e, r + 38, 675393);  // day number of 1850-03-01
  e[r + 42] = 1;
  Put(e, r + 43, {32, 2});
  Put(e, r + 43 + 2 + 14, {0x12, 0x50});  // positions 28 to 31: 1 2 5 0, two decimals
  e[r + 86] = 1;
  Put(e, r + 87, {1, 0});
  // Slot 2: deleted (was "Nut", RecordID 2); its link is 0, the end of the chain.
  r += kLength;
  e[r] = 1;
  PutInt32(e, r + 5, 2);
  Put(e, r + 25, {1, 'N', 'u', 't'});
  // Slot 3: "Washer", RecordID 3.
  r += kLength;
  PutInt32(e, r + 5, 3);
  Put(e, r + 25, {1, 'W', 'a', 's', 'h', 'e', 'r'});
  // Hashes: MD5 of bytes 25 to 95 of each slot (the blob field is zero).
  for (int i = 0; i < 3; ++i) {
    const size_t s = kRecords + kLength * i;
    MD5Digest(&e[s + 25], kLength - 25).ToBytes(&e[s + 9]);
  }
  return e;
}

TEST(DataFileTest, SmallTableIsByteExactAgainstTheLayout) {
  test::TTempDir dir;
  const std::string path = dir.File("parts.dat");
  {
    TPartsTable t(path);
    t.Create();
    EXPECT_EQ(t.Append([&](uint8_t* r) { FillBolt(t.file, r); }), 1);
    EXPECT_EQ(t.Append([&](uint8_t* r) { FillName(t.file, r, "Nut"); }), 2);
    EXPECT_EQ(t.Append([&](uint8_t* r) { FillName(t.file, r, "Washer"); }), 3);
    t.Delete(2);
    t.Flush();
    t.file.CloseFile();
  }
  const std::string raw = test::ReadFileBytes(path);
  const TBytes actual(raw.begin(), raw.end());
  const TBytes expected = ExpectedPartsFile(actual);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;

  // LastUpdated: now, as days since 30 December 1899 minus 693594.
  const double stored = LoadLE<double>(&actual[63]);
  const double days = stored + kDateDelta;
  const double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;  // UTC
  EXPECT_NEAR(days, now, 1.0);

  // Opening it again reads the same table back; the header check passes.
  TPartsTable t(path);
  t.file.OpenFile();
  t.file.CheckHeader();
  EXPECT_EQ(t.file.FieldCount(), 5);
  EXPECT_EQ(t.file.GetRecordCount(), 2);
  EXPECT_EQ(t.file.GetLastRecordID(), 3);
  EXPECT_EQ(t.file.Description(), "Parts list");
  EXPECT_EQ(t.file.GetFieldNumber("price"), 3);
  EXPECT_EQ(t.file.GetFieldNumber("recordhash"), 0xFFFE);
  EXPECT_EQ(t.file.GetFieldNumber("nothing"), 0);
  EXPECT_EQ(t.file.GetFieldDefinitionByName("RecordID")->Offset, 5);
  TFieldDefinition* born = t.file.GetFieldDefinitionByNumber(2);
  ASSERT_NE(born, nullptr);
  EXPECT_EQ(born->FieldPos, 2);
  EXPECT_EQ(t.file.GetFieldDefinitionByNumber(9), nullptr);
  TRecord* slot = t.file.GetRecord(nullptr, 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->RecordID(), 1);
  EXPECT_EQ(slot->RecordHash(), t.file.CalcRecordHash(slot->Data()));
  t.file.PutRecord(slot);
}

TEST(DataFileTest, FreedSlotsAreReusedMostRecentFirst) {
  test::TTempDir dir;
  TPartsTable t(dir.File("parts.dat"));
  t.Create();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(t.Append([](uint8_t*) {}), i);
  t.Delete(3);
  t.Delete(5);
  EXPECT_EQ(t.file.GetNextFreeRecordNumber(), 5);
  EXPECT_EQ(t.Append([](uint8_t*) {}), 5);
  EXPECT_EQ(t.Append([](uint8_t*) {}), 3);
  EXPECT_EQ(t.file.GetHeader().NextFreeRecord, 0) << "the chain is used up";
  EXPECT_EQ(t.Append([](uint8_t*) {}), 6);
  EXPECT_EQ(t.file.IOBlocksUsed(), 6);
  EXPECT_EQ(t.file.GetRecordCount(), 6);
  t.Flush();
  EXPECT_EQ(t.file.GetSize(), 512 + 5 * 768 + 6 * 96);
}

// A miss reads as many records as the cursor expects to read next, but never
// more than the cache's read-ahead limit; work outside a cursor reads one.
TEST(DataFileTest, ReadAheadIsWhatTheCursorExpectsWithinTheLimit) {
  struct TCursor : TCursorContext {
    int32_t ReadAheadCount(TReadDirection direction) override {
      return direction == rdForward ? FExpected : 1;
    }
    bool CacheMissReadLock() override { return false; }
    int32_t FExpected = 1;
  };
  const struct {
    bool WithCursor;
    int32_t Expected;  // what the cursor asks for
    int32_t Read;      // records the one transfer reads
  } cases[] = {{false, 3, 1}, {true, 3, 3}, {true, 0, 1}, {true, 100, 4}};
  test::TTempDir dir;
  const std::string path = dir.File("parts.dat");
  {
    TPartsTable t(path);
    t.Create();
    for (int i = 1; i <= 10; ++i) t.Append([](uint8_t*) {});
    t.Flush();
  }
  const int32_t savedCount = Engine().FMaxDataBufferCount;
  Engine().FMaxDataBufferCount = 16;  // read-ahead limit 16 / 4
  for (const auto& c : cases) {
    TPartsTable t(path);
    t.file.OpenFile();
    ASSERT_EQ(t.file.ReadAheadBuffers(), 4);
    TCursor cursor;
    cursor.FExpected = c.Expected;
    TRecord* slot = t.file.GetRecord(c.WithCursor ? &cursor : nullptr, 2, true, rdForward);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->RecordID(), 2);
    t.file.PutRecord(slot);
    EXPECT_EQ(t.file.Reads(), 1);
    EXPECT_EQ(t.file.TotalReads(), c.Read * int64_t{t.file.RecordLength()}) << c.Expected;
  }
  Engine().FMaxDataBufferCount = savedCount;
}

TEST(DataFileTest, AFreeChainThatLeadsToALiveSlotIsCorruption) {
  test::TTempDir dir;
  TPartsTable t(dir.File("parts.dat"));
  t.Create();
  for (int i = 1; i <= 3; ++i) t.Append([](uint8_t*) {});
  for (int32_t head : {2, 9, -1}) {
    t.file.SetNextFreeRecordNumber(head);
    EXPECT_EQ(ErrorCodeOf([&] { t.file.AllocateRecord(nullptr); }), CAIRN_FILECORRUPT) << head;
  }
  EXPECT_EQ(t.file.IOBlocksUsed(), 3);
}

TEST(DataFileTest, AppendingBeyondTheRecordLimitIsTableFull) {
  test::TTempDir dir;
  TPartsTable t(dir.File("parts.dat"));
  t.Create();
  t.Append([](uint8_t*) {});
  // The header counts as many records as the engine allows.
  const int32_t limit = Engine().LockLayout().FMaximumNumRecords;
  t.file.Header().SetNextEnding(limit + 1);
  t.file.SetNextFreeRecordNumber(0);
  EXPECT_EQ(ErrorCodeOf([&] { t.Append([](uint8_t*) {}); }), CAIRN_TABLEFULL);
}

TEST(DataFileTest, SetFieldDefinitionsLimits) {
  test::TTempDir dir;
  TPartsTable t(dir.File("parts.dat"));
  t.file.CreateFile();
  auto code = [&](const TFieldDefinitions& fields) {
    return ErrorCodeOf([&] { t.file.SetFieldDefinitions(fields); });
  };
  TFieldDefinitions blobs;
  for (int i = 0; i < 129; ++i) {
    TFieldDefinition f;
    f.FieldNum = static_cast<uint16_t>(i + 1);
    f.FieldName = "B" + std::to_string(i);
    f.DataType = dtBlob;
    blobs.push_back(f);
  }
  ApplyFieldDefinitionRules({}, blobs, "parts");
  EXPECT_EQ(code(blobs), CAIRN_BLOBLIMIT);
  blobs.pop_back();
  EXPECT_EQ(code(blobs), 0);
  EXPECT_EQ(t.file.BlobFieldCount(), 128);

  // 127 strings of 512 bytes end at 25 + 127 x 514 = 65303; a last string of
  // 230 bytes ends at 65535, 65536 as a record.
  TFieldDefinitions wide;
  for (int i = 0; i < 128; ++i) {
    TFieldDefinition f;
    f.FieldNum = static_cast<uint16_t>(i + 1);
    f.FieldName = "S" + std::to_string(i);
    f.DataType = dtString;
    f.Length = i < 127 ? 512 : 230;
    wide.push_back(f);
  }
  ApplyFieldDefinitionRules({}, wide, "parts");
  EXPECT_EQ(RecordLengthFor(wide), 65536u);
  EXPECT_EQ(code(wide), CAIRN_RECTOOBIG);
  wide.back().Length = 220;  // 65303 + 222 = 65525, 65528 as a record
  ApplyFieldDefinitionRules({}, wide, "parts");
  EXPECT_EQ(code(wide), 0);
  EXPECT_EQ(t.file.RecordLength(), 65528);
}

void WriteOneRecordTable(const std::string& path) {
  TPartsTable t(path);
  t.Create();
  t.Append([](uint8_t*) {});
  t.Flush();
  t.file.CloseFile();
}

// Opens a copy of a valid parts file with some bytes changed.
uint16_t OpenPatched(const std::function<void(std::string&)>& patch) {
  test::TTempDir dir;
  const std::string path = dir.File("parts.dat");
  WriteOneRecordTable(path);
  std::string bytes = test::ReadFileBytes(path);
  patch(bytes);
  test::WriteFileBytes(path, bytes);
  TPartsTable t(path);
  try {
    t.file.OpenFile();
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Items().TableName, "parts");
    return e.ErrorCode();
  }
  return 0;
}

TEST(DataFileTest, OpenRefusesOtherVersionsSignaturesAndDamagedCounts) {
  auto u16 = [](std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto i32 = [](std::string& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> patch;
    uint16_t code;
  } cases[] = {
      {"intact", [](std::string&) {}, 0},
      {"version 5", [](std::string& b) { b[8] = 5; }, CAIRN_OLDVERSION},
      {"version 0", [](std::string& b) { b[8] = 0; }, CAIRN_OLDVERSION},
      {"version 7", [](std::string& b) { b[8] = 7; }, CAIRN_BADSIGNATURE},
      {"signature", [](std::string& b) { b[12] ^= 1; }, CAIRN_BADSIGNATURE},
      {"1025 fields", [&](std::string& b) { u16(b, 47, 1025); }, CAIRN_HEADERCORRUPT},
      {"0 fields", [&](std::string& b) { u16(b, 47, 0); }, CAIRN_HEADERCORRUPT},
      {"fields past the end", [&](std::string& b) { u16(b, 47, 9); }, CAIRN_HEADERCORRUPT},
      {"record length 0", [&](std::string& b) { u16(b, 45, 0); }, CAIRN_HEADERCORRUPT},
      {"record too short for its fields", [&](std::string& b) { u16(b, 45, 80); },
       CAIRN_HEADERCORRUPT},
      {"blob count", [&](std::string& b) { u16(b, 49, 3); }, CAIRN_HEADERCORRUPT},
      {"blob block size", [&](std::string& b) { i32(b, 51, 1 << 30); }, CAIRN_HEADERCORRUPT},
      {"index page size", [&](std::string& b) { i32(b, 59, -4096); }, CAIRN_HEADERCORRUPT},
      {"next ending 0", [&](std::string& b) { i32(b, 29, 0); }, CAIRN_HEADERCORRUPT},
      {"field offset past the record", [&](std::string& b) { u16(b, 512 + 768 * 4 + 172, 95); },
       CAIRN_HEADERCORRUPT},
      {"cut inside the header", [](std::string& b) { b.resize(300); }, CAIRN_HEADERCORRUPT},
      {"empty file", [](std::string& b) { b.clear(); }, CAIRN_HEADERCORRUPT},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenPatched(c.patch), c.code) << c.what;
}

// A stray byte past the last slot is what an insert cut off before its
// header leaves: opening accepts it, the repair cuts it.
TEST(DataFileTest, CheckAcceptsAStrayByteAndRepairCutsIt) {
  test::TTempDir dir;
  const std::string path = dir.File("parts.dat");
  WriteOneRecordTable(path);
  test::WriteFileBytes(path, test::ReadFileBytes(path) + "x");
  TPartsTable t(path);
  t.file.OpenFile();
  t.file.CheckHeader();
  std::vector<std::string> log;
  EXPECT_FALSE(t.file.RepairHeader([&](const std::string& m) { log.push_back(m); }, false));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Physical records not aligned on even record size boundaries, error fixed"}));
  EXPECT_EQ(t.file.GetSize(), 512 + 5 * 768 + 96);
  t.file.CheckHeader();
  EXPECT_TRUE(t.file.RepairHeader(nullptr, true));
}

TEST(DataFileTest, ClearHeaderEmptiesTheTableAndKeepsTheDefinitions) {
  test::TTempDir dir;
  TPartsTable t(dir.File("parts.dat"));
  t.Create();
  t.file.SetLastBlobSignature(40);
  t.file.SetLastAutoIncID(7);
  for (int i = 0; i < 3; ++i) t.Append([](uint8_t*) {});
  t.Delete(2);
  t.Flush();
  t.file.ClearHeader();
  TDataHeader h = t.file.GetHeader();
  EXPECT_EQ(h.UpdateStamp, 0);
  EXPECT_EQ(h.NextFreeRecord, 0);
  EXPECT_EQ(h.NextEndingRecord, 1);
  EXPECT_EQ(h.LastRecordID, 0);
  EXPECT_EQ(h.LastAutoIncID, 0);
  EXPECT_EQ(h.RecordCount, 0);
  EXPECT_EQ(h.LastBlobSignature, 40);
  EXPECT_EQ(h.FieldCount, 5);
  EXPECT_EQ(t.file.GetSize(), 512 + 5 * 768);
  EXPECT_EQ(t.Append([](uint8_t*) {}), 1);
}

TEST(DataFileTest, IdentifiersAndAutoIncrementValues) {
  test::TTempDir dir;
  TTableFileOwner owner;
  owner.FTableName = "ids";
  TDataFile file(owner);
  file.FFileName = dir.File("ids.dat");
  file.FExclusive = true;
  file.CreateFile();
  TFieldDefinitions fields(2);
  fields[0].FieldNum = 1, fields[0].FieldName = "Id", fields[0].DataType = dtInteger;
  fields[0].SubType = stAutoInc;
  fields[1].FieldNum = 2, fields[1].FieldName = "N", fields[1].DataType = dtInteger;
  ApplyFieldDefinitionRules({}, fields, "ids");
  file.SetFieldDefinitions(fields);
  const auto& id = file.FieldDefinitions()[0];

  TBytes r(file.RecordLength(), 0);
  auto idOf = [&] {
    uint8_t v[4];
    EXPECT_TRUE(GetFieldValue(id, r.data(), v));
    return LoadLE<int32_t>(v);
  };
  // A blank auto-increment field gets the next value; the counter moves when
  // the record is stored.
  file.SetLastAutoIncID(10);
  file.PrepareAutoIncFields(r.data());
  EXPECT_EQ(idOf(), 11);
  EXPECT_EQ(file.GetLastAutoIncID(), 10);
  EXPECT_EQ(file.ConfirmAutoIncFields(r.data()), 11);
  // A given value is kept and raises the counter.
  uint8_t v[4];
  StoreLE<int32_t>(v, 1000);
  PutFieldValue(id, r.data(), v);
  file.PrepareAutoIncFields(r.data());
  EXPECT_EQ(idOf(), 1000);
  EXPECT_EQ(file.ConfirmAutoIncFields(r.data()), 1000);
  PutFieldValue(id, r.data(), nullptr);
  file.PrepareAutoIncFields(r.data());
  EXPECT_EQ(idOf(), 1001);

  // Across the wrap: 2147483647, then 1 and 2, never 2147483647 again.
  file.SetLastAutoIncID(2147483646);
  file.SetLastRecordID(2147483646);
  std::vector<int32_t> ids, recordIds;
  for (int i = 0; i < 3; ++i) {
    PutFieldValue(id, r.data(), nullptr);
    file.PrepareAutoIncFields(r.data());
    file.PrepareRecordID(r.data());
    ids.push_back(idOf());
    recordIds.push_back(GetRecordID(r.data()));
    file.ConfirmAutoIncFields(r.data());
    file.ConfirmRecordID(r.data());
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{2147483647, 1, 2}));
  EXPECT_EQ(recordIds, (std::vector<int32_t>{2147483647, 1, 2}));

  file.SetLastBlobSignature(2147483647);
  EXPECT_EQ(file.GetNextBlobSignature(), 1);
  EXPECT_EQ(file.GetLastBlobSignature(), 1);
  EXPECT_TRUE(file.HeaderDirty());
}

TEST(DataFileTest, EncryptedFilesDecipherToThePlainTablesBytes) {
  test::TTempDir dir;
  auto build = [&](const std::string& name, const std::string& password) {
    TPartsTable t(dir.File(name), password);
    t.Create();
    t.Append([&](uint8_t* r) { FillBolt(t.file, r); });
    t.Append([&](uint8_t* r) { FillName(t.file, r, "Nut"); });
    t.Delete(1);
    t.Flush();
    t.file.CloseFile();
    const std::string raw = test::ReadFileBytes(dir.File(name));
    return TBytes(raw.begin(), raw.end());
  };
  const TBytes plain = build("plain.dat", "");
  const TBytes coded = build("coded.dat", "s3cret");
  ASSERT_EQ(plain.size(), coded.size());

  TDataPassword password;
  password.Initialize("s3cret");
  // The header is stored in clear: the same bytes but for Encrypted, Digest
  // and the time of writing.
  TBytes header(coded.begin(), coded.begin() + 512);
  EXPECT_EQ(header[172], 1);
  EXPECT_EQ(TMD5Digest::FromBytes(&header[173]), password.EncipheredDigest());
  header[172] = 0;
  std::fill(header.begin() + 173, header.begin() + 189, 0);
  std::copy(plain.begin() + 63, plain.begin() + 71, header.begin() + 63);
  EXPECT_EQ(header, TBytes(plain.begin(), plain.begin() + 512));
  // The definitions decipher as one run, each slot on its own.
  TBytes run(coded.begin() + 512, coded.begin() + 512 + 5 * 768);
  EXPECT_NE(run, TBytes(plain.begin() + 512, plain.begin() + 512 + 5 * 768));
  password.Decrypt(run.data(), run.size());
  EXPECT_EQ(run, TBytes(plain.begin() + 512, plain.begin() + 512 + 5 * 768));
  for (size_t at = 512 + 5 * 768; at < coded.size(); at += 96) {
    TBytes slot(coded.begin() + static_cast<std::ptrdiff_t>(at),
                coded.begin() + static_cast<std::ptrdiff_t>(at + 96));
    password.Decrypt(slot.data(), slot.size());
    EXPECT_EQ(slot, TBytes(plain.begin() + static_cast<std::ptrdiff_t>(at),
                           plain.begin() + static_cast<std::ptrdiff_t>(at + 96)));
  }

  // It opens with the password and reads back in clear; without it, 10498.
  TPartsTable withPassword(dir.File("coded.dat"), "s3cret");
  withPassword.file.OpenFile();
  TRecord* slot = withPassword.file.GetRecord(nullptr, 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(slot->Data() + 26), "Nut");
  withPassword.file.PutRecord(slot);
  withPassword.file.CloseFile();
  for (const char* wrong : {"", "S3cret"}) {
    TPartsTable other(dir.File("coded.dat"), wrong);
    EXPECT_EQ(ErrorCodeOf([&] { other.file.OpenFile(); }), CAIRN_NOTSUFFTABLERIGHTS) << wrong;
  }
}

TEST(DataFileTest, RecordAndTableLocksUseTheEngineLockBytes) {
  test::TTempDir dir;
  TPartsTable a(dir.File("parts.dat"));
  a.Create();
  a.Flush();
  TPartsTable b(dir.File("parts.dat"));
  b.file.FExclusive = false;
  a.file.CloseFile();
  a.file.FExclusive = false;
  a.file.OpenFile();
  b.file.OpenFile();
  EXPECT_TRUE(a.file.LockRecord(7));
  EXPECT_FALSE(b.file.LockRecord(7));
  EXPECT_TRUE(b.file.LockRecord(8));
  EXPECT_FALSE(b.file.LockTable()) << "the table lock covers the record bytes";
  EXPECT_TRUE(a.file.UnlockRecord(7));
  EXPECT_TRUE(b.file.UnlockRecord(8));
  EXPECT_TRUE(b.file.LockTable());
  EXPECT_FALSE(a.file.LockRecord(1));
  EXPECT_TRUE(b.file.UnlockTable());
  EXPECT_TRUE(a.file.LockSemaphore(3));
  EXPECT_FALSE(b.file.LockSemaphore(3));
  EXPECT_TRUE(b.file.LockSemaphore(4));
  EXPECT_TRUE(a.file.UnlockSemaphore(3));
  EXPECT_TRUE(b.file.UnlockSemaphore(4));
}

}  // namespace
}  // namespace cairn
