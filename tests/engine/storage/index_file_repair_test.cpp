#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/index_file.h"
#include "tests/engine/storage/index_test_support.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using TMessages = std::vector<std::string>;

bool Collect(void* clientData, std::string_view message) {
  static_cast<TMessages*>(clientData)->emplace_back(message);
  return true;
}

using test::Field;

TIndexDefinition Index(std::string name, std::vector<uint16_t> keyFields, bool unique,
                       uint16_t keySize) {
  TIndexDefinition d;
  d.IndexName = std::move(name);
  d.KeyUnique = unique;
  d.KeySize = keySize;
  for (size_t k = 0; k < keyFields.size(); ++k) {
    d.KeyFields[k] = keyFields[k];
    if (keyFields[k] != 0) ++d.KeyFieldCount;
  }
  return d;
}

// Key parts: Code 100, Name 22, Count 5; Notes and Pic are blobs.
class IndexFileRepairTest : public ::testing::Test {
 protected:
  IndexFileRepairTest()
      : Fields{Field(1, "Code", dtBytes, 99), Field(2, "Name", dtString, 20),
               Field(3, "Notes", dtBlob, 0, stMemo), Field(4, "Count", dtInteger, 0),
               Field(5, "Pic", dtBlob, 0, stGraphic)} {}

  std::unique_ptr<TIndexFile> Create() {
    auto file = Open(true);
    file->SetIndexDefinition(0, TIndexDefinition::AutoPrimary());
    TIndexDefinition text = TIndexDefinition::FullText();
    text.KeyFields[0] = 2;
    text.KeyFieldCount = 1;
    file->SetIndexDefinition(kFullTextIndexPos, text);
    return file;
  }

  std::unique_ptr<TIndexFile> Open(bool create) {
    auto file = std::make_unique<TIndexFile>(Table.Owner, Table.Data);
    file->FFileName = Dir.File("codes.idx");
    if (create) {
      file->CreateFile();
    } else {
      file->OpenFile();
    }
    return file;
  }

  bool Repair(TIndexFile& file, bool verifyOnly) {
    Messages.clear();
    return file.RepairHeader(Fields, {&Messages, &Collect}, verifyOnly);
  }

  test::TTempDir Dir;
  test::TIndexFileTable Table{"codes"};
  TFieldDefinitions Fields;
  TMessages Messages;
};

TEST_F(IndexFileRepairTest, ReportsAndFixesDefinitions) {
  auto file = Create();
  std::vector<uint16_t> codeRun(14, 1);  // 1400 bytes: no three keys fit in a page
  file->SetIndexDefinition(0, Index("Bad", codeRun, false, 1404));
  const std::string longName(61, 'A');
  const std::string cutName(60, 'A');
  file->SetIndexCount(4);
  file->SetIndexDefinition(1, Index(" 9lives", {2, 0, 4}, false, 30));
  file->SetIndexDefinition(2, Index(longName, {7}, true, 5));
  file->SetRootPageNumber(2, 99);  // goes with the removed index
  file->SetIndexDefinition(3, Index("dup", {4}, true, 5));
  TIndexDefinition withBlob = Index(" DUP", {4, 3}, true, 5);
  withBlob.KeyFieldCount = 1;
  file->SetIndexDefinition(4, withBlob);
  TIndexDefinition text = Index("Words", {2, 4, 3, 5}, false, 68);
  text.NoKeyStatistics = true;
  file->SetIndexDefinition(kFullTextIndexPos, text);

  EXPECT_FALSE(Repair(*file, true));
  const TMessages verified = {
      "Invalid primary index definition",
      "Invalid key size of 1400 for index Bad",
      "Invalid index name for index  9lives",
      "Invalid field number 0 in index  9lives",
      "Invalid key size of 30 for index  9lives",
      "Invalid index name (too long) for index " + longName,
      "Invalid field number 7 in index " + longName,
      "Invalid key size of 0 for index " + longName,
      "Invalid key field count of 1 for index " + longName,
      "Invalid root page pointer for index " + longName,
      "Duplicate index name for index dup",
      "Duplicate index name for index  DUP",
      "Invalid field type MEMO in index  DUP",
      "Invalid index definition for index Words",
      "Invalid field type INTEGER in index Words",
      "Invalid field type GRAPHIC in index Words",
      "Invalid key field count of 4 for index Words",
  };
  EXPECT_EQ(Messages, verified);
  EXPECT_EQ(file->IndexCount(), 4);
  EXPECT_EQ(file->GetIndexDefinition(1).IndexName, " 9lives");
  EXPECT_EQ(file->GetIndexDefinition(kFullTextIndexPos).KeyFields[1], 4);

  EXPECT_FALSE(Repair(*file, false));
  const std::string fieldRemoved = ", error fixed and field removed from index";
  const TMessages fixed = {
      "Invalid primary index definition, error fixed",
      "Invalid key size of 1400 for index , error fixed and index removed",
      "Invalid index name for index  9lives, error fixed",
      "Invalid field number 0 in index _9lives" + fieldRemoved,
      "Invalid key size of 30 for index _9lives, error fixed",
      "Invalid index name (too long) for index " + longName + ", error fixed",
      "Invalid field number 7 in index " + cutName + fieldRemoved,
      "Invalid key size of 0 for index " + cutName + ", error fixed and index removed",
      "Invalid key field count of 1 for index " + cutName + ", error fixed",
      "Invalid root page pointer for index " + cutName + ", error fixed",
      "Duplicate index name for index dup, error fixed",
      "Invalid field type MEMO in index  DUP" + fieldRemoved,
      "Invalid index definition for index Words, error fixed",
      "Invalid field type INTEGER in index Sys Text" + fieldRemoved,
      "Invalid field type GRAPHIC in index Sys Text" + fieldRemoved,
      "Invalid key field count of 4 for index Sys Text, error fixed",
  };
  EXPECT_EQ(Messages, fixed);

  // The removed indexes went from the highest position down: the primary
  // is the automatic one again and the later secondaries moved down.
  EXPECT_TRUE(file->AutoPrimaryIndex());
  ASSERT_EQ(file->IndexCount(), 3);
  const TIndexDefinition& lives = file->GetIndexDefinition(1);
  EXPECT_EQ(lives.IndexName, "_9lives");
  EXPECT_EQ(lives.KeySize, 31);
  EXPECT_EQ(lives.KeyFields[1], 4);
  EXPECT_EQ(lives.KeyFields[2], 0);
  EXPECT_EQ(file->GetIndexDefinition(2).IndexName, "_dup");
  EXPECT_EQ(file->GetIndexDefinition(3).KeyFields[1], 0);
  EXPECT_EQ(file->GetRootPageNumber(2), 0);
  const TIndexDefinition& repaired = file->GetIndexDefinition(kFullTextIndexPos);
  EXPECT_EQ(repaired.KeyCompressionType, icFull);
  EXPECT_EQ(repaired.KeyFieldCount, 2);
  EXPECT_EQ(repaired.KeyFields[1], 3);

  EXPECT_TRUE(Repair(*file, true));
  EXPECT_TRUE(Messages.empty());
  file->WriteHeader(false);
  file->WriteIndexDefinitions(false);
  file->CloseFile();
  Open(false)->CheckHeader(Fields);
}

