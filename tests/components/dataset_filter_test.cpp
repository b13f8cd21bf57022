// Filters of a table dataset: the filter text and the record handler as
// engine filters, the Find steps over them, and their counts and levels,
// against an encrypted table.
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "tests/components/components_fixture.h"
#include "toolkit/error_report.h"

namespace cairn::test {
namespace {

class DataSetFilter : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeZarn();
    FTable->Open();
    // In ixName order: alpha, bravo, charlie, delta, echo, foxtrot.
    AddEntries(*FTable, {{"delta", "x"},
                         {"alpha", "x"},
                         {"foxtrot", "y"},
                         {"charlie", "y"},
                         {"echo", "x"},
                         {"bravo", "y"}});
    FTable->First();
  }
  std::string Name() const { return FTable->FieldByName("Name")->AsString(); }
};

TEST_F(DataSetFilter, TheTextAndTheHandlerHideTheRecordsTheyReject) {
  FTable->SetFilter("User = 'x'");
  EXPECT_EQ(Names(*FTable).size(), 6u);
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "delta", "echo"}));
  EXPECT_EQ(FTable->RecordCount(), 3);
  // Locate and Lookup see only what the filter shows, by index or not.
  EXPECT_FALSE(FTable->Locate("Name", TValue("bravo"), {}));
  EXPECT_TRUE(FTable->Locate("User;Name", TValue(std::vector<TValue>{"x", "echo"}), {}));
  EXPECT_EQ(Name(), "echo");
  EXPECT_TRUE(FTable->Lookup("Name", TValue("foxtrot"), "User").IsNull());
  // The handler sees only what the text lets through.
  std::vector<std::string> seen;
  FTable->SetOnFilterRecord([&](TDataSet& d, bool& accept) {
    seen.push_back(d.FieldByName("Name")->AsString());
    accept = seen.back() != "delta";
  });
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "echo"}));
  // A change of the text applies at once and goes to the first record.
  FTable->SetFilter("User = 'y'");
  EXPECT_EQ(Name(), "bravo");
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"bravo", "charlie", "foxtrot"}));
  // A posted record is tested again: one the filter rejects leaves the view.
  FTable->First();
  FTable->Edit();
  FTable->FieldByName("User")->SetAsString("x");
  FTable->Post();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"charlie", "foxtrot"}));
  FTable->SetFiltered(false);
  EXPECT_EQ(Names(*FTable).size(), 6u);
  // The filters hold again after a reopen.
  FTable->SetFiltered(true);
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"charlie", "foxtrot"}));
}

TEST_F(DataSetFilter, FindStepsThroughTheMatchesOfAnUnfilteredDataset) {
  FTable->SetFilter("User = 'y'");
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(Name(), "bravo");
  // The dataset stays unfiltered around the record found.
  FTable->Next();
  EXPECT_EQ(Name(), "charlie");
  FTable->Next();
  EXPECT_EQ(Name(), "delta");
  // From a record the filter hides, onwards and backwards.
  EXPECT_TRUE(FTable->FindNext());
  EXPECT_EQ(Name(), "foxtrot");
  EXPECT_FALSE(FTable->FindNext());
  EXPECT_FALSE(FTable->Found());
  EXPECT_EQ(Name(), "foxtrot");
  FTable->Prior();
  EXPECT_EQ(Name(), "echo");
  EXPECT_TRUE(FTable->FindPrior());
  EXPECT_EQ(Name(), "charlie");
  EXPECT_TRUE(FTable->FindPrior());
  EXPECT_EQ(Name(), "bravo");
  EXPECT_FALSE(FTable->FindPrior());
  EXPECT_TRUE(FTable->FindLast());
  EXPECT_EQ(Name(), "foxtrot");
  EXPECT_FALSE(FTable->Filtered());
  EXPECT_EQ(FTable->RecordCount(), 6);
  // A filtered dataset finds among what it shows; the handler counts too.
  int calls = 0;
  FTable->SetOnFilterRecord([&](TDataSet& d, bool& accept) {
    ++calls;
    accept = d.FieldByName("Name")->AsString() != "charlie";
  });
  // Each search asks the handler once for each record the text lets through.
  EXPECT_TRUE(FTable->FindFirst());
  EXPECT_EQ(Name(), "bravo");
  EXPECT_EQ(calls, 3);
  FTable->SetFiltered(true);
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(Name(), "bravo");
  EXPECT_TRUE(FTable->FindNext());
  EXPECT_EQ(Name(), "foxtrot");
}

