// The query component: statements and scripts, their parameters, result
// sets and transactions, against encrypted tables in a temporary directory.
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "components/cairn_query.h"
#include "engine/foundation/errors.h"
#include "platform/os_calls.h"
#include "tests/components/components_fixture.h"
#include "toolkit/data_source.h"
#include "toolkit/exceptions.h"
#include "toolkit/stream.h"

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

TEST_F(QueryTest, AMarkerBecomesAParameterAndStringValuesLoseTheirTrailingBlanks) {
  MakeT({{1, "abc", ":a;b"}, {2, "", ":a;b"}, {3, "abc", "x"}, {4, "abd", ":a;b"}, {5, "", "x"}});
  FQuery->SQL().SetText("SELECT ID FROM t WHERE Note = ':a;b' AND Name = :nm");
  ASSERT_EQ(FQuery->ParamCount(), 1);
  EXPECT_EQ(FQuery->Params()[0].Name(), "nm");
  const std::string& text = FQuery->Text();
  const std::string end = "':a;b' AND Name = ?\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // Blanks alone are no value: the rows without a name.
  FQuery->ParamByName("NM").SetAsString("   ");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"2"}));
  FQuery->Close();
  FQuery->ParamByName("nm").SetAsString("abc  ");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"1"}));
  FQuery->Close();
  // A new text keeps the values of the parameters it names again.
  FQuery->SQL().SetText("SELECT ID FROM t WHERE Name = :nm OR ID = :id");
  ASSERT_EQ(FQuery->ParamCount(), 2);
  EXPECT_EQ(FQuery->ParamByName("nm").AsString(), "abc  ");
  EXPECT_EQ(FQuery->FindParam("none"), nullptr);
  EXPECT_EQ(MessageOf([&] { FQuery->ParamByName("none"); }), "Parameter 'none' not found");
  // A parameter given no value and no type cannot be passed.
  EXPECT_EQ(MessageOf([&] { FQuery->Open(); }), "No parameter type for parameter 'id'");
  EXPECT_FALSE(FQuery->Prepared());
  // OnGetParams gives values just before the statement runs.
  FQuery->OnGetParams = [&](TComponent&) { FQuery->ParamByName("id").SetAsInteger(4); };
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"1", "3", "4"}));
  // The same text again changes nothing; another one closes the query.
  FQuery->SetSQL({"SELECT ID FROM t WHERE Name = :nm OR ID = :id"});
  EXPECT_TRUE(FQuery->Active());
  FQuery->SetSQL({"SELECT ID FROM t"});
  EXPECT_FALSE(FQuery->Active());
  EXPECT_EQ(FQuery->ParamCount(), 0);
}

TEST_F(QueryTest, AWindowBeingLoadedKeepsTheParametersItStored) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}});
  FQuery->BeginLoad();
  FQuery->Params().CreateParam(ftInteger, "low").SetAsInteger(1);
  FQuery->SQL().SetText("SELECT ID FROM t WHERE ID > :low AND ID < :high");
  FQuery->SetActive(true);
  EXPECT_EQ(FQuery->ParamCount(), 1);
  EXPECT_EQ(FQuery->Text(), "SELECT ID FROM t WHERE ID > ? AND ID < ?\n");
  FQuery->EndLoad();
  // The stored "Active" opens it with the stored parameter, the second
  // marker given none (NULL).
  ASSERT_TRUE(FQuery->Active());
  EXPECT_TRUE(Column(*FQuery).empty());
}

TEST(SQLLines, TextSplitsAtEveryKindOfLineEnd) {
  TSQLLines lines;
  int changes = 0;
  lines.OnChange = [&] { ++changes; };
  lines.SetText("a\r\nb\rc\n\nd");
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(lines.Text(), "a\nb\nc\n\nd\n");
  lines.Add("e");
  lines.Clear();
  EXPECT_EQ(changes, 3);
}