TEST_F(IndexFileRepairTest, PagePointersAreReportedOnly) {
  auto file = Create();
  file->SetNextFreePageNumber(3);
  file->SetRootPageNumber(0, 2);
  file->SetDataRootPageNumber(kFullTextIndexPos, -1);
  const TMessages expected = {
      "Invalid free index page pointer",
      "Invalid root page pointer for index ",
      "Invalid data root page pointer for index Sys Text",
  };
  EXPECT_FALSE(Repair(*file, true));
  EXPECT_EQ(Messages, expected);
  EXPECT_FALSE(Repair(*file, false));
  ASSERT_EQ(Messages.size(), 3u);
  EXPECT_EQ(Messages[0], "Invalid free index page pointer, error fixed");
  EXPECT_EQ(file->NextFreePage(), 3);
  EXPECT_EQ(file->GetRootPageNumber(0), 2);
  // A sound header has nothing to report, with or without a log.
  file->SetNextFreePageNumber(0);
  file->SetRootPageNumber(0, 0);
  file->SetDataRootPageNumber(kFullTextIndexPos, 0);
  EXPECT_TRUE(file->RepairHeader(Fields, {}, false));
}

TEST_F(IndexFileRepairTest, RemovedPrimaryBecomesTheAutomaticOne) {
  // It starts with the record identifier but cannot be a key: removing it
  // must still leave the plain automatic index.
  std::vector<uint16_t> fields(15, 1);
  fields[0] = kRecordIDFieldNum;
  auto file = Create();
  file->SetIndexDefinition(0, Index("", fields, true, 1405));
  EXPECT_FALSE(Repair(*file, false));
  EXPECT_EQ(Messages,
            TMessages{"Invalid key size of 1405 for index , error fixed and index removed"});
  const TIndexDefinition& primary = file->GetIndexDefinition(0);
  EXPECT_EQ(primary.KeyFields[1], 0);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_TRUE(Repair(*file, true));
}

TEST(FieldTypeSqlText, NamesEveryType) {
  struct TCase {
    TFieldDefinition Field;
    const char* Text;
  };
  TFieldDefinition bcd = Field(1, "f", dtBCD, 0);
  bcd.DataDecimals = 2;
  const TCase cases[] = {
      {Field(1, "f", dtString, 20), "VARCHAR(20)"},
      {Field(1, "f", dtString, 8, stFixedChar), "CHAR(8)"},
      {Field(1, "f", dtString, 10, stWideChar), "WIDECHAR(20)"},
      {Field(1, "f", dtString, 38, stGUID), "GUID"},
      {Field(1, "f", dtDate, 0), "DATE"},
      {Field(1, "f", dtBlob, 0), "BLOB"},
      {Field(1, "f", dtBlob, 0, stMemo), "MEMO"},
      {Field(1, "f", dtBlob, 0, stFmtMemo), "BLOB"},
      {Field(1, "f", dtBlob, 0, stGraphic), "GRAPHIC"},
      {Field(1, "f", dtBoolean, 0), "BOOLEAN"},
      {Field(1, "f", dtSmallInt, 0), "SMALLINT"},
      {Field(1, "f", dtInteger, 0), "INTEGER"},
      {Field(1, "f", dtInteger, 0, stAutoInc), "AUTOINC"},
      {Field(1, "f", dtFloat, 0), "FLOAT"},
      {Field(1, "f", dtFloat, 0, stMoney), "MONEY"},
      {bcd, "DECIMAL(0,2)"},
      {Field(1, "f", dtBytes, 99), "BYTES(99)"},
      {Field(1, "f", dtTime, 0), "TIME"},
      {Field(1, "f", dtTimestamp, 0), "TIMESTAMP"},
      {Field(1, "f", dtWord, 0), "WORD"},
      {Field(1, "f", dtVarBytes, 30), "VARBYTES(30)"},
      {Field(1, "f", dtLargeInt, 0), "LARGEINT"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FieldTypeSqlText(c.Field), c.Text) << c.Text;
}

}  // namespace
}  // namespace cairn
