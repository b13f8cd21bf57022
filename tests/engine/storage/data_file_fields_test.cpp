#include "engine/storage/data_file_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {
namespace {

using TBytes = std::vector<uint8_t>;

void PutBytes(TBytes& b, size_t offset, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}
void PutText(TBytes& b, size_t offset, const std::string& text) {
  b[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(&b[offset + 1], text.data(), text.size());
}

TEST(FieldDefinitionTest, EncodesTheStoredLayoutByteForByte) {
  TFieldDefinition f;
  f.FieldNum = 0x0203;
  f.FieldName = "Price";
  f.Description = "Unit price";
  f.DataType = dtBCD;
  f.Decimals = 2;
  f.DataSize = 34;
  f.DataDecimals = 2;
  f.Offset = 0x0125;
  f.Required = true;
  f.CharCase = fcUpperCase;
  f.Minimum = "0";
  f.Maximum = "9999.99";
  f.Default = "1.5";
  f.Compression = 0;
  f.Hidden = true;  // memory only: not stored
  f.FieldPos = 7;   // memory only: not stored
  f.FieldOrigin = "Other.Price";

  TBytes expected(768, 0);
  PutBytes(expected, 0, {0x03, 0x02});
  PutText(expected, 2, "Price");
  PutText(expected, 63, "Unit price");
  PutBytes(expected, 164, {8, 0, 0, 0, 2, 34, 0, 2, 0x25, 0x01, 1, 2});
  PutText(expected, 176, "0");
  PutText(expected, 277, "9999.99");
  PutText(expected, 378, "1.5");

  TBytes out(768, 0xEE);
  f.Encode(out.data());
  EXPECT_EQ(out, expected);

  TFieldDefinition back = TFieldDefinition::Decode(expected.data());
  EXPECT_EQ(back.FieldNum, f.FieldNum);
  EXPECT_EQ(back.FieldName, f.FieldName);
  EXPECT_EQ(back.Description, f.Description);
  EXPECT_EQ(back.DataType, f.DataType);
  EXPECT_EQ(back.Decimals, 2);
  EXPECT_EQ(back.DataSize, 34);
  EXPECT_EQ(back.DataDecimals, 2);
  EXPECT_EQ(back.Offset, 0x0125);
  EXPECT_TRUE(back.Required);
  EXPECT_EQ(back.CharCase, fcUpperCase);
  EXPECT_EQ(back.Minimum, "0");
  EXPECT_EQ(back.Maximum, "9999.99");
  EXPECT_EQ(back.Default, "1.5");
  EXPECT_FALSE(back.Hidden);
  EXPECT_EQ(back.FieldPos, 0);
}

TEST(FieldDefinitionTest, OverlongTextsAreCutOnWriteAndBoundedOnRead) {
  TFieldDefinition f;
  f.FieldName = std::string(59, 'n') + "\xC3\xA9";  // 61 bytes, the last character cut whole
  f.Description = std::string(150, 'd');
  TBytes out(768);
  f.Encode(out.data());
  EXPECT_EQ(out[2], 59);
  EXPECT_EQ(out[63], 100);
  EXPECT_EQ(TFieldDefinition::Decode(out.data()).Description, std::string(100, 'd'));

  // A length byte beyond its slot reads on into the following bytes.
  out[2] = 70;
  EXPECT_EQ(TFieldDefinition::Decode(out.data()).FieldName.size(), 70u);
  out[378] = 255;
  EXPECT_EQ(TFieldDefinition::Decode(out.data()).Default.size(), 255u);
}

TEST(FieldDefinitionTest, DataSizesFollowTheTypeTable) {
  struct Case {
    uint8_t type, subType;
    uint16_t length, size;
  } cases[] = {{dtString, 0, 10, 11},  {dtString, stWideChar, 10, 21}, {dtDate, 0, 0, 4},
               {dtBlob, stMemo, 0, 8}, {dtBoolean, 0, 0, 2},           {dtSmallInt, 0, 0, 2},
               {dtInteger, 0, 0, 4},   {dtFloat, stMoney, 0, 8},       {dtBCD, 0, 0, 34},
               {dtBytes, 0, 512, 512}, {dtTime, 0, 0, 4},              {dtTimestamp, 0, 0, 8},
               {dtWord, 0, 0, 2},      {dtVarBytes, 0, 3, 3},          {dtLargeInt, 0, 0, 8}};
  for (const auto& c : cases) EXPECT_EQ(FieldDataSize(c.type, c.subType, c.length), c.size);

  auto id = RecordIDFieldDefinition();
  EXPECT_EQ(id.FieldNum, 0xFFFF);
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, dtInteger);
  EXPECT_EQ(id.Offset, 5);
  EXPECT_EQ(id.DataSize, 4);
  auto hash = RecordHashFieldDefinition();
  EXPECT_EQ(hash.FieldNum, 0xFFFE);
  EXPECT_EQ(hash.FieldName, "RecordHash");
  EXPECT_EQ(hash.DataType, dtBytes);
  EXPECT_EQ(hash.SubType, stRecordHash);
  EXPECT_EQ(hash.Length, 16);
  EXPECT_EQ(hash.Offset, 9);
}

TFieldDefinition Field(const std::string& name, uint8_t type, uint16_t length = 0,
                       uint8_t subType = 0) {
  static uint16_t num = 0;
  TFieldDefinition f;
  f.FieldNum = ++num;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.Length = length;
  return f;
}

uint16_t RuleError(const TTableDefinitionRules& rules, TFieldDefinitions fields) {
  try {
    ApplyFieldDefinitionRules(rules, fields, "parts");
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Items().TableName, "parts");
    return e.ErrorCode();
  }
  return 0;
}

