#include "engine/storage/data_file_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "engine/storage/record_layout.h"
#include "platform/os_calls.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"

namespace cairn {
namespace {

// A consistent header for: Name string(10), Born date, Notes blob; RecordLength
// 25 + 12 + 5 + 9 = 51 -> 56; three record slots.
struct THeaderFixture {
  TDataHeader header;
  TFieldDefinitions fields;
  int64_t fileSize = 0;

  THeaderFixture()
      : fields(test::LayOutFields({{"Name", dtString, 10}, {"Born", dtDate}, {"Notes", dtBlob}})) {
    header.VersionNum = 6;
    header.FieldCount = 3;
    header.BlobFieldCount = 1;
    header.BlobBlockSize = 512;
    header.IndexPageSize = 4096;
    header.RecordLength = 56;
    header.NextEndingRecord = 4;
    fileSize = 512 + 3 * 768 + 3 * 56;
  }

  uint16_t Check() {
    return test::ErrorCodeOf([&] { CheckDataHeader(header, fields, fileSize, "people"); });
  }
};

TEST(DataHeaderCheckTest, EachInconsistencyIsHeaderCorruption) {
  using TChange = std::function<void(THeaderFixture&)>;
  const struct {
    const char* what;
    TChange change;
    uint16_t code;
  } cases[] = {
      {"consistent", [](auto&) {}, 0},
      {"empty table", [](auto& t) { t.fileSize = 512 + 3 * 768, t.header.NextEndingRecord = 1; },
       0},
      {"unknown locale", [](auto& t) { t.header.LocaleID = 0x7FFF0001; }, CAIRN_CANNOTLOADLDDRV},
      {"empty name", [](auto& t) { t.fields[1].FieldName = ""; }, CAIRN_HEADERCORRUPT},
      {"digit first", [](auto& t) { t.fields[1].FieldName = "9x"; }, CAIRN_HEADERCORRUPT},
      {"long name", [](auto& t) { t.fields[1].FieldName = std::string(61, 'a'); },
       CAIRN_HEADERCORRUPT},
      {"same name", [](auto& t) { t.fields[1].FieldName = " name"; }, CAIRN_HEADERCORRUPT},
      {"type 0", [](auto& t) { t.fields[1].DataType = 0; }, CAIRN_HEADERCORRUPT},
      {"long string", [](auto& t) { t.fields[0].Length = 513; }, CAIRN_HEADERCORRUPT},
      {"date length", [](auto& t) { t.fields[1].Length = 4; }, CAIRN_HEADERCORRUPT},
      {"bad default", [](auto& t) { t.fields[1].Default = "yesterday"; }, CAIRN_HEADERCORRUPT},
      {"blob minimum", [](auto& t) { t.fields[2].Minimum = "1"; }, CAIRN_HEADERCORRUPT},
      {"decimals", [](auto& t) { t.fields[1].Decimals = 2; }, CAIRN_HEADERCORRUPT},
      {"offset", [](auto& t) { t.fields[2].Offset = 43; }, CAIRN_HEADERCORRUPT},
      {"field number", [](auto& t) { t.fields[2].FieldNum = 7; }, CAIRN_HEADERCORRUPT},
      {"record length", [](auto& t) { t.header.RecordLength = 64; }, CAIRN_HEADERCORRUPT},
      // One slot beyond the count, whole or not, is an insert cut off
      // before its header was written; more is damage.
      {"one byte more", [](auto& t) { t.fileSize += 1; }, 0},
      {"a slot more", [](auto& t) { t.header.NextEndingRecord = 3; }, 0},
      {"a slot and a byte more", [](auto& t) { t.header.NextEndingRecord = 3, t.fileSize += 1; },
       CAIRN_HEADERCORRUPT},
      {"two slots more", [](auto& t) { t.header.NextEndingRecord = 2; }, CAIRN_HEADERCORRUPT},
      {"a slot less", [](auto& t) { t.header.NextEndingRecord = 5; }, CAIRN_HEADERCORRUPT},
      {"a byte less", [](auto& t) { t.fileSize -= 1; }, CAIRN_HEADERCORRUPT},
      {"no slot counted",
       [](auto& t) { t.header.NextEndingRecord = 0, t.fileSize = 512 + 3 * 768; },
       CAIRN_HEADERCORRUPT},
      {"free head past end", [](auto& t) { t.header.NextFreeRecord = 4; }, CAIRN_HEADERCORRUPT},
      {"negative free head", [](auto& t) { t.header.NextFreeRecord = -1; }, CAIRN_HEADERCORRUPT},
  };
  for (const auto& c : cases) {
    THeaderFixture t;
    c.change(t);
    EXPECT_EQ(t.Check(), c.code) << c.what;
  }
}

TEST(DataHeaderCheckTest, OpenRefusesCountsThatCannotBeTrusted) {
  using TChange = std::function<void(THeaderFixture&)>;
  const struct {
    const char* what;
    TChange change;
    bool valid;
  } cases[] = {
      {"consistent", [](auto&) {}, true},
      {"no fields", [](auto& t) { t.header.FieldCount = 0; }, false},
      {"1025 fields", [](auto& t) { t.header.FieldCount = 1025; }, false},
      {"definitions past the end", [](auto& t) { t.fileSize = 512 + 2 * 768; }, false},
      {"record length 0", [](auto& t) { t.header.RecordLength = 0; }, false},
      {"record length 65535", [](auto& t) { t.header.RecordLength = 65535; }, false},
      {"ending record 0", [](auto& t) { t.header.NextEndingRecord = 0; }, false},
      {"129 blob fields", [](auto& t) { t.header.BlobFieldCount = 129; }, false},
      {"blob block 63", [](auto& t) { t.header.BlobBlockSize = 63; }, false},
      {"page 512", [](auto& t) { t.header.IndexPageSize = 512; }, false},
      {"page 32768", [](auto& t) { t.header.IndexPageSize = 32768; }, false},
      {"blob count off", [](auto& t) { t.header.BlobFieldCount = 2; }, false},
      {"field past the record", [](auto& t) { t.header.RecordLength = 48; }, false},
      {"field before the fields", [](auto& t) { t.fields[0].Offset = 3; }, false},
      {"stored size ignored", [](auto& t) { t.fields[0].DataSize = 60000; }, true},
  };
  for (const auto& c : cases) {
    THeaderFixture t;
    c.change(t);
    const uint16_t code = test::ErrorCodeOf([&] {
      ValidateDataHeaderCounts(t.header, t.fileSize, "people");
      ValidateDataHeaderLayout(t.header, t.fields, "people");
    });
    EXPECT_EQ(code, c.valid ? 0 : CAIRN_HEADERCORRUPT) << c.what;
  }
}

TEST(DataHeaderRepairTest, ReportsAndFixesEachFinding) {
  THeaderFixture t;
  t.fields[0].FieldName = "";
  t.fields[1].FieldName = "born";
  t.fields[2].FieldName = "Born";
  t.fields[1].Length = 9;
  t.fields[1].Default = "never";
  t.fields[2].Offset = 50;  // 42
  t.fields[2].FieldNum = 9;
  t.header.RecordLength = 64;
  t.header.NextFreeRecord = -2;
  t.header.BlobFieldCount = 0;
  t.fileSize = 512 + 3 * 768 + 3 * 56 + 1;

  for (bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly);
    THeaderFixture r = t;
    std::vector<std::string> log;
    int64_t truncateTo = 0;
    EXPECT_FALSE(RepairDataHeader(
        r.header, r.fields, r.fileSize, verifyOnly, [&](const std::string& m) { log.push_back(m); },
        truncateTo));
    const std::string s = verifyOnly ? " in table header" : " in table header, error fixed";
    const std::string e = verifyOnly ? "" : ", error fixed";
    std::vector<std::string> expected = {
        "Invalid field name (blank) for field # 1" + s,
    };
    if (verifyOnly) expected.push_back("Invalid field name (first character) for field " + s);
    expected.insert(
        expected.end(),
        {
            "Invalid field name (duplicate) for field born" + s,
            "Invalid field length for field " + std::string(verifyOnly ? "born" : "_2born") + s,
            "Invalid default value for field " + std::string(verifyOnly ? "born" : "_2born") + s,
            // The first duplicate was renamed already when fixing.
        });
    if (verifyOnly) expected.push_back("Invalid field name (duplicate) for field Born" + s);
    expected.insert(expected.end(),
                    {
                        "Invalid field offset for field Born" + s,
                        "Invalid field number for field Born" + s,
                        "Invalid physical record length in table header" + e,
                        "Physical records not aligned on even record size boundaries" + e,
                    });
    // Under verification the record length stays wrong, and so does the count.
    if (verifyOnly) expected.push_back("Physical record count not correct");
    expected.insert(expected.end(), {
                                        "Invalid next free record pointer" + e,
                                        "Invalid BLOB field count in table header" + e,
                                    });
    EXPECT_EQ(log, expected);
    if (verifyOnly) {
      EXPECT_EQ(truncateTo, -1);
      EXPECT_EQ(r.header.RecordLength, 64);
      continue;
    }
    EXPECT_EQ(r.fields[0].FieldName, "Repaired_Fld1");
    EXPECT_EQ(r.fields[1].FieldName, "_2born");
    EXPECT_EQ(r.fields[1].Length, 0);
    EXPECT_EQ(r.fields[1].Default, "");
    EXPECT_EQ(r.fields[2].Offset, 42);
    EXPECT_EQ(r.fields[2].FieldNum, 3);
    EXPECT_EQ(r.header.RecordLength, 56);
    EXPECT_EQ(truncateTo, t.fileSize - 1);
    EXPECT_EQ(r.header.NextEndingRecord, 4);
    EXPECT_EQ(r.header.NextFreeRecord, 0);
    EXPECT_EQ(r.header.BlobFieldCount, 1);
    EXPECT_TRUE(r.header.IsDirty);
    // A repaired header passes the check.
    r.fileSize = truncateTo;
    EXPECT_EQ(r.Check(), 0);
  }