TEST(ParamBlock, EachValueTakesItsEngineTypeAndSizeAndStringsOverTheLimitGoAsMemos) {
  struct TCase {
    const char* Name;
    std::function<void(TCairnParam&)> Set;
    uint8_t DataType;
    uint8_t SubType;
    size_t DataSize;
    bool Present;
  };
  const std::string e512 = [] {
    std::string t;
    for (int i = 0; i < 512; ++i) t += "\xC3\xA9";
    return t;
  }();
  const size_t blob = 4 + sizeof(void*);
  const TCase cases[] = {
      {"s512", [](TCairnParam& p) { p.SetAsString(std::string(512, 'x')); }, dtString, 0, 513,
       true},
      {"s513", [](TCairnParam& p) { p.SetAsString(std::string(513, 'x')); }, dtBlob, stMemo, blob,
       true},
      // Characters count, not bytes.
      {"e512", [&](TCairnParam& p) { p.SetAsString(e512); }, dtString, 0, 1025, true},
      {"trail", [](TCairnParam& p) { p.SetAsString("abc  "); }, dtString, 0, 4, true},
      {"blank", [](TCairnParam& p) { p.SetAsString("   "); }, dtString, 0, 1, false},
      {"fixed",
       [](TCairnParam& p) {
         p.SetValue(TValue("ab  "));
         p.SetDataType(ftFixedChar);
       },
       dtString, stFixedChar, 5, true},
      {"null",
       [](TCairnParam& p) {
         p.SetDataType(ftInteger);
         p.Clear();
       },
       dtInteger, 0, 4, false},
      {"small", [](TCairnParam& p) { p.SetAsSmallInt(-3); }, dtSmallInt, 0, 2, true},
      {"word", [](TCairnParam& p) { p.SetAsWord(3); }, dtWord, 0, 2, true},
      {"bool", [](TCairnParam& p) { p.SetAsBoolean(true); }, dtBoolean, 0, 2, true},
      {"int", [](TCairnParam& p) { p.SetAsInteger(7); }, dtInteger, 0, 4, true},
      {"date", [](TCairnParam& p) { p.SetAsDate(TDateTime::FromDate(740000)); }, dtDate, 0, 4,
       true},
      {"float", [](TCairnParam& p) { p.SetAsFloat(1.5); }, dtFloat, 0, 8, true},
      {"money", [](TCairnParam& p) { p.SetAsCurrency(15000); }, dtFloat, stMoney, 8, true},
      {"large", [](TCairnParam& p) { p.SetValue(TValue(int64_t{1} << 40)); }, dtLargeInt, 0, 8,
       true},
      {"bcd", [](TCairnParam& p) { p.SetAsBCD(12345); }, dtBCD, 0, 34, true},
      {"memo", [](TCairnParam& p) { p.SetAsMemo("m"); }, dtBlob, stMemo, blob, true},
      {"blob", [](TCairnParam& p) { p.SetAsBlob(std::string("\0\1", 2)); }, dtBlob, 0, blob, true},
  };
  TCairnParams params;
  for (const TCase& c : cases) c.Set(params.CreateParam(ftUnknown, c.Name));
  const TParamBlock block = BuildParamBlock(params);
  ASSERT_EQ(block.Definitions.size(), std::size(cases));
  size_t offset = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TFieldDefinition& d = block.Definitions[i];
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(d.FieldNum, i + 1);
    EXPECT_EQ(d.FieldName, cases[i].Name);
    EXPECT_EQ(d.DataType, cases[i].DataType);
    EXPECT_EQ(d.SubType, cases[i].SubType);
    EXPECT_EQ(d.DataSize, cases[i].DataSize);
    EXPECT_EQ(d.Offset, offset);
    EXPECT_EQ(block.Buffer[offset], cases[i].Present ? 1 : 0);
    offset += d.DataSize + 1U;
  }
  EXPECT_EQ(block.Buffer.size(), offset);
  EXPECT_EQ(block.Definitions[15].DataDecimals, 4);
  // A blob's full address: the bytes are the block's own copy.
  const uint8_t* at = block.Buffer.data() + block.Definitions[17].Offset + 1;
  uint32_t length = 0;
  const char* data = nullptr;
  std::memcpy(&length, at, 4);
  std::memcpy(&data, at + 4, sizeof data);
  EXPECT_EQ(std::string(data, length), std::string("\0\1", 2));
}

TEST(ParamBlock, ParametersBeyondWhatTheEngineTakesAreRefusedClearly) {
  TCairnParams params;
  for (int i = 0; i < kMaxParamBlockCount; ++i) params.CreateParam(ftInteger, "p");
  EXPECT_EQ(BuildParamBlock(params).Definitions.size(), 1023U);
  params.CreateParam(ftInteger, "p");
  EXPECT_EQ(MessageOf([&] { BuildParamBlock(params); }),
            "Too many parameters (1024); at most 1023 are allowed");
  // Strings of 512 characters fill a block long before that.
  params.Clear();
  for (int i = 0; i < 200; ++i)
    params.CreateParam(ftUnknown, "s").SetAsString(std::string(512, 'x'));
  EXPECT_EQ(MessageOf([&] { BuildParamBlock(params); }), "Parameter values too large");
  params.Clear();
  params.CreateParam(ftUnknown, "a").SetValue(TValue(std::vector<TValue>{1, 2}));
  EXPECT_EQ(MessageOf([&] { BuildParamBlock(params); }), "Field 'a' is of an unsupported type");
}

