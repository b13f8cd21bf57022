#include "components/cairn_record.h"
#include "engine/foundation/errors.h"
#include "tests/components/components_fixture.h"
#include "toolkit/binary_fields.h"
#include "toolkit/data_source.h"
#include "toolkit/db_session.h"

namespace cairn::test {
namespace {

class TableDataSet : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeZarn();
  }
  // Opens taZarn with the entries given (in any order).
  void OpenWith(const std::vector<std::vector<std::string>>& rows) {
    FTable->Open();
    AddEntries(*FTable, rows);
    FTable->First();
  }
};

// A table whose fetch step the test calls itself.
class TFetchingTable : public TCairnTable {
 public:
  using TCairnTable::TCairnTable;
  TGetResult Fetch(TGetMode mode, bool check) {
    std::vector<uint8_t> buffer(RecordBufferSize());
    return GetRecord(buffer.data(), mode, check);
  }
};

TEST_F(TableDataSet, BrowseEditPostCancelAndDelete) {
  OpenWith({{"golf", "g"}, {"alpha", "a"}, {"zeta", "z"}});
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "golf", "zeta"}));
  EXPECT_EQ(FTable->RecordCount(), 3);
  FTable->First();
  FTable->Next();
  EXPECT_EQ(FTable->RecNo(), 2);
  FTable->Edit();
  EXPECT_EQ(FTable->State(), dsEdit);
  FTable->FieldByName("User")->SetAsString("golfer");
  FTable->Post();
  EXPECT_EQ(FTable->State(), dsBrowse);
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "golfer");
  FTable->Edit();
  FTable->FieldByName("User")->SetAsString("dropped");
  FTable->Cancel();
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "golfer");
  // Renaming moves the record in the order.
  FTable->Edit();
  FTable->FieldByName("Name")->SetAsString("beta");
  FTable->Post();
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "beta");
  EXPECT_EQ(FTable->RecNo(), 2);
  FTable->Delete();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "zeta"}));
  // What was posted is in the table for another dataset.
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(FTable->RecordID(), 3);
  EXPECT_EQ(FTable->RecordHash().size(), 32u);
}

TEST_F(TableDataSet, AnEmptyTableOpensWithNoRecord) {
  FTable->Open();
  EXPECT_TRUE(FTable->IsEmpty());
  EXPECT_TRUE(FTable->Eof());
  EXPECT_EQ(FTable->RecordCount(), 0);
  EXPECT_TRUE(FTable->FieldByName("Name")->IsNull());
}

TEST_F(TableDataSet, ADeleteAfterTheRingReadAheadRemovesTheActiveRecord) {
  OpenWith({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}});
  // A grid of four rows reads ahead of the active record.
  TDataSource source(nullptr);
  source.SetDataSet(FTable);
  struct TGrid : TDataLink {
  } grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  FTable->First();
  FTable->Next();
  ASSERT_EQ(FTable->FieldByName("Name")->AsString(), "b");
  FTable->Delete();
  grid.SetDataSource(nullptr);
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
}

TEST_F(TableDataSet, FetchesMapTheEndsAndTheMissingRecord) {
  auto* table = new TFetchingTable(&FWindow);
  table->SetSessionName("isZarn");
  table->SetDatabaseName("dbZarn");
  table->SetTableName("itzarn");
  table->Open();
  // Empty: nothing is current (8709), the ends are BOF (8705) and EOF (8706).
  EXPECT_EQ(table->Fetch(gmCurrent, false), grError);
  EXPECT_EQ(ErrorCodeOf([&] { table->Fetch(gmCurrent, true); }), CAIRN_NOCURRREC);
  EXPECT_EQ(table->Fetch(gmNext, true), grEOF);
  EXPECT_EQ(table->Fetch(gmPrior, true), grBOF);
  AddEntries(*table, {{"a"}});
  table->Handle()->SetToBegin();
  EXPECT_EQ(table->Fetch(gmPrior, true), grBOF);
  EXPECT_EQ(table->Fetch(gmNext, true), grOK);
  EXPECT_EQ(table->Fetch(gmCurrent, true), grOK);
  EXPECT_EQ(table->Fetch(gmNext, true), grEOF);
  EXPECT_EQ(table->Fetch(gmCurrent, true), grEOF);
  table->Handle()->SetToBegin();
  EXPECT_EQ(table->Fetch(gmCurrent, true), grBOF);
  // A failure names the dataset's table.
  table->Delete();
  const ECairnEngineError e = ErrorRaisedBy([&] { table->Fetch(gmCurrent, true); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_NOCURRREC);
  EXPECT_EQ(e.ErrorTableName(), "itzarn");
}

TEST_F(TableDataSet, AnotherSessionsEditIsRefusedWhileTheRecordIsLocked) {
  OpenWith({{"alpha"}});
  FTable->Edit();
  auto* second = TComponent::Create<TCairnSession>(&FWindow);
  second->SetSessionName("second");
  second->SetLockRetryCount(1);
  second->SetLockWaitTime(1);
  second->OnPassword = FSession->OnPassword;
  auto* database = TComponent::Create<TCairnDatabase>(second);
  database->SetDatabaseName("dbZarn");
  database->SetDirectory(FDir.Path());
  TCairnTable* other = MakeTableComponent(&FWindow, "second");
  other->Open();
  const ECairnEngineError e = ErrorRaisedBy([&] { other->Edit(); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(std::string(e.what()),
            "Cairn Engine Error # 10258 Cannot lock record in the table 'itzarn'");
  EXPECT_EQ(other->State(), dsBrowse);
  EXPECT_EQ(other->FieldByName("Name")->AsString(), "alpha");
  FTable->Cancel();
  other->Edit();
  EXPECT_EQ(other->State(), dsEdit);
  other->Cancel();
}

TEST_F(TableDataSet, EditingARecordAnotherDatasetDeletedSaysItIsGone) {
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"alpha"}, std::vector<std::string>{"alpha", "beta"}}) {
    OpenWith({});
    for (const std::string& name : names) AddEntries(*FTable, {{name}});
    FTable->First();
    TCairnTable* other = MakeTableComponent(&FWindow, "isZarn");
    other->Open();
    other->Delete();
    const ECairnEngineError e = ErrorRaisedBy([&] { FTable->Edit(); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_KEYORRECDELETED) << names.size();
    EXPECT_EQ(FTable->State(), dsBrowse);
    EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "alpha");
    delete other;
    FTable->Close();
    FTable->Open();
    while (!FTable->IsEmpty()) FTable->Delete();
    FTable->Close();
  }
}