  THeaderFixture clean;
  int64_t truncateTo = 0;
  EXPECT_TRUE(
      RepairDataHeader(clean.header, clean.fields, clean.fileSize, true, nullptr, truncateTo));
}

TEST(DataHeaderRepairTest, LengthMessagesCarryTheLength) {
  THeaderFixture t;
  t.fields[0].Length = 600;
  std::vector<std::string> log;
  int64_t cut;
  RepairDataHeader(
      t.header, t.fields, t.fileSize, false, [&](const std::string& m) { log.push_back(m); }, cut);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Invalid field length for field Name in table header (600), error fixed");
  EXPECT_EQ(t.fields[0].Length, 512);
  EXPECT_EQ(t.fields[0].DataSize, 513);

  THeaderFixture z;
  z.fields[0].Length = 0;
  log.clear();
  RepairDataHeader(
      z.header, z.fields, z.fileSize, false, [&](const std::string& m) { log.push_back(m); }, cut);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0],
            "Invalid field length for field Name in table header (0), error cannot be fixed");
}

TEST(InitRecordTest, DefaultsOfEveryKind) {
  struct Case {
    uint8_t type;
    const char* text;
  } cases[] = {{dtString, "CURRENT_GUID"}, {dtString, "n/a"},
               {dtDate, "1815-06-18"},     {dtBoolean, "True"},
               {dtSmallInt, "-7"},         {dtInteger, "123456"},
               {dtWord, "65535"},          {dtLargeInt, "-9000000000"},
               {dtFloat, "2.5"},           {dtBCD, "12.34567"},
               {dtTime, "12:30"},          {dtTimestamp, "current_time"},
               {dtDate, "Current_Date"},   {dtBlob, ""}};
  std::vector<test::TFieldSpec> specs;
  for (const auto& c : cases)
    specs.push_back({"F" + std::to_string(specs.size()), c.type,
                     uint16_t(c.type == dtString ? 40 : 0), 0, uint8_t(c.type == dtBCD ? 2 : 0)});
  TFieldDefinitions fields = test::LayOutFields(specs);
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Default = cases[i].text;
  std::vector<uint8_t> r(RecordLengthFor(fields), 0xEE);
  InitRecord(r.data(), static_cast<uint32_t>(r.size()), fields);
  auto at = [&](size_t i) { return &r[fields[i].Offset + 1]; };
  std::string guid(reinterpret_cast<const char*>(at(0)));
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(1))), "n/a");
  EXPECT_EQ(LoadLE<int32_t>(at(2)), EncodeDate(1815, 6, 18));
  EXPECT_EQ(LoadLE<uint16_t>(at(3)), 1);
  EXPECT_EQ(LoadLE<int16_t>(at(4)), -7);
  EXPECT_EQ(LoadLE<int32_t>(at(5)), 123456);
  EXPECT_EQ(LoadLE<uint16_t>(at(6)), 65535);
  EXPECT_EQ(LoadLE<int64_t>(at(7)), -9000000000LL);
  EXPECT_EQ(LoadLE<double>(at(8)), 2.5);
  int64_t money = 0;
  ASSERT_TRUE(BcdToCurrency(at(9), money));
  EXPECT_EQ(money, 123400) << "rounded to four places, stored at the scale of 2";
  EXPECT_EQ(LoadLE<int32_t>(at(10)), EncodeTime(12, 30, 0, 0));
  int32_t day, ms;
  ASSERT_TRUE(DecodeTimestamp(LoadLE<double>(at(11)), day, ms));
  EXPECT_EQ(day, kDateDelta) << "the time now on day 0";
  EXPECT_GT(LoadLE<int32_t>(at(12)), EncodeDate(2020, 1, 1));
  for (size_t i = 0; i + 1 < fields.size(); ++i) EXPECT_EQ(r[fields[i].Offset], 1) << i;
  EXPECT_EQ(r[fields.back().Offset], 0);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r.back(), 0);
}

// A GUID default that the kernel's random source cannot serve is the mapped
// operating-system error, not a crash and not a record without its value.
TEST(InitRecordTest, AGuidDefaultWithoutRandomBytesRaisesTheMappedError) {
  TFieldDefinitions fields = test::LayOutFields({{"Id", dtString, 40, 0, 0}});
  fields[0].Default = "CURRENT_GUID";
  std::vector<uint8_t> r(RecordLengthFor(fields), 0);
  struct {
    int Error;
    uint16_t Code;
  } cases[] = {{ENOSYS, CAIRN_OSUNKNOWN}, {ENOMEM, CAIRN_OSENOMEM}};
  for (const auto& c : cases) {
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Random, 1, c.Error, -1, 0});
    TOSCallsScope scope(faults);
    try {
      InitRecord(r.data(), static_cast<uint32_t>(r.size()), fields);
      ADD_FAILURE() << "no error for " << c.Error;
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.SystemErrorCode(), c.Error);
    }
  }
}

}  // namespace
}  // namespace cairn
