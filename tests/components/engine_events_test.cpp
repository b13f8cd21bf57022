#include <cstdlib>

#include "components/cairn_record.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

class EngineEvents : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeZarn();
  }
  void TearDown() override {
    TCairnEngineEvents& events = DefaultEngine()->Events();
    events = TCairnEngineEvents();
  }
  TCairnEngineEvents& Events() { return DefaultEngine()->Events(); }
};

TEST_F(EngineEvents, ABeforeTriggerChangesTheRecordBeingWritten) {
  std::vector<std::string> seen;
  Events().Triggers[ttBeforeInsert] = [&](TCairnEngine&, TCairnSession& session,
                                          TCairnDatabase& database, const std::string& table,
                                          TCairnRecord& record) {
    seen.push_back(session.SessionName() + "/" + database.DatabaseName() + "/" + table);
    EXPECT_EQ(record.DataSet().State(), dsEdit);
    record.FieldByName("User")->SetAsString("set by trigger");
  };
  Events().Triggers[ttAfterInsert] = [&](TCairnEngine&, TCairnSession&, TCairnDatabase&,
                                         const std::string&, TCairnRecord& record) {
    seen.push_back("after " + record.FieldByName("User")->AsString());
    EXPECT_GT(record.RecordID(), 0);
    EXPECT_EQ(record.GetFieldNames(), (std::vector<std::string>{"Name", "User", "Notes"}));
  };
  FTable->Open();
  AddEntries(*FTable, {{"alpha", "typed"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"isZarn/dbZarn/itzarn", "after set by trigger"}));
  EXPECT_EQ(FTable->FieldByName("User")->AsString(), "set by trigger");
}

