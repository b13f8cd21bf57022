#include "engine/cursor/cursor_indexes.h"

#include <gtest/gtest.h>

#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {
namespace {

class CursorIndexes : public TRestructureTest {
 protected:
  // S and N; the rows "A" (1), "A" (2), "B" (3).
  void MakeNames(const std::string& name) {
    TDataCursor& c = Cursor(name);
    CreateTable(c, Describe({{"S", dtString, 10}, {"N", dtInteger}}), false, true);
    int n = 0;
    for (const char* value : {"A", "A", "B"}) {
      TBytes r = NewRecord(c.DataTable());
      PutText(c.DataTable(), r, "S", value);
      PutInt(c.DataTable(), r, "N", ++n);
      Insert(c.DataTable(), r);
    }
    c.Free();
  }

  TDataCursor& OpenExclusive(const std::string& name) {
    TDataCursor& c = Cursor(name);
    c.OpenCursor();
    return c;
  }
};

TEST_F(CursorIndexes, AUniqueIndexOverEqualValues) {
  const TIndexDefinition unique = IndexOn("ixS", {1}, true);
  // Suppressed: the later record goes without a question.
  MakeNames("t");
  TDataCursor& c = OpenExclusive("t");
  TLossLog silent;
  c.SetDataLostCallback(&silent, &TLossLog::Callback);
  TRestructureResult result = AddSecondaryIndex(c, unique, true);
  EXPECT_TRUE(silent.Items.empty());
  EXPECT_EQ(result.RecordsLost, 1);
  EXPECT_EQ(c.TotalRecordCount(), 2);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.Free();

  // Stopped: the files as they were.
  MakeNames("u");
  const auto before = Files();
  TDataCursor& u = OpenExclusive("u");
  TLossLog stop;
  stop.Continue = false;
  u.SetDataLostCallback(&stop, &TLossLog::Callback);
  result = AddSecondaryIndex(u, unique, false);
  EXPECT_FALSE(result.Completed);
  EXPECT_EQ(stop.Items, (std::vector<TLossLog::TItem>{{dlKeyViolation, "ixS"}}));
  EXPECT_EQ(u.IndexCount(), 0);
  EXPECT_EQ(u.TotalRecordCount(), 3);
  u.Free();
  EXPECT_EQ(Files(), before);

  // Continued: RecordID 2 leaves every index.
  TDataCursor& v = OpenExclusive("u");
  TLossLog go;
  v.SetDataLostCallback(&go, &TLossLog::Callback);
  result = AddSecondaryIndex(v, unique, false);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(go.Items, (std::vector<TLossLog::TItem>{{dlKeyViolation, "ixS"}}));
  EXPECT_EQ(v.IndexCount(), 1);
  v.Free();
  const auto records = Records("u");
  EXPECT_EQ(records.size(), 2u);
  EXPECT_FALSE(records.count(2));
}

TEST_F(CursorIndexes, APrimaryIndexReplacesTheAutomaticOne) {
  MakeNames("t");
  TDataCursor& c = OpenExclusive("t");
  TLossLog go;
  c.SetDataLostCallback(&go, &TLossLog::Callback);
  const TRestructureResult result = AddPrimaryIndex(c, IndexOn("", {1}, false), false);
  EXPECT_EQ(go.Items, (std::vector<TLossLog::TItem>{{dlKeyViolation, "Primary"}}));
  EXPECT_EQ(result.RecordsLost, 1);
  EXPECT_FALSE(c.AutoPrimaryIndex());
  EXPECT_TRUE(c.GetIndexDefinition(0).KeyUnique);
  // The automatic index's pages were given back.
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  EXPECT_EQ(ErrorCodeOf([&] { AddPrimaryIndex(c, IndexOn("", {2}, true), false); }),
            CAIRN_PRIMARYKEYREDEFINE);

  // Deleted again, the automatic primary index comes back, filled.
  DeleteIndex(c, "");
  EXPECT_TRUE(c.AutoPrimaryIndex());
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 3}));
  c.Free();
}

