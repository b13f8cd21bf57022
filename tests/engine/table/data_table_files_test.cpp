#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os_calls.h"
#include "platform/path.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Refuses creating (or replacing) files whose name ends in a suffix, and
// renaming files whose name does.
class TRefuse : public TOSCalls {
 public:
  TRefuse(std::string suffix, bool renames) : FSuffix(std::move(suffix)), FRenames(renames) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (!FRenames && (flags & O_CREAT) != 0 && Matches(path)) {
      errno = EACCES;
      return -1;
    }
    return TOSCalls::Open(path, flags, mode);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (FRenames && Matches(from)) {
      errno = EIO;
      return -1;
    }
    return TOSCalls::RenameNoReplace(from, to);
  }

 private:
  bool Matches(const char* path) const {
    const std::string p(path);
    return p.size() >= FSuffix.size() &&
           p.compare(p.size() - FSuffix.size(), FSuffix.size(), FSuffix) == 0;
  }
  std::string FSuffix;
  bool FRenames;
};

class DataTableFiles : public TTableTest {
 protected:
  static TTableDescription Notes() {
    TTableDescription d = Describe({{"Id", dtInteger}, {"Text", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    return d;
  }
  std::string Bytes(const std::string& name) { return ReadFileBytes(FDir.File(name)); }
  bool Exists(const std::string& name) { return fs::exists(FDir.File(name)); }
};

// A failed creation removes the files it made and none it did not make.
TEST_F(DataTableFiles, AFailedCreateRemovesOnlyWhatItMade) {
  WriteFileBytes(FDir.File("n.idx"), "someone's index");
  WriteFileBytes(FDir.File("n.blb"), "someone's blobs");
  {
    TRefuse refuse(".idx", false);
    TOSCallsScope scope(refuse);
    TDataDirectory& dir = Dir();
    EXPECT_EQ(ErrorCodeOf([&] { Create(dir, "n", Notes()); }), CAIRN_OSEACCES);
    EXPECT_FALSE(dir.HasOpenTables());
    FSession.CloseDataDirectory(&dir);
  }
  EXPECT_FALSE(Exists("n.dat"));
  EXPECT_EQ(Bytes("n.idx"), "someone's index");
  EXPECT_EQ(Bytes("n.blb"), "someone's blobs");

  // Over a table whose data file cannot be replaced, nothing is touched.
  Make("m", Notes());
  const std::string data = Bytes("m.dat"), index = Bytes("m.idx"), blobs = Bytes("m.blb");
  {
    TRefuse refuse("m.dat", false);
    TOSCallsScope scope(refuse);
    TDataDirectory& dir = Dir();
    EXPECT_EQ(ErrorCodeOf([&] { Create(dir, "m", Notes()); }), CAIRN_OSEACCES);
    FSession.CloseDataDirectory(&dir);
  }
  EXPECT_TRUE(Bytes("m.dat") == data);
  EXPECT_TRUE(Bytes("m.idx") == index);
  EXPECT_TRUE(Bytes("m.blb") == blobs);

  // A file whose making fails once it is there (it cannot be cut) is made
  // all the same, and goes: an empty file would keep the name taken by a
  // table that never opens.
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    const std::string name = "c" + std::to_string(nth);
    TFaultInjectingOSCalls calls;
    calls.Add({TOSCall::Truncate, nth, EIO});
    {
      TOSCallsScope scope(calls);
      TDataDirectory& dir = Dir();
      EXPECT_NE(ErrorCodeOf([&] { Create(dir, name, Notes()); }), 0);
      FSession.CloseDataDirectory(&dir);
    }
    EXPECT_FALSE(Exists(name + ".dat") || Exists(name + ".idx") || Exists(name + ".blb"));
  }
}

// Renaming checks every target first and moves back what it moved when a
// step fails: no table is ever left split between two names.
TEST_F(DataTableFiles, RenameIsAllOrNothing) {
  Make("a", Notes());
  WriteFileBytes(FDir.File("b.idx"), "leftover");
  const std::string data = Bytes("a.dat");
  TDataDirectory& dir = Dir();
  {
    const ECairnEngineError e = ErrorRaisedBy([&] { dir.RenameDataTable("a", dir, "b", false); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_OSEACCES);
    EXPECT_EQ(e.Items().TableName, "b.idx");
  }
  EXPECT_TRUE(Bytes("a.dat") == data);
  EXPECT_TRUE(Exists("a.idx"));
  EXPECT_TRUE(Exists("a.blb"));
  EXPECT_FALSE(Exists("b.dat"));
  EXPECT_EQ(Bytes("b.idx"), "leftover");
  fs::remove(FDir.File("b.idx"));

  {
    // The blob file cannot move: the data and index files come back.
    TRefuse refuse("a.blb", true);
    TOSCallsScope scope(refuse);
    EXPECT_NE(ErrorCodeOf([&] { dir.RenameDataTable("a", dir, "b", false); }), 0);
  }
  EXPECT_TRUE(Exists("a.dat") && Exists("a.idx") && Exists("a.blb"));
  EXPECT_FALSE(Exists("b.dat") || Exists("b.idx") || Exists("b.blb"));

  // With the backup extensions, older backups make way.
  WriteFileBytes(FDir.File("a.ibk"), "old backup");
  dir.RenameDataTable("a", dir, "a", true);
  EXPECT_TRUE(Exists("a.dbk") && Exists("a.ibk") && Exists("a.bbk"));
  EXPECT_NE(Bytes("a.ibk"), "old backup");
  EXPECT_FALSE(Exists("a.dat"));

  EXPECT_EQ(ErrorCodeOf([&] { dir.RenameDataTable("x", dir, "y", false); }), CAIRN_OSENOENT);
  FSession.CloseDataDirectory(&dir);
}

// An exclusive temporary table closed with freeIfTemporary is dropped
// without a write; its files go with their last handle.
TEST_F(DataTableFiles, ATemporaryTableIsDroppedWithoutWriting) {
  TDataDirectory& dir = Dir();
  TTableDescription d = Notes();
  ApplyTableDescriptionRules(d, "tmp");
  TDataTable& t = AsDataTable(
      dir.CreateDataTable("tmp", true, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
  EXPECT_TRUE(t.Temporary());
  for (int32_t id = 1; id <= 50; ++id) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "Id", id);
    TBlobBuffer text = BlobValue(t, "Text", std::string(600, 't'));
    t.InsertRecord(r.data(), std::vector<TBlobBuffer*>{&text});
  }
  EXPECT_TRUE(Exists("tmp.dat"));
  TFaultInjectingOSCalls calls;
  {
    TOSCallsScope scope(calls);
    dir.CloseDataTable(t, true, false, false, false);
  }
  EXPECT_EQ(calls.Count(TOSCall::Write), 0);
  EXPECT_FALSE(dir.HasOpenTables());
  EXPECT_FALSE(Exists("tmp.dat") || Exists("tmp.idx") || Exists("tmp.blb"));
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableFiles, DeleteTakesTheFilesThatExist) {
  Make("a", Notes());
  fs::remove(FDir.File("a.idx"));
  TDataDirectory& dir = Dir();
  dir.DeleteDataTable("a");
  EXPECT_FALSE(Exists("a.dat") || Exists("a.blb"));
  EXPECT_EQ(ErrorCodeOf([&] { dir.DeleteDataTable("a"); }), CAIRN_OSENOENT);
  FSession.CloseDataDirectory(&dir);
}

// Emptying cuts the files back and restarts the counters, and keeps the
// definitions and the table's full-text parameters.
TEST_F(DataTableFiles, EmptyTableKeepsDefinitionsAndTextParameters) {
  TTableDescription d = Notes();
  d.Indexes[kFullTextIndexPos].KeyFields[0] = 2;
  d.TextIndexParams.StopWords = {"foo", "bar"};
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "a", d);
  for (int id = 1; id <= 20; ++id) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "Id", id);
    TBlobBuffer memo = BlobValue(t, "Text", std::string(700, 'x') + " word" + std::to_string(id));
    Insert(t, r, {&memo});
  }
  t.EmptyTable();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.LastRecordID(), 0);
  EXPECT_EQ(t.Statistics().Data.UnitsUsed, 0);
  EXPECT_EQ(t.Statistics().Blob.UnitsUsed, 0);
  EXPECT_EQ(t.GetRootPageNumber(0), 0);
  Close(dir, t);
  TDataTable& again = Open(dir, "a");
  EXPECT_EQ(again.FieldCount(), 2);
  EXPECT_EQ(again.GetIndexDefinition(kFullTextIndexPos).KeyFieldCount, 1);
  EXPECT_EQ(again.TextIndexParams().StopWords, (std::vector<std::string>{"foo", "bar"}));
  TIndexPosition at;
  EXPECT_FALSE(again.SeekFirst(0, at));
  Close(dir, again);
  FSession.CloseDataDirectory(&dir);
}