TEST_F(TableDataSet, TextIsCutAtTheFieldsByteSizeOnACharacterBoundary) {
  OpenWith({});
  FTable->Append();
  // Twelve two-byte characters into twenty bytes: ten of them.
  FTable->FieldByName("Name")->SetAsString(
      "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4");
  FTable->FieldByName("User")->SetAsString("abcdefghijklmnopqrs\u00e9");
  FTable->Post();
  FTable->Close();
  FTable->Open();
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "\u00e4";
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), ten);
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "abcdefghijklmnopqrs");
}

TEST_F(TableDataSet, ARefusedInsertKeepsItsStateAndValues) {
  OpenWith({{"alpha"}});
  FTable->Append();
  FTable->FieldByName("Name")->SetAsString("ALPHA");
  FTable->FieldByName("User")->SetAsString("typed");
  const ECairnEngineError e = ErrorRaisedBy([&] { FTable->Post(); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_EQ(std::string(e.what()),
            "Cairn Engine Error # 9729 Duplicate key found in the index 'ixName' of the table "
            "'itzarn'");
  EXPECT_EQ(FTable->State(), dsInsert);
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "ALPHA");
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "typed");
  FTable->FieldByName("Name")->SetAsString("beta");
  FTable->Post();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(TableDataSet, TwoHundredMemoEditsLeaveNoBlobOpen) {
  OpenWith({{"alpha", "a", "first"}});
  for (int i = 0; i < 200; ++i) {
    FTable->Edit();
    FTable->FieldByName("Notes")->SetAsString("note " + std::to_string(i));
    FTable->Post();
  }
  EXPECT_EQ(FTable->Handle()->OpenBlobCount(), 0u);
  EXPECT_EQ(FTable->FieldByName("Notes")->AsString(), "note 199");
  // A memo changed and cancelled keeps its stored value, and nothing stays open.
  FTable->Edit();
  FTable->FieldByName("Notes")->SetAsString("dropped");
  FTable->FieldByName("Notes")->SetAsString("dropped twice");
  FTable->Cancel();
  EXPECT_EQ(FTable->FieldByName("Notes")->AsString(), "note 199");
  FTable->Delete();
  EXPECT_EQ(FTable->Handle()->OpenBlobCount(), 0u);
}

TEST_F(TableDataSet, ThePasswordPromptAsksUntilAPasswordFits) {
  FSession->OnPassword = nullptr;
  int asked = 0;
  TPasswordDialogHook::TScope dialog(PasswordDialog(), [&](IDBSession& session) {
    session.AddPassword(++asked == 1 ? "wrong" : kPassword);
    return true;
  });
  FTable->Open();
  EXPECT_TRUE(FTable->Active());
  EXPECT_EQ(asked, 2);
  // The session keeps the password: the next open asks nothing.
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(asked, 2);
}

TEST_F(TableDataSet, ACancelledPromptFailsTheOpenWith10498) {
  FSession->OnPassword = nullptr;
  int asked = 0;
  TPasswordDialogHook::TScope dialog(PasswordDialog(), [&](IDBSession&) {
    ++asked;
    return false;
  });
  const ECairnEngineError e = ErrorRaisedBy([&] { FTable->Open(); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(std::string(e.what()),
            "Cairn Engine Error # 10498 Insufficient rights to the table 'itzarn', a password is "
            "required");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(FTable->Active());
  EXPECT_EQ(FTable->Handle(), nullptr);
  EXPECT_EQ(FTable->Database(), nullptr);
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

TEST_F(TableDataSet, WithoutHandlerOrDialogAnEncryptedTableFailsAtOnce) {
  FSession->OnPassword = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { FTable->Open(); }), CAIRN_NOTSUFFTABLERIGHTS);
}

TEST_F(TableDataSet, ComponentMessages) {
  OpenWith({{"alpha"}, {"beta"}});
  const TBookmark b = FTable->Bookmark();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(FTable->CompareBookmarks({}, b), 1);
  EXPECT_EQ(FTable->CompareBookmarks(b, {}), -1);
  EXPECT_EQ(FTable->CompareBookmarks({}, {}), 0);
  FTable->Next();
  EXPECT_EQ(FTable->CompareBookmarks(b, FTable->Bookmark()), -1);
  EXPECT_TRUE(FTable->BookmarkValid(b));
  FTable->GotoBookmark(b);
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "alpha");

  EXPECT_EQ(MessageOf([&] {
              FTable->FindKey({TValue("alpha"), TValue("x")});
            }),
            "Field index out of range");
  std::string many = "Name";
  for (int i = 0; i < 128; ++i) many += ";Name";
  EXPECT_EQ(MessageOf([&] { FTable->Locate(many, TValue(), {}); }), "Too many fields for locate");
  EXPECT_EQ(MessageOf([&] { FTable->Locate(" ; ", TValue(), {}); }),
            "No fields specified for locate");
  EXPECT_EQ(MessageOf([&] { FTable->Locate("Notes", TValue("x"), {}); }),
            "Blob field 'Notes' not allowed in locate or lookup");
  EXPECT_EQ(MessageOf([&] { FTable->FieldByName("Name")->SetAsString("x"); }),
            "Table is not in edit or insert mode");
  FTable->SetKey();
  EXPECT_EQ(MessageOf([&] { FTable->FieldByName("User")->SetAsString("x"); }),
            "Field 'User' is not in the current index");
  FTable->Cancel();
  FTable->SetIndexName("");
  EXPECT_EQ(MessageOf([&] { FTable->FindKey({TValue(1)}); }),
            "Cannot access index field 'RecordID'");

  FDatabase->StartTransaction();
  EXPECT_EQ(MessageOf([&] { FDatabase->StartTransaction(); }),
            "Database 'dbZarn' already has an active transaction");
  FDatabase->Rollback();
  EXPECT_EQ(MessageOf([&] { FDatabase->Commit(); }), "Database 'dbZarn' has no active transaction");

  FTable->Close();
  FTable->SetTableName("");
  EXPECT_EQ(MessageOf([&] { FTable->Open(); }), "Missing table name");
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

TEST_F(TableDataSet, KeysAndRanges) {
  OpenWith({{"alpha"}, {"beta"}, {"delta"}, {"gamma"}, {"omega"}});
  EXPECT_TRUE(FTable->FindKey({TValue("GAMMA")}));
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "gamma");
  EXPECT_FALSE(FTable->FindKey({TValue("epsilon")}));
  FTable->FindNearest({TValue("epsilon")});
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "gamma");
  FTable->SetKey();
  FTable->FieldByName("Name")->SetAsString("beta");
  EXPECT_TRUE(FTable->GotoKey());
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "beta");

  FTable->SetRange({TValue("b")}, {TValue("h")});
  EXPECT_TRUE(FTable->Ranged());
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"beta", "delta", "gamma"}));
  // Unchanged bounds do not move the dataset.
  FTable->First();
  FTable->Next();
  int scrolls = 0;
  FTable->AfterScroll = [&](TDataSet&) { ++scrolls; };
  FTable->ApplyRange();
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "delta");
  FTable->AfterScroll = nullptr;
  // A start alone leaves the end open.
  FTable->SetRangeStart();
  FTable->FieldByName("Name")->SetAsString("g");
  FTable->Post();
  FTable->SetRangeEnd();
  FTable->Post();
  FTable->ApplyRange();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"gamma", "omega"}));
  FTable->CancelRange();
  EXPECT_FALSE(FTable->Ranged());
  EXPECT_EQ(FTable->RecordCount(), 5);
}

