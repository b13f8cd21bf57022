// The query component: statements and scripts, their parameters, result
// sets and transactions, against encrypted tables in a temporary directory.
#include <string>
#include <vector>

#include "components/cairn_query.h"
#include "engine/foundation/errors.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

class QueryTest : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeZarn();
    FTable->Open();
    AddEntries(*FTable, {{"alpha", "a", "first"}, {"bravo", "b", "second"}});
    FTable->Close();
    FDatabase->Close();
    FQuery = MakeQuery();
  }

  TCairnQuery* MakeQuery() {
    auto* query = TComponent::Create<TCairnQuery>(&FWindow);
    query->SetSessionName("isZarn");
    query->SetDatabaseName("dbZarn");
    return query;
  }

  // Runs the text through a query of its own.
  void Run(const std::string& text) {
    TCairnQuery* query = MakeQuery();
    query->SQL().SetText(text);
    query->ExecSQL();
    delete query;
  }

  // The table t: ID, Name, Note and Qty, encrypted with the fixture's
  // password, with the rows given as (ID, Name, Note).
  void MakeT(const std::vector<std::tuple<int, std::string, std::string>>& rows) {
    Run("CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Note VARCHAR(20), Qty INTEGER, "
        "Memo MEMO ENCRYPTED WITH 'secret')");
    for (const auto& [id, name, note] : rows) {
      Run("INSERT INTO t (ID, Name, Note, Qty) VALUES (" + std::to_string(id) + ", '" + name +
          "', '" + note + "', 0)");
    }
  }

  // The first column of every row of the open query.
  static std::vector<std::string> Column(TDataSet& query) {
    std::vector<std::string> values;
    query.First();
    while (!query.Eof()) {
      values.push_back(query.Fields()[0]->AsString());
      query.Next();
    }
    return values;
  }

  TCairnQuery* FQuery = nullptr;
};

TEST_F(QueryTest, TheTwoLineMasterPasswordStatementRunsOnceAndLetsGoOfEverything) {
  // The password book's statement: a line break is only white space, and
  // the ";" and ":" inside the quoted password are neither an end nor a
  // marker.
  FQuery->SQL().Clear();
  FQuery->SQL().Add("ALTER TABLE itzarn");
  FQuery->SQL().Add("ENCRYPTED WITH 'new''pw;1:x'");
  EXPECT_EQ(FQuery->ParamCount(), 0);
  EXPECT_EQ(FQuery->Text(), "ALTER TABLE itzarn\nENCRYPTED WITH 'new''pw;1:x'\n");
  FQuery->ExecSQL();
  EXPECT_FALSE(FQuery->Active());
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_TRUE(FQuery->DBFlags().Empty());
  EXPECT_EQ(FDatabase->RefCount(), 0);

  // The table now opens with the new password only.
  std::vector<std::string> asked;
  FSession->OnPassword = [&](TComponent& s, bool& goOn) {
    asked.push_back(asked.empty() ? kPassword : "new'pw;1:x");
    static_cast<TCairnSession&>(s).AddPassword(asked.back());
    goOn = true;
  };
  FSession->RemoveAllPasswords();
  FTable->Open();
  EXPECT_EQ(asked, (std::vector<std::string>{kPassword, "new'pw;1:x"}));
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo"}));
}

TEST_F(QueryTest, AStartTransactionThatFailsLeavesTheCallersTransactionAndItsRows) {
  FDatabase->Open();
  FDatabase->StartTransaction();
  FTable->Open();
  AddEntries(*FTable, {{"charlie", "c"}});
  FQuery->SQL().SetText("START TRANSACTION");
  const std::string message = MessageOf([&] { FQuery->ExecSQL(); });
  EXPECT_NE(
      message.find("SQL execution error - Transaction already in progress for " + FDir.Path()),
      std::string::npos)
      << message;
  EXPECT_TRUE(FDatabase->InTransaction());
  FDatabase->Commit();
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
}

TEST_F(QueryTest, AFailingScriptRollsBackItsOwnTransactionAndEndsClosedAndUnprepared) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}});
  FQuery->SQL().Add("START TRANSACTION; UPDATE t SET Qty = 1;");
  FQuery->SQL().Add("-- the next line names a column t lacks");
  FQuery->SQL().Add("UPDATE t SET Nope = 2; COMMIT");
  const ECairnEngineError e = ErrorRaisedBy([&] { FQuery->ExecSQL(); });
  EXPECT_EQ(e.ErrorLine(), 3) << e.what();
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_FALSE(FQuery->Active());
  EXPECT_FALSE(FQuery->Prepared());
  // Ready to run the whole script again.
  EXPECT_EQ(FQuery->Text(), "START TRANSACTION");
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"0", "0"}));
}

}  // namespace
}  // namespace cairn::test