TEST_F(DataTableFiles, IndexBackupAndRestore) {
  TDataDirectory& dir = Dir();
  TDataTable& t = Create(dir, "a", Notes());
  TBytes r = NewRecord(t);
  PutInt(t, r, "Id", 1);
  Insert(t, r);
  TTempDir temp;
  TDataDirectory& tempDir = FSession.OpenDataDirectory("temp", temp.Path(), false, false);
  // Another session's copy under the table's name stays as it is: each copy
  // takes a name of its own.
  WriteFileBytes(temp.File("a.ibk"), "someone else's");
  const std::string copy = t.InternalBackupIndex(tempDir);
  EXPECT_EQ(DirectoryPart(copy), temp.Path() + "/");
  EXPECT_NE(FileNamePart(copy), "a.ibk");
  const std::string saved = ReadFileBytes(copy);
  EXPECT_TRUE(saved == Bytes("a.idx"));
  EXPECT_EQ(ReadFileBytes(temp.File("a.ibk")), "someone else's");
  PutInt(t, r, "Id", 2);
  Insert(t, r);
  t.FlushBuffers(false, true, true, true, false);
  EXPECT_FALSE(Bytes("a.idx") == saved);
  // Restored, the index holds the one record again; the copy becomes the
  // backup beside the table.
  t.InternalRestoreIndex(tempDir, copy, false, false);
  EXPECT_TRUE(Bytes("a.idx") == saved);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(Bytes("a.ibk") == saved);
  TIndexPosition at;
  ASSERT_TRUE(t.SeekFirst(0, at));
  EXPECT_FALSE(t.Step(0, at, true));
  // A copy that is only removed leaves the index as it is.
  const std::string second = t.InternalBackupIndex(tempDir);
  t.InternalRestoreIndex(tempDir, second, true, true);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(Bytes("a.idx") == saved);
  Close(dir, t);
  FSession.CloseDataDirectory(&tempDir);
  FSession.CloseDataDirectory(&dir);
}

}  // namespace
}  // namespace cairn
