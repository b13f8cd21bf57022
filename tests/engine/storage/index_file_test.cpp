#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/index_file_text.h"
#include "engine/storage/index_page_tree.h"
#include "tests/engine/storage/index_test_support.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;
using test::IdentityMap;

// A table with one BYTES(99) field "Code" at offset 25, its primary index on
// it (KeySize 100), 4 KB pages.
class IndexFileTest : public ::testing::Test {
 protected:
  IndexFileTest() {
    TFieldDefinition code;
    code.FieldNum = 1;
    code.FieldName = "Code";
    code.DataType = dtBytes;
    code.Length = 99;
    DeriveFieldSizes(code);
    code.Offset = 25;
    Fields.push_back(code);
    Primary.KeyUnique = true;
    Primary.KeyFieldCount = 1;
    Primary.KeyFields[0] = 1;
    Primary.KeySize = 100;
  }

  std::unique_ptr<TIndexFile> Open(bool create, const std::string& password = "") {
    Table = std::make_unique<test::TIndexFileTable>("codes", password);
    auto file = std::make_unique<TIndexFile>(Table->Owner, Table->Data);
    file->FFileName = Dir.File("codes.idx");
    if (create) {
      file->CreateFile();
      file->SetIndexDefinition(0, Primary);
      file->SetIndexDefinition(kFullTextIndexPos, TIndexDefinition::FullText());
    } else {
      file->OpenFile();
    }
    return file;
  }

  static void Flush(TIndexFile& file) {
    file.FlushBuffers();
    file.WriteHeader(false);
    file.WriteIndexDefinitions(false);
  }

  std::vector<uint8_t> Key(int v) const {
    std::vector<uint8_t> key(100, 0);
    key[0] = 1;
    key[1] = static_cast<uint8_t>(v >> 8);
    key[2] = static_cast<uint8_t>(v);
    return key;
  }

  int64_t FileBytes() const {
    return static_cast<int64_t>(std::filesystem::file_size(Dir.File("codes.idx")));
  }

  test::TTempDir Dir;
  std::unique_ptr<test::TIndexFileTable> Table;
  TFieldDefinitions Fields;
  TIndexDefinition Primary;
};

TEST_F(IndexFileTest, Bytes99PrimaryIndexSplitsAndCollapses) {
  TKeyLayout layout = TKeyLayout::ForIndex(Primary, Fields, 0, IdentityMap());
  ASSERT_EQ(layout.KeySize(), 100);
  {
    auto file = Open(true);
    TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
    for (int v = 1; v <= 39; ++v) tree.Insert(Key(v).data(), v);
    EXPECT_EQ(file->NextEndingPage(), 2);
    tree.Insert(Key(40).data(), 40);
    Flush(*file);
    EXPECT_EQ(FileBytes(), 37376);
    file->CloseFile();
  }
  {
    auto file = Open(false);
    file->CheckHeader(Fields);
    EXPECT_EQ(file->GetRootPageNumber(0), 3);
    TPageRef root = file->GetPage(0, 3);
    EXPECT_EQ(root->FHeader.PageType, ptRootInternal);
    ASSERT_EQ(root->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(root->LowerCount(i), 20);
      TPageRef leaf = file->GetPage(0, root->Number(i));
      EXPECT_EQ(leaf->FHeader.PageType, ptLeaf);
      EXPECT_EQ(leaf->Count(), 20);
      EXPECT_EQ(std::memcmp(leaf->Key(0), root->Key(i), 100), 0);
    }
    root.Release();
    TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
    auto found = tree.Find(Key(33).data(), 100);
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(found.RecordNumber, 33);
    EXPECT_EQ(found.Position, 32);
    for (int v = 40; v > 20; --v) tree.Delete(Key(v).data());
    Flush(*file);
    file->CloseFile();
  }
  auto file = Open(false);
  file->CheckHeader(Fields);
  EXPECT_EQ(file->GetRootPageNumber(0), 1);
  TPageRef root = file->GetPage(0, 1);
  EXPECT_EQ(root->FHeader.PageType, ptRootLeaf);
  EXPECT_EQ(root->Count(), 20);
  EXPECT_EQ(root->FHeader.RightNumber, 0);
  // The emptied leaf and the old root are on the free chain.
  EXPECT_NE(file->NextFreePage(), 0);
  EXPECT_EQ(FileBytes(), 37376);
}

