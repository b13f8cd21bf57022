// The options of a table dataset: CopyOnAppend, AutoDisplayLabels and the
// read sizes, against an encrypted table.
#include <string>
#include <vector>

#include "tests/components/components_fixture.h"
#include "toolkit/data_links.h"
#include "toolkit/data_source.h"

namespace cairn::test {
namespace {

class DataSetOptions : public TComponentsTest {
 protected:
  void SetUp() override {
    // The entry table with an auto-increment ID and a described Name.
    TTableDescription d = EntryTable();
    d.Fields = LayOutFields({{"Name", dtString, 20},
                             {"User", dtString, 20},
                             {"Notes", dtBlob, 0, stMemo},
                             {"ID", dtInteger, 0, stAutoInc}});
    d.Fields[0].Description = "Entry name";
    MakeTable("itzarn", d);
    MakeZarn();
  }
  std::string Value(const char* field) const { return FTable->FieldByName(field)->AsString(); }
};

TEST_F(DataSetOptions, ANewRecordCopiesTheRecordTheDatasetWasOn) {
  FTable->SetCopyOnAppend(true);
  FTable->Open();
  // Nothing to copy in an empty table: the new record is blank.
  FTable->Append();
  EXPECT_TRUE(FTable->FieldByName("Name")->IsNull());
  FTable->Cancel();
  AddEntries(*FTable, {{"alpha", "a", "alpha's memo"}, {"bravo", "b", "bravo's memo"}});
  FTable->SetCopyOnAppend(false);
  AddEntries(*FTable, {{"charlie", "c"}, {"delta", "d"}, {"echo", "e"}});
  FTable->SetCopyOnAppend(true);
  // A grid of four rows reads ahead of the active record.
  TDataSource source(nullptr);
  source.SetDataSet(FTable);
  struct TGrid : TDataLink {
  } grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  FTable->First();
  ASSERT_EQ(Value("Name"), "alpha");
  FTable->Append();
  EXPECT_EQ(Value("Name"), "alpha");
  EXPECT_EQ(Value("User"), "a");
  EXPECT_EQ(Value("Notes"), "alpha's memo");
  EXPECT_TRUE(FTable->FieldByName("ID")->IsNull());
  FTable->FieldByName("Name")->SetAsString("alpha two");
  FTable->Post();
  EXPECT_EQ(Value("ID"), "6");
  EXPECT_EQ(Value("Notes"), "alpha's memo");
  // The copy's memo is a value of its own.
  FTable->Edit();
  FTable->FieldByName("Notes")->SetAsString("changed");
  FTable->Post();
  ASSERT_TRUE(FTable->Locate("Name", TValue("alpha"), {}));
  EXPECT_EQ(Value("Notes"), "alpha's memo");
  EXPECT_EQ(Value("ID"), "1");
  // An insert copies too; cancelling it leaves nothing behind.
  FTable->Next();
  FTable->Insert();
  EXPECT_EQ(Value("Name"), "alpha two");
  EXPECT_EQ(Value("Notes"), "changed");
  FTable->Cancel();
  grid.SetDataSource(nullptr);
  EXPECT_EQ(FTable->Handle()->OpenBlobCount(), 0u);
  EXPECT_EQ(FTable->RecordCount(), 6);
  EXPECT_EQ(Names(*FTable),
            (std::vector<std::string>{"alpha", "alpha two", "bravo", "charlie", "delta", "echo"}));
}

TEST_F(DataSetOptions, LabelsAndReadSizes) {
  FTable->SetAutoDisplayLabels(true);
  FTable->Open();
  EXPECT_EQ(FTable->FieldByName("Name")->DisplayName(), "Entry name");
  EXPECT_EQ(FTable->FieldByName("User")->DisplayName(), "User");
  EXPECT_EQ(FTable->RemoteReadSize(), 1);
  FTable->SetRemoteReadSize(0);
  EXPECT_EQ(FTable->RemoteReadSize(), 1);
  FTable->SetBlockReadSize(5);
  EXPECT_EQ(FTable->State(), dsBlockRead);
  EXPECT_EQ(FTable->RemoteReadSize(), 5);
  FTable->SetBlockReadSize(0);
  EXPECT_EQ(FTable->State(), dsBrowse);
  EXPECT_EQ(FTable->RemoteReadSize(), 5);
}

}  // namespace
}  // namespace cairn::test