TEST_F(EngineEvents, AHandlersOwnErrorBecomes11314AndALongMessageIsCut) {
  const std::string reason(300, 'r');
  Events().Triggers[ttBeforeUpdate] = [&](TCairnEngine&, TCairnSession&, TCairnDatabase&,
                                          const std::string&,
                                          TCairnRecord&) { throw EError(reason); };
  FTable->Open();
  AddEntries(*FTable, {{"alpha"}});
  FTable->Edit();
  FTable->FieldByName("User")->SetAsString("x");
  const ECairnEngineError e = ErrorRaisedBy([&] { FTable->Post(); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_TRIGGERERROR);
  EXPECT_EQ(e.ErrorMessage(), reason);
  const std::string prefix = "Cairn Engine Error # 11314 ";
  const std::string text = "An error occurred during a trigger on the table 'itzarn' - " + reason;
  EXPECT_EQ(std::string(e.what()), prefix + text.substr(0, 254));
  EXPECT_EQ(FTable->State(), dsEdit);
  FTable->Cancel();
  // An engine error passes unchanged.
  Events().Triggers[ttBeforeDelete] = [&](TCairnEngine&, TCairnSession&, TCairnDatabase&,
                                          const std::string& table, TCairnRecord&) {
    RaiseTableError(CAIRN_RECLOCKFAILED, table);
  };
  EXPECT_EQ(ErrorCodeOf([&] { FTable->Delete(); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(FTable->RecordCount(), 1);
}

TEST_F(EngineEvents, TheErrorEventsAnswerFailAbortOrRetry) {
  FTable->Open();
  AddEntries(*FTable, {{"alpha"}});
  std::vector<TDataAction> answers;
  Events().OnInsertError = [&](TCairnEngine&, TCairnSession&, TCairnDatabase&,
                               const std::string& table, TCairnRecord& record,
                               const std::exception& e, TDataAction& action) {
    EXPECT_EQ(table, "itzarn");
    EXPECT_EQ(ConvertExceptionToCode(e), CAIRN_KEYVIOL);
    action = answers.front();
    answers.erase(answers.begin());
    // A retry goes with a corrected record.
    if (action == daRetry) {
      record.DataSet().Edit();
      record.FieldByName("Name")->SetAsString("beta");
    }
  };
  answers = {daFail};
  FTable->Append();
  FTable->FieldByName("Name")->SetAsString("alpha");
  EXPECT_EQ(ErrorCodeOf([&] { FTable->Post(); }), CAIRN_KEYVIOL);
  answers = {daAbort};
  EXPECT_THROW(FTable->Post(), EAbort);
  EXPECT_EQ(FTable->State(), dsInsert);
  answers = {daRetry};
  FTable->Post();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(EngineEvents, HandlersReplaceTheCipherAndTheTextFilters) {
  DefaultEngine()->SetActive(false);
  TCairnEngine& engine = *DefaultEngine();
  int contexts = 0, blocks = 0;
  // A cipher of its own: every byte XOR the key's first byte.
  engine.SetOnCryptoInit([&](TCairnEngine&, const void* key, int32_t, void*& data, int32_t& bytes) {
    ++contexts;
    data = std::malloc(1);
    *static_cast<uint8_t*>(data) = *static_cast<const uint8_t*>(key);
    bytes = 1;
  });
  const TCryptoBlockEvent xorBlock = [&](TCairnEngine&, void* data, uint8_t* block) {
    ++blocks;
    for (int i = 0; i < 8; ++i) block[i] ^= *static_cast<uint8_t*>(data);
  };
  engine.SetOnEncryptBlock(xorBlock);
  engine.SetOnDecryptBlock(xorBlock);
  engine.SetOnCryptoReset([](TCairnEngine&, void*) {});
  engine.SetOnTextIndexFilter([](TCairnEngine&, const std::string&, const std::string& field,
                                 std::string& text) { text = field + ":" + text; });
  engine.SetOnTextIndexTokenFilter([](TCairnEngine&, const std::string&, const std::string&,
                                      const std::string& token,
                                      bool& include) { include = token != "skip"; });
  MakeTable("ciphered", EntryTable());
  TCairnTable* table = MakeTableComponent(&FWindow, "isZarn");
  table->SetTableName("ciphered");
  table->Open();
  AddEntries(*table, {{"alpha", "a", "a note"}});
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("Notes")->AsString(), "a note");
  EXPECT_GT(contexts, 0);
  EXPECT_GT(blocks, 0);
  EXPECT_EQ(Engine().TextIndexFilter("t", "Notes", "x"), "Notes:x");
  EXPECT_FALSE(Engine().TextIndexTokenFilter("t", "Notes", "skip"));
  EXPECT_EQ(MessageOf([&] { engine.SetOnCryptoReset(nullptr); }),
            "Cannot perform this operation when the engine is active");
  table->Close();
  engine.SetActive(false);
  for (auto clear : std::vector<std::function<void()>>{
           [&] { engine.SetOnCryptoInit(nullptr); }, [&] { engine.SetOnEncryptBlock(nullptr); },
           [&] { engine.SetOnDecryptBlock(nullptr); }, [&] { engine.SetOnCryptoReset(nullptr); },
           [&] { engine.SetOnTextIndexFilter(nullptr); },
           [&] { engine.SetOnTextIndexTokenFilter(nullptr); }})
    clear();
  EXPECT_EQ(Engine().TextIndexFilter("t", "Notes", "x"), "x");
}

TEST_F(EngineEvents, CustomFunctionResults) {
  DefaultEngine()->SetActive(false);
  TCairnFunction& text = DefaultEngine()->Functions().Add("Shout", ftString);
  text.AddParam(ftString);
  DefaultEngine()->Functions().Add("Twice", ftInteger).AddParam(ftInteger);
  DefaultEngine()->Functions().Add("Nothing", ftString);
  Events().OnCustomFunction = [](TCairnEngine&, const std::string& name,
                                 const std::vector<std::string>& params, TValue& result) {
    if (name == "Shout") result = TValue(std::string(300, 'a') + std::string(300, 'b'));
    if (name == "Twice") result = TValue(2.4 * std::stoi(params.at(0)));
  };
  DefaultEngine()->SetActive(true);
  EXPECT_EQ(MessageOf([&] { DefaultEngine()->Functions().Add("Late", ftString); }),
            "Cannot perform this operation when the engine is active");
  ASSERT_EQ(Engine().FunctionCount(), 3);
  EXPECT_EQ(Engine().GetFunctionDefinitionByName("twice")->ResultType, dtInteger);
  std::string result;
  // A text result longer than a result's room is cut to it.
  ASSERT_TRUE(Engine().CustomFunction(1, {"x"}, result));
  EXPECT_EQ(result, std::string(300, 'a') + std::string(212, 'b'));
  ASSERT_TRUE(Engine().CustomFunction(2, {"5"}, result));
  EXPECT_EQ(result, "12");
  ASSERT_TRUE(Engine().CustomFunction(3, {}, result));
  EXPECT_EQ(result, "");
  EXPECT_EQ(MessageOf([&] { DefaultEngine()->Functions().FunctionByName("none"); }),
            "Function 'none' not found");
  DefaultEngine()->SetActive(false);
  DefaultEngine()->Functions().Add("Untyped", ftUnknown);
  EXPECT_EQ(MessageOf([&] { DefaultEngine()->SetActive(true); }),
            "No function result type for function 'Untyped'");
  DefaultEngine()->Functions().Clear();
}

}  // namespace
}  // namespace cairn::test