// Emptied, the file keeps its definitions and loses every page: the trees
// start again from no root, the page counters and the stamp from the start.
TEST_F(IndexFileTest, ClearHeaderEmptiesEveryIndexAndKeepsTheDefinitions) {
  TKeyLayout layout = TKeyLayout::ForIndex(Primary, Fields, 0, IdentityMap());
  auto file = Open(true);
  TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
  for (int v = 1; v <= 60; ++v) tree.Insert(Key(v).data(), v);
  for (int v = 1; v <= 30; ++v) tree.Delete(Key(v).data());
  Flush(*file);
  ASSERT_NE(file->GetRootPageNumber(0), 0);
  file->ClearHeader();
  Flush(*file);
  EXPECT_EQ(FileBytes(), kIndexFileHeaderSize);
  file->CloseFile();

  file = Open(false);
  file->CheckHeader(Fields);
  EXPECT_EQ(file->LastUpdateStamp(), 1);
  EXPECT_EQ(file->NextEndingPage(), 1);
  EXPECT_EQ(file->NextFreePage(), 0);
  for (int pos : {0, kFullTextIndexPos}) {
    EXPECT_EQ(file->GetRootPageNumber(pos), 0);
    EXPECT_EQ(file->GetDataRootPageNumber(pos), 0);
  }
  EXPECT_EQ(file->GetIndexDefinition(0).KeySize, 100);
  EXPECT_EQ(file->GetIndexDefinition(kFullTextIndexPos).IndexName, kFullTextIndexName);
}

TEST_F(IndexFileTest, EncryptedFilesHoldNoPlainHeaderOrKeys) {
  TKeyLayout layout = TKeyLayout::ForIndex(Primary, Fields, 0, IdentityMap());
  {
    auto file = Open(true, "secret");
    TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
    for (int v = 1; v <= 50; ++v) tree.Insert(Key(v).data(), v);
    WriteTextIndexParams(*file, TTextIndexParams::Defaults());
    Flush(*file);
    file->CloseFile();
  }
  std::string bytes = test::ReadFileBytes(Dir.File("codes.idx"));
  EXPECT_NE(bytes[8], 6);  // the version byte is enciphered
  EXPECT_EQ(bytes.find("Sys Text"), std::string::npos);
  EXPECT_EQ(bytes.find("THE"), std::string::npos);
  // Without the key the header does not read as a table file.
  EXPECT_NE(ErrorCodeOf([&] { Open(false); }), 0);
  auto file = Open(false, "secret");
  file->CheckHeader(Fields);
  EXPECT_EQ(file->GetIndexDefinition(kFullTextIndexPos).IndexName, "Sys Text");
  EXPECT_EQ(ReadTextIndexParams(*file), TTextIndexParams::Defaults());
  TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
  EXPECT_TRUE(tree.Find(Key(50).data(), 100).Found);
}

TEST_F(IndexFileTest, OpenRefusesForeignFiles) {
  {
    auto file = Open(true);
    Flush(*file);
    file->CloseFile();
  }
  const std::string good = test::ReadFileBytes(Dir.File("codes.idx"));
  struct TCase {
    int Offset;
    char Byte;
    uint16_t Error;
  };
  for (const TCase& c : {TCase{8, 5, CAIRN_OLDVERSION}, TCase{8, 7, CAIRN_BADSIGNATURE},
                         TCase{9, 0x55, CAIRN_BADSIGNATURE}, TCase{33, 31, CAIRN_HEADERCORRUPT}}) {
    std::string bad = good;
    bad[c.Offset] = c.Byte;
    test::WriteFileBytes(Dir.File("codes.idx"), bad);
    EXPECT_EQ(ErrorCodeOf([&] { Open(false); }), c.Error) << c.Offset;
  }
}

