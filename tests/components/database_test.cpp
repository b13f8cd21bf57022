#include "components/cairn_record.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

using DatabaseComponent = TComponentsTest;

TEST_F(DatabaseComponent, DirectoriesTakeForwardSlashesAndLoseTrailingDelimiters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data\\", "data"},
      {"data///", "data"},
      {" data ", "data"},
      {"C:\\Users\\me\\data\\", "C:/Users/me/data"},
      {"/home/me/data/", "/home/me/data"},
      {"/", "/"},
      {"//", "/"},
      {"", ""},
  };
  auto* database = TComponent::Create<TCairnDatabase>(&FWindow);
  for (const auto& [given, stored] : cases) {
    database->SetDirectory(given);
    EXPECT_EQ(database->Directory(), stored) << given;
  }
  EXPECT_TRUE(IsMemoryDatabase("\\Memory\\"));
  EXPECT_TRUE(IsMemoryDatabase(" memory "));
  EXPECT_FALSE(IsMemoryDatabase("Memory2"));
  EXPECT_EQ(MessageOf([&] { database->SetDatabaseName("/home/me"); }),
            "Database name '/home/me' is not valid");
  EXPECT_EQ(MessageOf([&] { database->Open(); }), "Database name is missing");
}

TEST_F(DatabaseComponent, NamesAreUniqueInASessionUnlessTheOtherIsAnUnusedTemporary) {
  auto* first = TComponent::Create<TCairnDatabase>(&FWindow);
  first->SetDatabaseName("db");
  auto* second = TComponent::Create<TCairnDatabase>(&FWindow);
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("DB"); }), "Database name 'DB' already exists");
  TCairnDatabase& temporary = DefaultSession()->OpenDatabase(FDir.Path());
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_EQ(temporary.Directory(), FDir.Path());
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName(FDir.Path()); }),
            "Database name '" + FDir.Path() + "' is not valid");
  DefaultSession()->CloseDatabase(&temporary);
  // Unused now, and so given way to a database component of that name.
  DefaultSession()->SetKeepConnections(true);
  const std::string name = "scratch";
  TCairnDatabase& scratch = DefaultSession()->OpenDatabase(name);
  DefaultSession()->CloseDatabase(&scratch);
  ASSERT_NE(DefaultSession()->FindDatabase(name), nullptr);
  second->SetDatabaseName(name);
  EXPECT_EQ(DefaultSession()->FindDatabase(name), second);
  EXPECT_EQ(DefaultSession()->GetDatabaseNames(), (std::vector<std::string>{"db", "scratch"}));
}

TEST_F(DatabaseComponent, ConnectedDatabasesKeepTheirSettings) {
  MakeTable("itzarn", EntryTable(""));
  MakeZarn();
  FDatabase->Open();
  ASSERT_NE(FDatabase->Handle(), nullptr);
  EXPECT_EQ(FDatabase->Handle()->Directory(), FDir.Path() + "/");
  EXPECT_TRUE(FSession->Active());
  for (auto change : std::vector<std::function<void()>>{
           [&] { FDatabase->SetDatabaseName("other"); }, [&] { FDatabase->SetDirectory("/"); },
           [&] { FDatabase->SetSessionName("Default"); },
           [&] { FDatabase->SetKeepTablesOpen(true); }})
    EXPECT_EQ(MessageOf(change), "Cannot perform this operation on an open database");
  EXPECT_EQ(FSession->GetTableNames("dbZarn"), (std::vector<std::string>{"itzarn"}));
  FDatabase->Close();
  EXPECT_EQ(MessageOf([&] { FDatabase->StartTransaction(); }),
            "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseComponent, TheLastDatasetClosesADatabaseThatKeepsNoConnection) {
  MakeTable("itzarn", EntryTable(""));
  MakeZarn();
  FDatabase->SetKeepConnection(false);
  FTable->Open();
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->RefCount(), 1);
  EXPECT_EQ(FDatabase->DataSetCount(), 1);
  FTable->Close();
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->DataSetCount(), 0);
  // Closing the database closes its datasets first.
  FDatabase->SetKeepConnection(true);
  FTable->Open();
  FDatabase->Close();
  EXPECT_FALSE(FTable->Active());
  // And deactivating the session closes the database.
  FTable->Open();
  FSession->Close();
  EXPECT_FALSE(FTable->Active());
  EXPECT_FALSE(FDatabase->Connected());
}

