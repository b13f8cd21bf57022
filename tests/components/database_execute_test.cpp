// Database Execute: statements and scripts run in the database component's
// directory, against the encrypted entry table in a temporary directory.
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

class DatabaseExecute : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeTable("other", EntryTable(""));
    MakeZarn();
    FTable->Open();
    AddEntries(*FTable, {{"alpha", "a", "first"}, {"bravo", "b", "second"}});
    FTable->Close();
    TCairnTable* other = MakeTableComponent(&FWindow, "isZarn");
    other->SetTableName("other");
    other->Open();
    AddEntries(*other, {{"charlie", "c"}});
    other->Close();
    FDatabase->Close();
  }
};

TEST_F(DatabaseExecute, TheMasterPasswordChangeRebuildsTheTableUnderTheNewPassword) {
  // The password book's statement: two lines, the password quoted with its
  // quotes doubled.
  FDatabase->Execute("ALTER TABLE itzarn\nENCRYPTED WITH 'it''s new'");
  EXPECT_TRUE(FDatabase->Connected());
  std::vector<std::string> asked;
  FSession->OnPassword = [&](TComponent& s, bool& goOn) {
    auto& session = static_cast<TCairnSession&>(s);
    asked.push_back(asked.empty() ? kPassword : "it's new");
    session.AddPassword(asked.back());
    goOn = true;
  };
  FSession->RemoveAllPasswords();
  FTable->Open();
  EXPECT_EQ(asked, (std::vector<std::string>{kPassword, "it's new"}));
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo"}));
}

TEST_F(DatabaseExecute, AScriptRunsEachStatementAndAFailureEndsTheTransactionItStarted) {
  // The rows of every statement count: two entries and one removed.
  EXPECT_EQ(FDatabase->Execute("CREATE TABLE t (a INTEGER);\n"
                               "CREATE INDEX ia ON t (a); -- a comment\n"
                               "EMPTY TABLE itzarn; EMPTY TABLE other;"),
            3);
  EXPECT_EQ(FDatabase->Execute("EMPTY TABLE t"), 0);
  FTable->Open();
  EXPECT_TRUE(FTable->IsEmpty());
  FTable->Close();

  FDatabase->Execute("START TRANSACTION");
  EXPECT_TRUE(FDatabase->InTransaction());
  FDatabase->Execute("COMMIT");
  EXPECT_FALSE(FDatabase->InTransaction());
  // The run's own transaction is rolled back when a statement after it
  // fails; one begun before the run stays.
  const ECairnEngineError failed =
      ErrorRaisedBy([&] { FDatabase->Execute("START TRANSACTION; EMPTY TABLE missing"); });
  EXPECT_NE(failed.ErrorCode(), 0);
  EXPECT_FALSE(FDatabase->InTransaction());
  FDatabase->Execute("START TRANSACTION");
  EXPECT_NE(ErrorCodeOf([&] { FDatabase->Execute("EMPTY TABLE missing"); }), 0);
  EXPECT_TRUE(FDatabase->InTransaction());
  FDatabase->Rollback();

  EXPECT_EQ(ErrorCodeOf([&] { FDatabase->Execute("CREATE TABLE"); }), CAIRN_SQLPARSE);
  EXPECT_EQ(MessageOf([&] { FDatabase->Execute(" ; -- nothing\n"); }),
            "No SQL statement available");
}

TEST_F(DatabaseExecute, ChangesBySqlCountTheirRowsAndShowInTheTable) {
  EXPECT_EQ(
      FDatabase->Execute("INSERT INTO itzarn (Name, User) VALUES ('charlie', 'c');\n"
                         "UPDATE itzarn SET User = 'z' WHERE Name = 'alpha' OR Name = 'bravo';\n"
                         "DELETE FROM other"),
      1 + 2 + 1);
  // A query's result goes with its statement.
  EXPECT_EQ(FDatabase->Execute("SELECT Name FROM itzarn WHERE User = 'z'"), 2);
  FTable->Open();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  EXPECT_TRUE(FTable->Locate("User", TValue("z"), {}));
  EXPECT_EQ(FTable->RecordCount(), 3);
  FTable->Close();
  // A failing change in a transaction of the run leaves nothing of the run.
  EXPECT_EQ(ErrorCodeOf([&] {
              FDatabase->Execute(
                  "START TRANSACTION;\n"
                  "DELETE FROM itzarn WHERE Name = 'alpha';\n"
                  "INSERT INTO itzarn (Name) VALUES ('bravo')");
            }),
            CAIRN_KEYVIOL);
  EXPECT_FALSE(FDatabase->InTransaction());
  FTable->Open();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
}

}  // namespace
}  // namespace cairn::test