TEST_F(TableDataSet, LocateLookupAndIndexSwitch) {
  OpenWith({{"zeta", "z"}, {"golf", "g"}, {"alpha", "a"}});
  EXPECT_TRUE(FTable->Locate("User", TValue("g"), {}));
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "golf");
  EXPECT_TRUE(FTable->Locate("Name", TValue("ZE"), {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "zeta");
  EXPECT_FALSE(FTable->Locate("Name;User", TValue(std::vector<TValue>{"zeta", "a"}), {}));
  EXPECT_EQ(FTable->Lookup("User", TValue("a"), "Name").AsString(), "alpha");
  EXPECT_TRUE(FTable->Lookup("User", TValue("q"), "Name").IsNull());
  // Lookup leaves the dataset where it was.
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "zeta");
  // The primary index gives the order of insertion; the active record stays.
  FTable->SetIndexName("");
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "zeta");
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"zeta", "golf", "alpha"}));
  FTable->SetIndexFieldNames("name");
  EXPECT_EQ(FTable->IndexFieldNames(), "name");
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "golf", "zeta"}));
  EXPECT_EQ(FTable->GetIndexNames(), (std::vector<std::string>{"", "ixName"}));
  EXPECT_EQ(MessageOf([&] { FTable->SetIndexFieldNames("User"); }), "No index for fields 'User'");
}

