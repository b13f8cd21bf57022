#include "engine/cursor/cursor_create.h"

#include <gtest/gtest.h>

#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {
namespace {

class CursorCreate : public TRestructureTest {
 protected:
  static TTableDescription Small() {
    TTableDescription d = Describe({{"A", dtInteger}, {"S", dtString, 20}});
    AddSecondary(d, "ixS", {2}, false);
    return d;
  }
};

TEST_F(CursorCreate, CreatesTheFilesAndOpensWhenAsked) {
  TDataCursor& c = Cursor("t");
  CreateTable(c, Small(), false, false);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_TRUE(Exists("t.dat"));
  EXPECT_TRUE(Exists("t.idx"));
  EXPECT_FALSE(Exists("t.blb")) << "no blob fields, no blob file";
  EXPECT_FALSE(Dir().HasOpenTables());

  TDataCursor& open = Cursor("u");
  CreateTable(open, Small(), false, true);
  ASSERT_TRUE(open.IsOpen());
  EXPECT_EQ(open.FieldCount(), 2);
  EXPECT_EQ(open.IndexCount(), 1);
  EXPECT_EQ(open.IndexPos(), 0);
  // The full-text parameters: empty sets stand for the engine's defaults.
  EXPECT_EQ(open.GetTextIndexParams(), TTextIndexParams::Defaults());
  open.CloseCursor();
  EXPECT_FALSE(Dir().HasOpenTables());
  c.Free();
  open.Free();
}

TEST_F(CursorCreate, TheLimitsOfTheDescription) {
  struct TCase {
    const char* What;
    std::function<void(TTableDescription&)> Change;
    uint16_t Error;
    int32_t PageSize = 0;  // as created
    int32_t BlockSize = 0;
  };
  const std::string longName(61, 'x');
  const std::vector<TCase> cases = {
      {"page size 1020", [](TTableDescription& d) { d.IndexPageSize = 1020; }, 0, 1024},
      {"page size 1017", [](TTableDescription& d) { d.IndexPageSize = 1017; }, 0, 1024},
      {"page size 16385", [](TTableDescription& d) { d.IndexPageSize = 16385; }, CAIRN_INDEXLIMIT},
      {"block size 57", [](TTableDescription& d) { d.BlobBlockSize = 57; }, 0, 0, 64},
      {"block size 65537", [](TTableDescription& d) { d.BlobBlockSize = 65537; }, CAIRN_BLOBLIMIT},
      {"61-character index name", [&](TTableDescription& d) { d.Indexes[1].IndexName = longName; },
       CAIRN_INVALIDINDEXNAME},
      {"index name of 60",
       [&](TTableDescription& d) { d.Indexes[1].IndexName = longName.substr(1); }, 0},
      {"bad field name", [](TTableDescription& d) { d.Fields[0].FieldName = "1A"; },
       CAIRN_INVALIDFIELDNAME},
      {"encrypted without password", [](TTableDescription& d) { d.Encrypted = true; },
       CAIRN_INVALIDPASSWORD},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "t" + std::to_string(n++);
    TTableDescription d = Small();
    c.Change(d);
    TDataCursor& cursor = Cursor(name);
    EXPECT_EQ(ErrorCodeOf([&] { CreateTable(cursor, d, false, true); }), c.Error);
    if (c.Error != 0) {
      EXPECT_FALSE(Exists(name + ".dat")) << "nothing is touched";
    } else {
      if (c.PageSize != 0) {
        EXPECT_EQ(cursor.IndexPageSize(), c.PageSize);
      }
      if (c.BlockSize != 0) {
        EXPECT_EQ(cursor.BlobBlockSize(), c.BlockSize);
      }
    }
    cursor.Free();
  }
}

TEST_F(CursorCreate, TwoIndexesOfOneNameAreRefusedWithTheTrimmedName) {
  TTableDescription d = Small();
  d.Indexes[1].IndexName = "ix";
  AddSecondary(d, "IX ", {1}, true);
  TDataCursor& c = Cursor("t");
  const ECairnEngineError e = ErrorRaisedBy([&] { CreateTable(c, d, false, false); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_INDEXEXISTS);
  EXPECT_EQ(FormatErrorText(e.ErrorCode(), TErrorRecord{e.ErrorCode(), 0, 0, 0, e.Items()}),
            "The secondary index 'IX' already exists for the table 't'");
  EXPECT_TRUE(FileNames().empty());
  c.Free();
}

TEST_F(CursorCreate, AnExistingTableStaysUnlessOverwritten) {
  TTableDescription memo = Describe({{"A", dtInteger}, {"M", dtBlob, 0, stMemo}});
  TDataCursor& c = Cursor("t");
  CreateTable(c, memo, false, true);
  TBytes r = NewRecord(c.DataTable());
  PutInt(c.DataTable(), r, "A", 7);
  Insert(c.DataTable(), r);
  c.CloseCursor();
  const auto before = Files();
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(c, Small(), false, false); }), CAIRN_TABLEEXISTS);
  EXPECT_EQ(Files(), before) << "no file changes";

  // Replaced, the table is the new one, without the old blob file.
  CreateTable(c, Small(), true, true);
  EXPECT_EQ(c.TotalRecordCount(), 0);
  EXPECT_EQ(c.FieldCount(), 2);
  c.CloseCursor();
  EXPECT_FALSE(Exists("t.blb"));
  c.Free();
}

TEST_F(CursorCreate, Preconditions) {
  TDataCursor& c = Cursor("t");
  c.FExclusive = false;
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(c, Small(), false, false); }), CAIRN_NEEDEXCLACCESS);
  c.FExclusive = true;
  CreateTable(c, Small(), false, true);
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(c, Small(), true, false); }), CAIRN_TABLEOPEN);
  c.Free();
}

TEST_F(CursorCreate, AnActiveTransactionIsCommittedFirst) {
  MakeRows("rows", {{1, 10, "a"}});
  TDataCursor& rows = OpenCursor("rows");
  TDataDirectory& dir = Dir();
  dir.StartTransaction({});
  TBytes r = NewRecord(rows.DataTable());
  PutInt(rows.DataTable(), r, "N", 2);
  PutInt(rows.DataTable(), r, "K", 20);
  PutInt(rows.DataTable(), r, "M", 20);
  rows.DataTable().InsertRecord(r.data(), {});
  TDataCursor& c = Cursor("t");
  CreateTable(c, Small(), false, false);
  EXPECT_FALSE(dir.InTransaction());
  EXPECT_TRUE(Exists("t.dat"));
  rows.Free();
  EXPECT_EQ(Records("rows").size(), 2u) << "the transaction's change was written";
  c.Free();
}

}  // namespace
}  // namespace cairn::test
