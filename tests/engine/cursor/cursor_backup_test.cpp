#include "engine/cursor/cursor_backup.h"

#include <gtest/gtest.h>

#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {
namespace {

class CursorBackup : public TRestructureTest {};

TEST_F(CursorBackup, TheTableBecomesItsBackupFilesOrMovesToAnotherName) {
  MakeRows("rows", {{1, 10, "a", "memo"}, {2, 20, "b"}});
  MakeRows("other", {{1, 10, "a"}});
  WriteFileBytes(FDir.File("rows.dbk"), "older");
  const auto before = Files();
  TDataCursor& c = Cursor("rows");
  InternalBackupTable(c);
  EXPECT_FALSE(Exists("rows.dat"));
  EXPECT_EQ(Files().at("data/rows.dbk"), before.at("data/rows.dat"));
  EXPECT_EQ(Files().at("data/rows.bbk"), before.at("data/rows.blb"));

  TDataCursor& other = Cursor("other");
  EXPECT_EQ(ErrorCodeOf([&] { InternalRestoreTable(other, Dir(), "other"); }), CAIRN_OSEACCES);
  InternalRestoreTable(other, Dir(), "rows");
  EXPECT_EQ(Files().at("data/rows.dat"), before.at("data/other.dat"));
  EXPECT_FALSE(Exists("other.dat"));
  EXPECT_EQ(Records("rows").size(), 1u);
  c.Free();
  other.Free();
}

TEST_F(CursorBackup, AnIndexCopyIsPutBackOrKept) {
  MakeRows("rows", {{1, 10, "a"}, {2, 20, "b"}});
  TDataCursor& c = Cursor("rows");
  c.OpenCursor();
  const std::string copy = InternalBackupIndex(c, Dir());
  DeleteIndex(c, "ixK");
  EXPECT_EQ(c.IndexCount(), 3);
  InternalRestoreIndex(c, Dir(), copy, false, false);
  EXPECT_EQ(c.IndexCount(), 4);
  c.SetIndexName("ixK");
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.Free();
  EXPECT_TRUE(Exists("rows.ibk"));
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace cairn::test