TEST(FieldDefinitionRulesTest, AssignsOffsetsAndNormalisesDefinitions) {
  TFieldDefinitions fields = {Field("  Name ", dtString, 10), Field("Count", dtInteger, 9),
                              Field("Price", dtBCD), Field("Flag", dtBoolean)};
  fields[1].Decimals = 3;
  fields[2].Decimals = 2;
  ApplyFieldDefinitionRules({}, fields, "t");
  EXPECT_EQ(fields[0].FieldName, "Name");
  EXPECT_EQ(fields[0].DataSize, 11);
  EXPECT_EQ(fields[0].Offset, 25);
  EXPECT_EQ(fields[1].Length, 0) << "only strings and byte fields keep a length";
  EXPECT_EQ(fields[1].Decimals, 0) << "only BCD keeps decimals";
  EXPECT_EQ(fields[1].Offset, 37);
  EXPECT_EQ(fields[2].DataDecimals, 2);
  EXPECT_EQ(fields[2].Offset, 42);
  EXPECT_EQ(fields[3].Offset, 77);
  EXPECT_EQ(RecordLengthFor(fields), 80u);  // 25 + 12 + 5 + 35 + 3 = 80

  TFieldDefinitions one = {Field("S", dtString, 10)};
  ApplyFieldDefinitionRules({}, one, "t");
  EXPECT_EQ(RecordLengthFor(one), 40u);  // 37 rounded up
}