TEST_F(IndexFileTest, CheckHeaderFindsInconsistencies) {
  {
    auto file = Open(true);
    TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
    tree.Insert(Key(1).data(), 1);
    Flush(*file);
    file->CloseFile();
  }
  const std::string good = test::ReadFileBytes(Dir.File("codes.idx"));
  auto check = [&](const std::string& bytes) {
    test::WriteFileBytes(Dir.File("codes.idx"), bytes);
    return ErrorCodeOf([&] { Open(false)->CheckHeader(Fields); });
  };
  EXPECT_EQ(check(good), 0);
  std::string bad = good;
  bad[512 + 61] = 99;  // KeySize 99, but the key data size is 100
  EXPECT_EQ(check(bad), CAIRN_HEADERCORRUPT);
  // Pages beyond NextEndingPage, whole or not, are what a change wrote
  // and could not count before it failed or was killed: not part of the
  // index. A file without all the pages counted is damaged.
  EXPECT_EQ(check(good + std::string(4096, '\0')), 0);
  EXPECT_EQ(check(good + std::string(100, '\0')), 0);
  EXPECT_EQ(check(good.substr(0, good.size() - 1)), CAIRN_HEADERCORRUPT);
  bad = good;
  bad[25] = 2;  // NextFreePage beyond the pages
  EXPECT_EQ(check(bad), CAIRN_HEADERCORRUPT);
  bad = good;
  bad[512 + 259] = 7;  // a key field that names no field
  EXPECT_EQ(check(bad), CAIRN_HEADERCORRUPT);
  bad = good;
  bad[512 + 31 * 768 + 129] = 1;  // the full-text index must use full compression
  EXPECT_EQ(check(bad), CAIRN_HEADERCORRUPT);
}

TEST_F(IndexFileTest, DamagedPagesRaiseIndexCorrupt) {
  TKeyLayout layout = TKeyLayout::ForIndex(Primary, Fields, 0, IdentityMap());
  {
    auto file = Open(true);
    TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
    tree.Insert(Key(1).data(), 1);
    Flush(*file);
    file->CloseFile();
  }
  std::string bytes = test::ReadFileBytes(Dir.File("codes.idx"));
  bytes[kIndexFileHeaderSize + 1] = static_cast<char>(0xFF);  // NumberOfKeys far too large
  test::WriteFileBytes(Dir.File("codes.idx"), bytes);
  auto file = Open(false);
  TIndexTree tree(*file, 0, Fields, 0, IdentityMap());
  EXPECT_EQ(ErrorCodeOf([&] { tree.Find(Key(1).data(), 100); }), CAIRN_INDEXCORRUPT);
}

TEST_F(IndexFileTest, SecondaryIndexDefinitions) {
  auto file = Open(true);
  TIndexDefinition ix = Primary;
  ix.KeyUnique = false;
  ix.KeySize = 104;
  EXPECT_EQ(ErrorCodeOf([&] { file->AddPrimaryIndex(Primary, Fields); }), CAIRN_PRIMARYKEYREDEFINE);
  ix.IndexName = "  ";
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(ix, Fields); }), CAIRN_INDEXNAMEREQUIRED);
  ix.IndexName = "1st";
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(ix, Fields); }), CAIRN_INVALIDINDEXNAME);
  for (int i = 1; i <= kMaxSecondaryIndexes; ++i) {
    ix.IndexName = " ix" + std::to_string(i) + " ";
    file->AddSecondaryIndex(ix, Fields);
    file->SetRootPageNumber(i, 100 + i);
  }
  EXPECT_EQ(file->IndexCount(), 30);
  EXPECT_TRUE(file->IndexExists("IX7"));
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(ix, Fields); }), CAIRN_INDEXLIMIT);
  // Deleting one of 30 keeps each later index's tree with its definition.
  file->DeleteIndex(5, true);
  EXPECT_EQ(file->IndexCount(), 29);
  EXPECT_EQ(file->GetIndexDefinition(5).IndexName, "ix6");
  EXPECT_EQ(file->GetRootPageNumber(5), 106);
  EXPECT_EQ(file->GetRootPageNumber(29), 130);
  EXPECT_EQ(file->GetRootPageNumber(30), 0);
  ix.IndexName = "IX6";
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(ix, Fields); }), CAIRN_INDEXEXISTS);
  // Deleting the primary index brings back the automatic one.
  file->DeleteIndex(0, true);
  EXPECT_TRUE(file->AutoPrimaryIndex());
  EXPECT_EQ(file->GetIndexDefinition(0).KeySize, 5);
}

}  // namespace
}  // namespace cairn