TEST_F(QueryTest, LongTextsAndBlobsReachTheTableWhole) {
  MakeT({{1, "abc", "x"}});
  const std::string text(600, 'm');
  FQuery->SQL().SetText("UPDATE t SET Memo = :m, Note = :n WHERE ID = :id");
  FQuery->ParamByName("m").SetAsString(text);
  FQuery->ParamByName("n").SetAsString("  ");
  FQuery->ParamByName("id").SetAsInteger(1);
  FQuery->ExecSQL();
  EXPECT_EQ(FQuery->RowsAffected(), 1);
  FQuery->SQL().SetText("SELECT Memo, Note FROM t");
  FQuery->Open();
  EXPECT_EQ(FQuery->FieldByName("Memo")->AsString(), text);
  EXPECT_TRUE(FQuery->FieldByName("Note")->IsNull());
}

TEST_F(QueryTest, ACommitThatFailsLeavesNoTransactionOfTheRunHoldingTheDirectory) {
  MakeT({{1, "abc", "x"}});
  TFaultInjectingOSCalls calls;
  FQuery->BeforeExecute = [&](TComponent& sender) {
    // The commit cannot write what the transaction changed.
    if (static_cast<TCairnQuery&>(sender).SQLStatementType() == stCommitTransaction)
      calls.Add({TOSCall::Write, calls.Count(TOSCall::Write) + 1, EIO});
  };
  FQuery->SQL().SetText("START TRANSACTION; UPDATE t SET Qty = 5; COMMIT");
  {
    TOSCallsScope scope(calls);
    const ECairnEngineError e = ErrorRaisedBy([&] { FQuery->ExecSQL(); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_WRITEERR) << e.what();
  }
  EXPECT_FALSE(FDatabase->InTransaction());
  // Another session changes the table at once: no lock of the run is left.
  auto* session = TComponent::Create<TCairnSession>(&FWindow);
  session->SetSessionName("second");
  session->SetLockRetryCount(1);
  session->SetLockWaitTime(1);
  auto* database = TComponent::Create<TCairnDatabase>(&FWindow);
  database->SetSessionName("second");
  database->SetDatabaseName("db2");
  database->SetDirectory(FDir.Path());
  database->Open();
  session->AddPassword(kPassword);
  database->StartTransaction();
  EXPECT_EQ(database->Execute("UPDATE t SET Qty = 7"), 1);
  database->Commit();
  FQuery->BeforeExecute = nullptr;
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"7"}));
}

TEST_F(QueryTest, TheErrorHandlerContinuesRetriesOrAbortsTheScript) {
  MakeT({{1, "abc", "x"}});
  std::vector<std::string> errors;
  TAbortAction answer = aaContinue;
  FQuery->OnQueryError = [&](TComponent&, const std::exception& e, TAbortAction& action) {
    errors.emplace_back(e.what());
    action = answer;
  };
  int before = 0;
  int after = 0;
  FQuery->BeforeExecute = [&](TComponent&) { ++before; };
  FQuery->AfterExecute = [&](TComponent&) { ++after; };
  // Continue: the failing statement is skipped.
  FQuery->SQL().SetText("UPDATE t SET Qty = 1; UPDATE t SET Nope = 2; UPDATE t SET Qty = Qty + 10");
  FQuery->ExecSQL();
  EXPECT_EQ(errors.size(), 1U);
  EXPECT_EQ(FQuery->RowsAffected(), 2);
  // The statement that failed to prepare never began to run.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 3);
  // Retry: the same statement runs again, here once its parameter has a
  // value.
  errors.clear();
  answer = aaRetry;
  FQuery->SQL().SetText("UPDATE t SET Qty = Qty + 1; UPDATE t SET Qty = Qty * :f");
  FQuery->OnQueryError = [&](TComponent&, const std::exception& e, TAbortAction& action) {
    errors.emplace_back(e.what());
    FQuery->ParamByName("f").SetAsInteger(2);
    action = aaRetry;
  };
  FQuery->ExecSQL();
  EXPECT_EQ(errors, (std::vector<std::string>{"No parameter type for parameter 'f'"}));
  // Abort: the run's transaction is rolled back and the run ends silently.
  FQuery->OnQueryError = [](TComponent&, const std::exception&, TAbortAction& action) {
    action = aaAbort;
  };
  FQuery->SQL().SetText("START TRANSACTION; UPDATE t SET Qty = 0; UPDATE t SET Nope = 1; COMMIT");
  EXPECT_THROW(FQuery->ExecSQL(), EAbort);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_FALSE(FQuery->Prepared());
  FQuery->OnQueryError = nullptr;
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"24"}));
}