TEST(FieldDefinitionRulesTest, EachRuleRaisesItsCode) {
  TTableDefinitionRules plain;
  auto with = [&](std::function<void(TTableDefinitionRules&)> change) {
    TTableDefinitionRules r = plain;
    change(r);
    return r;
  };
  auto one = [](TFieldDefinition f) { return TFieldDefinitions{Field("A", dtInteger), f}; };
  auto compressed = [](uint8_t type, uint8_t level) {
    auto f = Field("B", type);
    f.Compression = level;
    return f;
  };
  auto texted = [](uint8_t type, const char* def, const char* min, const char* max) {
    auto f = Field("B", type);
    f.Default = def;
    f.Minimum = min;
    f.Maximum = max;
    return f;
  };
  auto expression = Field("B", dtInteger);
  expression.ExpressionField = true;
  auto sameNum = Field("B", dtInteger);
  TFieldDefinitions dupNum = {Field("A", dtInteger), sameNum};
  dupNum[1].FieldNum = dupNum[0].FieldNum;

  struct Case {
    const char* what;
    TTableDefinitionRules rules;
    TFieldDefinitions fields;
    uint16_t code;
  } cases[] = {
      {"valid", plain, one(Field("B", dtString, 512)), 0},
      {"blank password", with([](auto& r) { r.Encrypted = true, r.Password = "   "; }),
       one(Field("B", dtDate)), CAIRN_INVALIDPASSWORD},
      {"long password", with([](auto& r) { r.Encrypted = true, r.Password = std::string(129, 'p'); }),
       one(Field("B", dtDate)), CAIRN_INVALIDPASSWORD},
      {"128 after trimming",
       with([](auto& r) { r.Encrypted = true, r.Password = " " + std::string(128, 'p') + " "; }),
       one(Field("B", dtDate)), 0},
      {"unknown locale", with([](auto& r) { r.LocaleID = 0x7FFF0001; }), one(Field("B", dtDate)),
       CAIRN_CANNOTLOADLDDRV},
      {"no fields", plain, {}, CAIRN_FLDLIMIT},
      {"small page", with([](auto& r) { r.IndexPageSize = 1023; }), one(Field("B", dtDate)),
       CAIRN_INDEXLIMIT},
      {"31 indexes", with([](auto& r) { r.SecondaryIndexCount = 31; }), one(Field("B", dtDate)),
       CAIRN_INDEXLIMIT},
      {"small blob block", with([](auto& r) { r.BlobBlockSize = 63; }), one(Field("B", dtDate)),
       CAIRN_BLOBLIMIT},
      {"big blob block", with([](auto& r) { r.BlobBlockSize = 65537; }), one(Field("B", dtDate)),
       CAIRN_BLOBLIMIT},
      {"empty name", plain, one(Field("  ", dtDate)), CAIRN_INVALIDFIELDNAME},
      {"reserved name", plain, one(Field("recordid", dtDate)), CAIRN_INVALIDFIELDNAME},
      {"reserved hash name", plain, one(Field("RECORDHASH", dtDate)), CAIRN_INVALIDFIELDNAME},
      {"digit first", plain, one(Field("1st", dtDate)), CAIRN_INVALIDFIELDNAME},
      {"61 bytes", plain, one(Field(std::string(61, 'x'), dtDate)), CAIRN_INVALIDFIELDNAME},
      {"60 bytes", plain, one(Field(std::string(60, 'x'), dtDate)), 0},
      {"high byte first", plain, one(Field("\xC3\xA9t\xC3\xA9", dtDate)), 0},
      {"duplicate name", plain, one(Field(" a ", dtDate)), CAIRN_INVALIDFIELDNAME},
      {"duplicate number", plain, dupNum, CAIRN_INVALIDFLDTYPE},
      {"type 0", plain, one(Field("B", dtNone)), CAIRN_INVALIDFLDTYPE},
      {"unknown type", plain, one(Field("B", 13)), CAIRN_INVALIDFLDTYPE},
      {"string length 0", plain, one(Field("B", dtString, 0)), CAIRN_INVALIDFLDTYPE},
      {"string length 513", plain, one(Field("B", dtString, 513)), CAIRN_INVALIDFLDTYPE},
      {"wide length 257", plain, one(Field("B", dtString, 257, stWideChar)), CAIRN_INVALIDFLDTYPE},
      {"bytes length 513", plain, one(Field("B", dtVarBytes, 513)), CAIRN_INVALIDFLDTYPE},
      {"bad default", plain, one(texted(dtInteger, "x", "", "")), CAIRN_INVALIDVCHKSTRUCT},
      {"bad minimum", plain, one(texted(dtSmallInt, "", "40000", "")), CAIRN_INVALIDVCHKSTRUCT},
      {"bad maximum", plain, one(texted(dtDate, "", "", "2001-02-30")), CAIRN_INVALIDVCHKSTRUCT},
      {"blob default", plain, one(texted(dtBlob, "x", "", "")), CAIRN_INVALIDVCHKSTRUCT},
      {"good texts", plain, one(texted(dtTimestamp, "CURRENT_TIMESTAMP", "1800-01-01", "23:00")), 0},
      {"compressed integer", plain, one(compressed(dtInteger, 1)), CAIRN_INVALIDFLDTYPE},
      {"blob level 10", plain, one(compressed(dtBlob, 10)), CAIRN_INVALIDFLDTYPE},
      {"blob level 9", plain, one(compressed(dtBlob, 9)), 0},
      {"expression field", plain, one(expression), CAIRN_INVALIDFLDTYPE},
      {"expression allowed", with([](auto& r) { r.AllowExpressionFields = true; }), one(expression), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RuleError(c.rules, c.fields), c.code) << c.what;

  TFieldDefinitions tooMany;
  for (int i = 0; i < 1025; ++i) tooMany.push_back(Field("F" + std::to_string(i), dtSmallInt));
  EXPECT_EQ(RuleError(plain, tooMany), CAIRN_FLDLIMIT);
  tooMany.pop_back();
  EXPECT_EQ(RuleError(plain, tooMany), 0);
}

}  // namespace
}  // namespace cairn
