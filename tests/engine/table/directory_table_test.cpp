// The directory with the real open table in its lists: what the directory
// decides, carried out on the three files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os_calls.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn {
namespace {

namespace fs = std::filesystem;
using namespace test;

class DirectoryTable : public TTableTest {
 protected:
  static TTableDescription Notes() {
    TTableDescription d = Describe({{"Id", dtInteger}, {"Text", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    return d;
  }
};

// A kept table is opened again without a kernel call; renaming it closes
// it for good first and moves its three files.
TEST_F(DirectoryTable, AKeptTableReopensWithoutReadingAndRenamesWhole) {
  Make("a", Notes());
  TDataDirectory& dir = Dir(true);
  TDataTable& a = Open(dir, "a");
  Close(dir, a);
  ASSERT_EQ(dir.FindDataTable("a"), &a);
  EXPECT_TRUE(IsOpenFile("a.blb"));
  {
    TFaultInjectingOSCalls calls;
    TOSCallsScope scope(calls);
    EXPECT_EQ(&Open(dir, "a"), &a);
    for (int c = 0; c < static_cast<int>(TOSCall::Count_); ++c)
      EXPECT_EQ(calls.Count(static_cast<TOSCall>(c)), 0) << c;
  }
  Close(dir, a);
  dir.RenameDataTable("a", dir, "b", false);
  EXPECT_TRUE(dir.FKeepTablesOpen);
  EXPECT_FALSE(IsOpenFile("a.dat") || IsOpenFile("b.dat"));
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    EXPECT_FALSE(fs::exists(FDir.File(std::string("a") + ext))) << ext;
    EXPECT_TRUE(fs::exists(FDir.File(std::string("b") + ext))) << ext;
  }
  TDataTable& b = Open(dir, "b");
  EXPECT_EQ(b.TableName(), "b");
  EXPECT_EQ(b.FieldCount(), 2);
  Close(dir, b);
  // Created anew over the kept table object.
  TTableDescription other = Describe({{"Name", dtString, 10}});
  TDataTable& created = Create(dir, "b", other);
  EXPECT_EQ(&created, &b);
  EXPECT_EQ(created.FieldCount(), 1);
  EXPECT_TRUE(created.Exclusive());
  Close(dir, created);
  FSession.CloseDataDirectory(&dir);
}

// A created table is open, exclusive, with one user and no lock entry; its
// changes stay in the caches and reach the files when it closes.
TEST_F(DirectoryTable, ACreatedTableIsExclusiveAndWrittenWhenItCloses) {
  TDataDirectory& dir = Dir();
  TDataTable& n = Create(dir, "n", Notes());
  EXPECT_TRUE(n.Exclusive());
  EXPECT_EQ(n.UseCount(), 1);
  EXPECT_EQ(n.DataTableLocks(), nullptr);
  TBytes r = NewRecord(n);
  PutInt(n, r, "Id", 5);
  TBlobBuffer text = BlobValue(n, "Text", "hello");
  n.InsertRecord(r.data(), std::vector<TBlobBuffer*>{&text});
  const std::string written = ReadFileBytes(FDir.File("n.dat"));
  Close(dir, n);
  EXPECT_FALSE(ReadFileBytes(FDir.File("n.dat")) == written);
  EXPECT_FALSE(dir.HasOpenTables());
  TDataTable& again = Open(dir, "n");
  EXPECT_EQ(again.RecordCount(), 1);
  TBytes stored(again.RecordLength());
  TBlobBuffer loaded;
  loaded.FFieldDefinition = FieldOf(again, "Text");
  ASSERT_TRUE(again.ReadRecordAndBlobs(1, stored.data(), std::vector<TBlobBuffer*>{&loaded}));
  EXPECT_EQ(GetInt(again, stored, "Id"), 5);
  EXPECT_EQ(std::string(loaded.FBuffer.begin(), loaded.FBuffer.end()), "hello");
  again.ReadUnlockTable();
  Close(dir, again);
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