TEST_F(TableDataSet, AWindowLoadsItsComponentsInAnyOrder) {
  TComponent window(nullptr);
  window.BeginLoad();
  TCairnTable* table = MakeTableComponent(&window, "isLoaded");
  table->SetActive(true);
  auto* database = TComponent::Create<TCairnDatabase>(&window);
  database->SetSessionName("isLoaded");
  database->SetDatabaseName("dbZarn");
  database->SetDirectory(FDir.Path());
  auto* session = TComponent::Create<TCairnSession>(&window);
  session->SetSessionName("isLoaded");
  session->OnPassword = FSession->OnPassword;
  window.EndLoad();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->Database(), database);
  EXPECT_EQ(database->Session(), session);
}

TEST_F(TableDataSet, ATableNameWithADirectoryNamesTheDatabaseToo) {
  FTable->SetTableName(FDir.Path() + "/itzarn");
  EXPECT_EQ(FTable->DatabaseName(), FDir.Path() + "/");
  EXPECT_EQ(FTable->TableName(), "itzarn");
  // No database of that name: the session makes a temporary one over it.
  FTable->SetSessionName("isZarn");
  FTable->Open();
  ASSERT_NE(FTable->Database(), nullptr);
  EXPECT_TRUE(FTable->Database()->Temporary());
  EXPECT_EQ(FTable->Database()->Directory(), FDir.Path());
  FTable->Close();
}

TEST_F(TableDataSet, GotoCurrentFollowsAnotherDatasetOfTheSameTable) {
  MakeTable("elsewhere", EntryTable(""));
  OpenWith({{"alpha"}, {"beta"}, {"gamma"}});
  TCairnTable* other = MakeTableComponent(&FWindow, "isZarn");
  other->SetIndexName("");
  other->Open();
  other->Last();
  FTable->GotoCurrent(*other);
  EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "gamma");
  other->Close();
  other->SetTableName("elsewhere");
  other->Open();
  EXPECT_EQ(MessageOf([&] { FTable->GotoCurrent(*other); }),
            "Source and destination tables are incompatible");
}

TEST_F(TableDataSet, ADetailShowsTheRecordsOfItsMastersLink) {
  TTableDescription details = EntryTable("");
  details.Indexes[1].KeyUnique = false;
  MakeTable("details", details);
  OpenWith({{"alpha"}, {"beta"}});
  TCairnTable* detail = MakeTableComponent(&FWindow, "isZarn");
  detail->SetTableName("details");
  detail->Open();
  AddEntries(*detail, {{"alpha", "1"}, {"beta", "2"}, {"alpha", "3"}});
  TDataSource master(nullptr);
  master.SetDataSet(FTable);
  detail->SetMasterFields("Name");
  detail->SetMasterSource(&master);
  FTable->First();
  auto users = [&] {
    std::vector<std::string> values;
    for (detail->First(); !detail->Eof(); detail->Next())
      values.push_back(detail->FieldByName("User")->AsString());
    return values;
  };
  EXPECT_EQ(users(), (std::vector<std::string>{"1", "3"}));
  FTable->Next();
  EXPECT_EQ(users(), (std::vector<std::string>{"2"}));
  // A new detail record takes the master's link value.
  detail->Append();
  EXPECT_EQ(detail->FieldByName("Name")->AsString(), "beta");
  detail->Cancel();
  TDataSource loop(nullptr);
  loop.SetDataSet(detail);
  EXPECT_EQ(MessageOf([&] { FTable->SetMasterSource(&loop); }),
            "Circular data links are not allowed");
  detail->SetMasterSource(nullptr);
  EXPECT_EQ(detail->RecordCount(), 3);
}

}  // namespace
}  // namespace cairn::test
