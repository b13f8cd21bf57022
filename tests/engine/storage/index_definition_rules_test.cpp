#include "engine/storage/index_definition_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/errors.h"
#include "tests/engine/storage/index_test_support.h"

namespace cairn {
namespace {

using test::Field;

// Key parts: Code 100, Name 22, Count 5, Tail 61, Tail2 62, Six 6, Seven 7.
TFieldDefinitions TableFields() {
  return {Field(1, "Code", dtBytes, 99),        Field(2, "Name", dtString, 20),
          Field(3, "Notes", dtBlob, 0, stMemo), Field(4, "Count", dtInteger, 0),
          Field(5, "Tail", dtBytes, 60),        Field(6, "Tail2", dtBytes, 61),
          Field(7, "Six", dtBytes, 5),          Field(8, "Seven", dtBytes, 6)};
}

TIndexDefinition Index(std::string name, std::initializer_list<uint16_t> keyFields,
                       bool unique = false) {
  TIndexDefinition d;
  d.IndexName = std::move(name);
  d.KeyUnique = unique;
  int k = 0;
  for (uint16_t number : keyFields) d.KeyFields[k++] = number;
  return d;
}

// A key of `copies` times Code followed by one more field.
TIndexDefinition CodeRun(int copies, uint16_t last) {
  TIndexDefinition d;
  for (int k = 0; k < copies; ++k) d.KeyFields[k] = 1;
  d.KeyFields[copies] = last;
  return d;
}

struct TRaised {
  uint16_t Code = 0;
  TErrorItems Items;
  std::string Message;
};

TRaised Apply(int32_t pageSize, int indexCount, TIndexDefinitions& indexes) {
  try {
    ApplyIndexDefinitionRules(pageSize, indexCount, indexes, TableFields(), "codes");
  } catch (const ECairnEngineError& e) {
    return {e.ErrorCode(), e.Items(), e.what()};
  }
  return {};
}

TEST(IndexDefinitionRules, RefusalsNameTheIndex) {
  struct TCase {
    const char* Label;
    int32_t PageSize;
    int IndexCount;
    std::function<void(TIndexDefinitions&)> Setup;
    uint16_t Code;
    const char* IndexName;
    const char* FieldItem;
  };
  auto secondary = [](TIndexDefinition d) { return [d](TIndexDefinitions& x) { x[1] = d; }; };
  auto primary = [](TIndexDefinition d) { return [d](TIndexDefinitions& x) { x[0] = d; }; };
  const std::string longName(61, 'n');
  const TCase cases[] = {
      {"31 secondary indexes", 4096, 31, nullptr, CAIRN_INDEXLIMIT, "", ""},
      {"page too small", 1023, 0, nullptr, CAIRN_INDEXLIMIT, "", ""},
      {"page too large", 16385, 0, nullptr, CAIRN_INDEXLIMIT, "", ""},
      {"digit first", 4096, 1, secondary(Index(" 1st", {2})), CAIRN_INVALIDINDEXNAME, "1st", ""},
      {"empty name", 4096, 1, secondary(Index("  ", {2})), CAIRN_INVALIDINDEXNAME, "", ""},
      {"name too long", 4096, 1, secondary(Index(longName, {2})), CAIRN_INVALIDINDEXNAME,
       longName.c_str(), ""},
      {"duplicate name", 4096, 2,
       [](TIndexDefinitions& x) {
         x[1] = Index(" ixName ", {2});
         x[2] = Index("IXNAME", {4});
       },
       CAIRN_INDEXEXISTS, "IXNAME", ""},
      {"unknown field", 4096, 1, secondary(Index("ixA", {2, 77})), CAIRN_INVALIDIDXDESC, "ixA",
       "77"},
      {"blob in the primary", 4096, 0, primary(Index("", {1, 3})), CAIRN_SEARCHCOLREQD, "Primary",
       "Notes"},
      {"key 1362 in 4 KB pages", 4096, 0, primary(CodeRun(13, 6)), CAIRN_INVALIDKEY, "Primary", ""},
      {"key 4107 in 16 KB pages", 16384, 0, primary(CodeRun(41, 8)), CAIRN_INVALIDKEY, "Primary",
       ""},
      {"no key fields", 4096, 1, secondary(Index("ixEmpty", {})), CAIRN_INVALIDKEY, "ixEmpty", ""},
      {"integer in the full-text index", 4096, 0,
       [](TIndexDefinitions& x) {
         x[kFullTextIndexPos] = Index("", {2, 4});
       },
       CAIRN_SEARCHCOLREQD, "Sys Text", "Count"},
      {"unknown field in the full-text index", 4096, 0,
       [](TIndexDefinitions& x) { x[kFullTextIndexPos] = Index("", {99}); }, CAIRN_INVALIDIDXDESC,
       "Sys Text", "99"},
  };
  for (const TCase& c : cases) {
    TIndexDefinitions indexes{};
    if (c.Setup) c.Setup(indexes);
    TRaised r = Apply(c.PageSize, c.IndexCount, indexes);
    EXPECT_EQ(r.Code, c.Code) << c.Label;
    EXPECT_EQ(r.Items.IndexName, c.IndexName) << c.Label;
    EXPECT_EQ(r.Items.FieldName, c.FieldItem) << c.Label;
    EXPECT_EQ(r.Items.TableName, "codes") << c.Label;
  }
}

TEST(IndexDefinitionRules, KeyDataSizeLimitFollowsThePageSize) {
  struct TCase {
    int32_t PageSize;
    TIndexDefinition Primary;
    uint16_t Code;
  };
  // (4096 - 13) / 3 = 1361; with 16 KB pages the fixed limit 4106 applies.
  for (const TCase& c :
       {TCase{4096, CodeRun(13, 5), 0}, TCase{4096, CodeRun(13, 6), CAIRN_INVALIDKEY},
        TCase{16384, CodeRun(41, 7), 0}, TCase{16384, CodeRun(41, 8), CAIRN_INVALIDKEY}}) {
    TIndexDefinitions indexes{};
    indexes[0] = c.Primary;
    TRaised r = Apply(c.PageSize, 0, indexes);
    EXPECT_EQ(r.Code, c.Code) << c.PageSize;
    if (r.Code == 0) {
      EXPECT_EQ(indexes[0].KeySize, c.PageSize == 4096 ? 1361 : 4106);
    }
  }
  TIndexDefinitions indexes{};
  indexes[0] = CodeRun(13, 6);
  EXPECT_EQ(Apply(4096, 0, indexes).Message,
            "Cairn Engine Error # 10026 Invalid key size specified in the index 'Primary' for the "
            "table 'codes'");
}

TEST(IndexDefinitionRules, NormalisesTheSlots) {
  TIndexDefinitions indexes{};
  indexes[0] = Index("P", {1, 2, 0, 4});
  indexes[0].KeyDescendingFields[1] = true;
  indexes[0].KeyDescendingFields[3] = true;
  indexes[1] = Index(" ixName ", {2});
  indexes[2] = Index("ixHash", {kRecordHashFieldNum}, true);
  indexes[3] = Index("ixId", {kRecordIDFieldNum});
  indexes[7] = Index("stale", {1});
  indexes[kFullTextIndexPos] = Index("words", {2, 3});
  indexes[kFullTextIndexPos].KeySize = 9;
  ASSERT_EQ(Apply(4096, 3, indexes).Code, 0);

  const TIndexDefinition& p = indexes[0];
  EXPECT_EQ(p.IndexName, "");
  EXPECT_TRUE(p.KeyUnique);
  EXPECT_EQ(p.KeyFieldCount, 2);
  EXPECT_EQ(p.KeySize, 100 + 22);
  EXPECT_TRUE(p.KeyDescending);
  EXPECT_EQ(p.KeyFields[3], 0);  // read up to the first 0; the rest cleared
  EXPECT_FALSE(p.KeyDescendingFields[3]);

  EXPECT_EQ(indexes[1].IndexName, "ixName");
  EXPECT_EQ(indexes[1].KeySize, 22 + 4);
  EXPECT_EQ(indexes[2].KeySize, 17);
  EXPECT_EQ(indexes[3].KeySize, 5 + 4);
  EXPECT_EQ(indexes[7].IndexName, "");
  EXPECT_EQ(indexes[7].KeyFields[0], 0);

  const TIndexDefinition& t = indexes[kFullTextIndexPos];
  EXPECT_EQ(t.IndexName, "Sys Text");
  EXPECT_EQ(t.KeySize, 68);
  EXPECT_EQ(t.KeyCompressionType, icFull);
  EXPECT_TRUE(t.NoKeyStatistics);
  EXPECT_EQ(t.KeyFieldCount, 2);
  EXPECT_EQ(t.KeyFields[1], 3);

  // A primary without key fields becomes the automatic one.
  TIndexDefinitions bare{};
  bare[0].IndexName = "x";
  ASSERT_EQ(Apply(1024, 0, bare).Code, 0);
  EXPECT_TRUE(bare[0].IsAutoPrimary());
  EXPECT_EQ(bare[0].KeySize, 5);
  EXPECT_EQ(bare[0].IndexName, "");
}

TEST(IndexDefinitionRules, SuggestedPageSize) {
  TFieldDefinitions fields;
  for (uint16_t length : {255, 256, 251, 252, 511, 508}) {
    fields.push_back(Field(length, "B" + std::to_string(length), dtBytes, length));
  }
  struct TCase {
    uint16_t Field;
    bool Unique;
    int32_t PageSize;
  };
  for (const TCase& c :
       {TCase{255, true, 4096}, TCase{256, true, 8192}, TCase{251, false, 4096},
        TCase{252, false, 8192}, TCase{511, true, 8192}, TCase{508, false, 16384}}) {
    TIndexDefinitions indexes{};
    indexes[1] = Index("ix", {c.Field}, c.Unique);
    EXPECT_EQ(GetMaxPageSize(1, indexes, fields), c.PageSize) << c.Field;
    // Beyond IndexCount the slot does not count.
    EXPECT_EQ(GetMaxPageSize(0, indexes, fields), 4096) << c.Field;
  }
  // The primary counts as unique whatever its flag says.
  TIndexDefinitions indexes{};
  indexes[0] = Index("", {252});
  EXPECT_EQ(GetMaxPageSize(0, indexes, fields), 4096);
  indexes[0] = Index("", {511, 999});  // a number that names no field adds nothing
  EXPECT_EQ(GetMaxPageSize(0, indexes, fields), 8192);
}

}  // namespace
}  // namespace cairn