TEST_F(QueryTest, ASelectIsADatasetOverItsResult) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}, {3, "abe", "z"}});
  FQuery->SQL().SetText("SELECT ID, Name FROM t WHERE ID > :low");
  FQuery->ParamByName("low").SetAsInteger(1);
  FQuery->SetGeneratePlan(true);
  // The fields of a closed query come from a run of its SELECT.
  FQuery->FieldDefs().Update();
  EXPECT_EQ(FQuery->FieldDefs().Count(), 2);
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_TRUE(FQuery->DBFlags().Empty());
  // ExecSQL of a SELECT opens the query on the result it made.
  FQuery->ExecSQL();
  EXPECT_TRUE(FQuery->Active());
  EXPECT_EQ(FQuery->SQLStatementType(), stSelect);
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"2", "3"}));
  EXPECT_FALSE(FQuery->Plan().empty());
  EXPECT_EQ(MessageOf([&] { FQuery->ExecSQL(); }),
            "Cannot perform this operation on an open dataset");
  FQuery->Close();
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_EQ(FQuery->SQLStatementType(), stUnknown);

  FQuery->Prepare();
  FQuery->SetMaxRowCount(1);
  FQuery->Open();
  EXPECT_EQ(FQuery->RecordCount(), 1);
  FQuery->Close();
  FQuery->SetMaxRowCount(-1);
  FQuery->Open();
  EXPECT_EQ(FQuery->RecordCount(), 2);
  FQuery->Close();
  FQuery->UnPrepare();

  // A live result writes through to the table, unless ReadOnly.
  FQuery->SQL().SetText("SELECT * FROM t");
  FQuery->SetRequestLive(true);
  FQuery->Open();
  EXPECT_TRUE(FQuery->ResultIsLive());
  ASSERT_TRUE(FQuery->CanModify());
  FQuery->Edit();
  FQuery->FieldByName("Name")->SetAsString("changed");
  FQuery->Post();
  FQuery->Close();
  FQuery->SetReadOnly(true);
  FQuery->Open();
  EXPECT_FALSE(FQuery->CanModify());
  EXPECT_EQ(FQuery->FieldByName("Name")->AsString(), "changed");
  FQuery->Close();

  // A text whose last statement gives no result cannot be opened.
  FQuery->SQL().SetText("SELECT ID FROM t; UPDATE t SET Qty = 3");
  EXPECT_EQ(MessageOf([&] { FQuery->Open(); }), "Error creating table handle");
  EXPECT_FALSE(FQuery->Active());
  FQuery->SQL().Clear();
  EXPECT_EQ(MessageOf([&] { FQuery->ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(MessageOf([&] { FQuery->Prepare(); }), "No SQL statement available");
  EXPECT_TRUE(FQuery->DBFlags().Empty());
}

TEST_F(QueryTest, APreparedQueryStaysPreparedUntilItsDatabaseGoes) {
  MakeT({{1, "abc", "x"}});
  FQuery->SQL().SetText("UPDATE t SET Qty = Qty + 1");
  FQuery->Prepare();
  EXPECT_EQ(FQuery->SQLStatementType(), stUpdate);
  EXPECT_EQ(FQuery->TableName(), "t");
  FQuery->ExecSQL();
  FQuery->ExecSQL();
  EXPECT_TRUE(FQuery->Prepared());
  // The statement lives in the database's directory: closing the database
  // unprepares the query.
  FDatabase->Close();
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_TRUE(FQuery->DBFlags().Empty());
  FQuery->ExecSQL();
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"3"}));
  // A prepared query that goes lets go of its database.
  FQuery->Close();
  FQuery->Prepare();
  EXPECT_EQ(FDatabase->RefCount(), 1);
  delete FQuery;
  FQuery = nullptr;
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