TEST_F(CursorIndexes, TheRulesOfANewIndex) {
  MakeNames("t");
  TDataCursor& c = OpenExclusive("t");
  AddSecondaryIndex(c, IndexOn("ix", {2}, true), false);
  struct TCase {
    TIndexDefinition Definition;
    uint16_t Error;
  };
  const std::vector<TCase> cases = {
      {IndexOn(std::string(61, 'x'), {2}, false), CAIRN_INVALIDINDEXNAME},
      {IndexOn("1x", {2}, false), CAIRN_INVALIDINDEXNAME},
      {IndexOn("IX ", {2}, false), CAIRN_INDEXEXISTS},
      {IndexOn("", {2}, false), CAIRN_INDEXNAMEREQUIRED},
      {IndexOn("ixNone", {}, false), CAIRN_INVALIDKEY},
      {IndexOn("ixOther", {9}, false), CAIRN_INVALIDIDXDESC},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Definition.IndexName);
    EXPECT_EQ(ErrorCodeOf([&] { AddSecondaryIndex(c, k.Definition, false); }), k.Error);
  }
  EXPECT_EQ(c.IndexCount(), 1);
  EXPECT_EQ(ErrorRaisedBy([&] { AddSecondaryIndex(c, IndexOn("IX ", {2}, false), false); })
                .Items()
                .IndexName,
            "IX");
  for (int i = 2; i <= kMaxSecondaryIndexes; ++i)
    AddSecondaryIndex(c, IndexOn("ix" + std::to_string(i), {2}, false), false);
  EXPECT_EQ(ErrorCodeOf([&] { AddSecondaryIndex(c, IndexOn("ix31", {2}, false), false); }),
            CAIRN_INDEXLIMIT);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.Free();
}

TEST_F(CursorIndexes, TheCursorKeepsItsIndexAndStartsBeforeTheFirstRecord) {
  MakeRows("rows", {{3, 30, "c"}, {1, 10, "a"}, {2, 20, "b"}});
  TDataCursor& c = OpenExclusive("rows");
  c.SetIndexName("ixK");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  AddSecondaryIndex(c, IndexOn("ixNK", {1, 2}, true), false);
  EXPECT_EQ(c.IndexName(), "ixK");
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 2, 3}));
  // Deleting an index moves the cursor to the primary index.
  DeleteIndex(c, "ixk ");
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(c.IndexCount(), 4);
  EXPECT_EQ(c.DataTable().FindIndex("ixNK"), 4);
  EXPECT_EQ(ErrorCodeOf([&] { DeleteIndex(c, "ixK"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{3, 1, 2}));
  DeleteAllIndexes(c);
  EXPECT_EQ(c.IndexCount(), 0);
  EXPECT_TRUE(c.AutoPrimaryIndex());
  EXPECT_TRUE(TableIsSound(c.DataTable()));
  c.Free();
}

TEST_F(CursorIndexes, AFailedBuildLeavesTheIndexesAsTheyWere) {
  MakeNames("t");
  // The index backup of the last restructuring stays as it is.
  WriteFileBytes(FDir.File("t.ibk"), "an earlier backup");
  const auto before = Files();
  TDataCursor& c = OpenExclusive("t");
  c.SetProgressCallback(nullptr,
                        [](void*, uint16_t) -> bool { RaiseTableError(CAIRN_WRITEERR, "t"); });
  FSession.FProgress = 100;
  EXPECT_EQ(ErrorCodeOf([&] { AddSecondaryIndex(c, IndexOn("ixN", {2}, true), false); }),
            CAIRN_WRITEERR);
  EXPECT_EQ(c.IndexCount(), 0);
  EXPECT_EQ(c.TotalRecordCount(), 3);
  c.Free();
  EXPECT_EQ(Files(), before);

  TDataCursor& again = OpenExclusive("t");
  AddSecondaryIndex(again, IndexOn("ixN", {2}, true), false);
  again.Free();
  EXPECT_EQ(ReadFileBytes(FDir.File("t.ibk")), "an earlier backup");
}

}  // namespace
}  // namespace cairn::test