TEST_F(DatabaseComponent, ADatabaseOfAFreedSessionFallsBackToTheDefaultSession) {
  MakeZarn();
  FDatabase->Open();
  delete FSession;
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->Session(), DefaultSession());
  EXPECT_EQ(FDatabase->SessionName(), "");
}

TEST_F(DatabaseComponent, TransactionsRunOnTheDirectory) {
  MakeTable("itzarn", EntryTable(""));
  MakeZarn();
  FTable->Open();
  std::vector<std::string> events;
  FDatabase->OnStartTransaction = [&](TComponent&) { events.push_back("start"); };
  FDatabase->OnCommit = [&](TComponent&) { events.push_back("commit"); };
  FDatabase->OnRollback = [&](TComponent&) { events.push_back("rollback"); };
  FDatabase->StartTransaction({"itzarn"});
  EXPECT_TRUE(FDatabase->InTransaction());
  AddEntries(*FTable, {{"kept"}});
  FDatabase->Commit();
  FDatabase->StartTransaction();
  AddEntries(*FTable, {{"dropped"}});
  FDatabase->Rollback();
  EXPECT_FALSE(FDatabase->InTransaction());
  FTable->Refresh();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(events, (std::vector<std::string>{"start", "commit", "start", "rollback"}));
}

using CachedUpdates = TComponentsTest;

TEST_F(CachedUpdates, ChangesReachTheTableOnlyWhenApplied) {
  MakeTable("itzarn", EntryTable(""));
  MakeZarn();
  FTable->Open();
  AddEntries(*FTable, {{"alpha"}, {"beta"}});
  TCairnTable* watcher = MakeTableComponent(&FWindow, "isZarn");
  watcher->Open();

  FTable->BeginCachedUpdates();
  EXPECT_TRUE(FTable->CachingUpdates());
  AddEntries(*FTable, {{"gamma"}});
  FTable->First();
  FTable->Delete();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"beta", "gamma"}));
  watcher->Refresh();
  EXPECT_EQ(Names(*watcher), (std::vector<std::string>{"alpha", "beta"}));
  FTable->ApplyCachedUpdates();
  EXPECT_FALSE(FTable->CachingUpdates());
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"beta", "gamma"}));
  watcher->Refresh();
  EXPECT_EQ(Names(*watcher), (std::vector<std::string>{"beta", "gamma"}));

  FTable->BeginCachedUpdates();
  AddEntries(*FTable, {{"dropped"}});
  FTable->CancelCachedUpdates();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"beta", "gamma"}));
}

TEST_F(CachedUpdates, ARecordThatFailsToApplyGoesToTheHandler) {
  MakeTable("itzarn", EntryTable(""));
  MakeZarn();
  FTable->Open();
  AddEntries(*FTable, {{"alpha", "1"}});
  FTable->BeginCachedUpdates();
  FTable->Edit();
  FTable->FieldByName("User")->SetAsString("cached");
  FTable->Post();
  // Meanwhile another dataset changes the record in the table.
  TCairnTable* other = MakeTableComponent(&FWindow, "isZarn");
  other->Open();
  other->Edit();
  other->FieldByName("User")->SetAsString("direct");
  other->Post();
  std::vector<std::string> failures;
  FTable->OnCachedUpdateError = [&](TDataSet&, TCairnRecord& record, const std::exception& e,
                                    TUpdateKind kind, TUpdateAction& action) {
    failures.push_back(record.FieldByName("User")->AsString() + " " +
                       std::to_string(ConvertExceptionToCode(e)) + " " +
                       std::to_string(kind == ukModify));
    action = uaSkip;
  };
  FTable->ApplyCachedUpdates();
  EXPECT_EQ(failures, (std::vector<std::string>{"cached 8708 1"}));
  FTable->Refresh();
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "direct");
}

}  // namespace
}  // namespace cairn::test