TEST_F(QueryTest, AMasterGivesTheParametersItsFieldsNameAndReRunsTheQuery) {
  FTable->Open();
  auto* source = TComponent::Create<TDataSource>(&FWindow);
  source->SetDataSet(FTable);
  FQuery->SQL().SetText("SELECT User FROM itzarn WHERE Name = :Name");
  FQuery->SetDataSource(source);
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"a"}));
  FTable->Next();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"b"}));
  std::vector<TField*> master;
  std::vector<TField*> detail;
  FQuery->GetDetailLinkFields(master, detail);
  EXPECT_TRUE(master.empty());
  // A value the user set stays.
  FQuery->ParamByName("Name").SetAsString("alpha");
  FTable->First();
  FTable->Next();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"a"}));

  auto* own = TComponent::Create<TDataSource>(&FWindow);
  own->SetDataSet(FQuery);
  EXPECT_EQ(MessageOf([&] { FQuery->SetDataSource(own); }), "Circular data links are not allowed");
}

TEST_F(QueryTest, DatabaseExecuteRunsThroughTheQueryGivenWithTheParametersGiven) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}});
  TCairnParams params;
  params.CreateParam(ftUnknown, "q").SetAsInteger(4);
  params.CreateParam(ftUnknown, "id").SetAsInteger(2);
  TCairnQuery* query = MakeQuery();
  query->SetDatabaseName("elsewhere");
  EXPECT_EQ(FDatabase->Execute("UPDATE t SET Qty = :q WHERE ID = :id", &params, query), 1);
  EXPECT_EQ(query->DatabaseName(), "dbZarn");
  EXPECT_EQ(query->ParamByName("q").AsInteger(), 4);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(FDatabase->Execute("UPDATE t SET Qty = Qty + :q", &params), 2);
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"4", "8"}));
}

TEST_F(QueryTest, TheResultGoesToTextStreamsAndTables) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}, {3, "abe", "z"}});
  FQuery->SQL().SetText("SELECT ID, Name FROM t WHERE ID > 1");
  FQuery->Open();
  const std::string text = FDir.Path() + "/result.txt";
  EXPECT_EQ(FQuery->ExportTable(text, ',', true), 2);
  TFileStream file(text, fmOpenRead);
  const std::string exported = file.ReadText();
  EXPECT_EQ(exported.find("abc"), std::string::npos) << exported;
  EXPECT_NE(exported.find("abe"), std::string::npos) << exported;

  std::vector<int> saved;
  FQuery->OnSaveProgress = [&](TComponent&, int percent) { saved.push_back(percent); };
  FQuery->SaveToTable("", "saved");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), 100);
  TMemoryStream image;
  FQuery->SaveToStream(image);
  FQuery->Close();

  Run("CREATE TABLE c (ID INTEGER, Name VARCHAR(20))");
  TCairnTable* copy = MakeTableComponent(&FWindow, "isZarn");
  copy->SetIndexName("");
  copy->SetTableName("c");
  copy->Open();
  copy->LoadFromStream(image);
  EXPECT_EQ(copy->RecordCount(), 2);
  copy->Close();
  FQuery->SQL().SetText("SELECT Name FROM saved");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"abd", "abe"}));
}

TEST_F(QueryTest, StatementsReportToTheEventsOfTheirKind) {
  MakeT({{1, "abc", "x"}, {2, "abd", "y"}});
  std::vector<int> indexing;
  std::vector<int> querying;
  FQuery->OnIndexProgress = [&](TComponent&, int percent) { indexing.push_back(percent); };
  FQuery->OnQueryProgress = [&](TComponent&, int percent, bool&) { querying.push_back(percent); };
  FQuery->SQL().SetText("CREATE INDEX iq ON t (Qty)");
  FQuery->ExecSQL();
  ASSERT_FALSE(indexing.empty());
  EXPECT_EQ(indexing.back(), 100);
  EXPECT_TRUE(querying.empty());
  FQuery->SQL().SetText("UPDATE t SET Qty = 2");
  FQuery->ExecSQL();
  EXPECT_FALSE(querying.empty());
  FQuery->OnQueryProgress = nullptr;
  FQuery->SQL().SetText("SELECT Qty FROM t");
  FQuery->Open();
  EXPECT_EQ(Column(*FQuery), (std::vector<std::string>{"2", "2"}));
}

}  // namespace
}  // namespace cairn::test