TEST_F(DataSetFilter, ARefusedTextIsNotKept) {
  FTable->SetFilter("User = 'x'");
  FTable->SetFiltered(true);
  EXPECT_EQ(ErrorCodeOf([&] { FTable->SetFilter("User = "); }), CAIRN_INVALIDFILTER);
  EXPECT_EQ(FTable->Filter(), "User = 'x'");
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "delta", "echo"}));
  // Not a condition.
  FTable->SetFiltered(false);
  FTable->SetFilter("Name");
  EXPECT_EQ(ErrorCodeOf([&] { FTable->SetFiltered(true); }), CAIRN_INVALIDFILTER);
  EXPECT_FALSE(FTable->Filtered());
  EXPECT_EQ(Names(*FTable).size(), 6u);
  // A Find over it raises too, and leaves the dataset as it was.
  EXPECT_EQ(ErrorCodeOf([&] { FTable->FindFirst(); }), CAIRN_INVALIDFILTER);
  EXPECT_EQ(Names(*FTable).size(), 6u);
}

TEST_F(DataSetFilter, AnErrorInTheHandlerIsReportedAndTheRecordKeepsItsAnswer) {
  std::vector<std::string> reports;
  TErrorReportHook::TScope report(ErrorReport(),
                                  [&](const std::exception& e) { reports.push_back(e.what()); });
  FTable->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    const std::string name = d.FieldByName("Name")->AsString();
    if (name == "bravo" || name == "echo") {
      accept = false;
      d.FieldByName("Missing");
    }
  });
  FTable->SetFiltered(true);
  EXPECT_EQ(reports, (std::vector<std::string>(2, "Field 'Missing' not found")));
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "charlie", "delta", "foxtrot"}));
}

TEST_F(DataSetFilter, OptionsLevelsAndCounts) {
  // ixName ignores case: a comparison that does too is answered by it.
  FTable->SetFilter("Name = 'ALPHA'");
  FTable->SetFiltered(true);
  EXPECT_TRUE(FTable->IsEmpty());
  EXPECT_EQ(FTable->FilterOptimizeLevel(), foNone);
  FTable->SetFilterOptions({foCaseInsensitive});
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(FTable->FilterOptimizeLevel(), foFull);
  // A trailing "*" matches the beginning, unless partial compares are off.
  FTable->SetFilter("Name = 'ch*'");
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"charlie"}));
  FTable->SetFilterOptions({foCaseInsensitive, foNoPartialCompare});
  EXPECT_TRUE(FTable->IsEmpty());
  FTable->SetFilter("User = 'y'");
  FTable->SetFilterOptions({});
  EXPECT_EQ(FTable->FilterOptimizeLevel(), foNone);
  EXPECT_EQ(FTable->RecordCount(), 3);
  EXPECT_TRUE(FTable->IsSequenced());
  // Without filtered counts the table's count stands for the visible one.
  TCairnEngineInstance::Get().Settings().FilterRecordCounts = false;
  EXPECT_EQ(FTable->RecordCount(), 6);
  EXPECT_FALSE(FTable->IsSequenced());
  TCairnEngineInstance::Get().Settings().FilterRecordCounts = true;
}

TEST_F(DataSetFilter, TheFiltersHoldOnTheCopyOfCachedUpdatesAndAfter) {
  FTable->SetFilter("User = 'x'");
  FTable->SetFiltered(true);
  FTable->BeginCachedUpdates();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "delta", "echo"}));
  FTable->First();
  FTable->Edit();
  FTable->FieldByName("User")->SetAsString("y");
  FTable->Post();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"delta", "echo"}));
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(Name(), "delta");
  FTable->ApplyCachedUpdates();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"delta", "echo"}));
  FTable->SetFiltered(false);
  EXPECT_EQ(Names(*FTable).size(), 6u);
  // Cancelled updates leave the table's filters as they were.
  FTable->SetFiltered(true);
  FTable->BeginCachedUpdates();
  FTable->SetFilter("User = 'y'");
  EXPECT_EQ(Names(*FTable).size(), 4u);
  FTable->CancelCachedUpdates();
  EXPECT_EQ(Names(*FTable), (std::vector<std::string>{"alpha", "bravo", "charlie", "foxtrot"}));
}

}  // namespace
}  // namespace cairn::test
