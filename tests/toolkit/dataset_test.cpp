#include "toolkit/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/toolkit/recording_link.h"
#include "toolkit/binary_fields.h"
#include "toolkit/exceptions.h"
#include "toolkit/string_fields.h"

namespace cairn::test {
namespace {

using TDataSetBrowse = TTenRows;

// The error message of the EDatabaseError a call raises.
template <class F>
std::string DatabaseErrorOf(F&& call) {
  try {
    call();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "no error";
}

// Writes the dataset's events into a list.
void RecordEvents(TDataSet& data, std::vector<std::string>& log) {
  auto add = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  data.BeforeOpen = add("BeforeOpen");
  data.AfterOpen = add("AfterOpen");
  data.BeforeClose = add("BeforeClose");
  data.AfterClose = add("AfterClose");
  data.BeforeInsert = add("BeforeInsert");
  data.AfterInsert = add("AfterInsert");
  data.BeforeEdit = add("BeforeEdit");
  data.AfterEdit = add("AfterEdit");
  data.BeforePost = add("BeforePost");
  data.AfterPost = add("AfterPost");
  data.BeforeCancel = add("BeforeCancel");
  data.AfterCancel = add("AfterCancel");
  data.BeforeDelete = add("BeforeDelete");
  data.AfterDelete = add("AfterDelete");
  data.BeforeScroll = add("BeforeScroll");
  data.AfterScroll = add("AfterScroll");
  data.BeforeRefresh = add("BeforeRefresh");
  data.AfterRefresh = add("AfterRefresh");
  data.OnNewRecord = add("OnNewRecord");
}

TEST_F(TDataSetBrowse, NavigatesTheRowsAndStopsAtTheEnds) {
  EXPECT_EQ(Data.State(), dsInactive);
  Data.Open();
  EXPECT_EQ(Data.State(), dsBrowse);
  EXPECT_TRUE(Data.Bof());
  EXPECT_EQ(Name(), "a");
  std::string seen;
  for (; !Data.Eof(); Data.Next()) seen += Name();
  EXPECT_EQ(seen, "abcdefghij");
  EXPECT_EQ(Name(), "j") << "Next at the end keeps the last row";
  Data.Prior();
  EXPECT_EQ(Name(), "i");
  EXPECT_FALSE(Data.Eof());
  EXPECT_EQ(Data.MoveBy(-3), -3);
  EXPECT_EQ(Name(), "f");
  EXPECT_EQ(Data.MoveBy(-100), -5);
  EXPECT_TRUE(Data.Bof());
  EXPECT_EQ(Name(), "a");
  Data.Last();
  EXPECT_TRUE(Data.Eof());
  EXPECT_EQ(Name(), "j");
  EXPECT_EQ(Data.RecNo(), 10);
  Data.SetRecNo(4);
  EXPECT_EQ(Name(), "d");
  EXPECT_EQ(Data.RecordCount(), 10);
  Data.Close();
  EXPECT_EQ(Data.FieldCount(), 0) << "default fields go with the close";
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Next(); }),
            "Cannot perform this operation on a closed dataset");
}

TEST(TDataSetEmpty, OpensWithNoRecordAndEditInserts) {
  TMemoryDataSet data(nullptr);
  data.AddColumn("Name", ftString, 10);
  data.Open();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof() && data.Eof());
  EXPECT_TRUE(data.FieldByName("Name")->IsNull());
  EXPECT_EQ(data.Bookmark(), TBookmark());
  EXPECT_EQ(DatabaseErrorOf([&] { data.Delete(); }),
            "Cannot perform this operation on an empty dataset");
  data.Edit();
  EXPECT_EQ(data.State(), dsInsert);
  data.FieldByName("Name")->SetAsString("first");
  data.Post();
  EXPECT_EQ(data.RowText(0, "Name"), "first");
  EXPECT_FALSE(data.IsEmpty());
}

class TDataSetRing : public TTenRows {
 protected:
  TDataSetRing() : TTenRows(5) {}
};

TEST_F(TDataSetRing, ReadsAheadAsManyRowsAsTheLinkShows) {
  Data.Open();
  EXPECT_EQ(Data.FetchCount(), 5);
  EXPECT_EQ(Link.RecordCount(), 5);
  Data.MoveBy(4);
  EXPECT_EQ(Data.FetchCount(), 5) << "moving inside the ring reads nothing";
  EXPECT_EQ(Link.ActiveRecord(), 4);
  Link.Take();
  Data.Next();
  EXPECT_EQ(Data.FetchCount(), 6);
  EXPECT_EQ(Name(), "f");
  EXPECT_EQ(Link.ActiveRecord(), 4);
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check browse mode", "scrolled 1"}));
  Data.MoveBy(-4);
  EXPECT_EQ(Link.ActiveRecord(), 0);
  Data.Prior();
  EXPECT_EQ(Name(), "a");
  EXPECT_EQ(Link.ActiveRecord(), 0);
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check browse mode", "scrolled 0",
                                                   "check browse mode", "scrolled -1"}));
}

// The ring's read-ahead leaves the cursor on its last row; each step that
// acts on the current row puts it back onto the active one first.
TEST_F(TDataSetRing, DeleteAndEditAfterReadAheadActOnTheActiveRecord) {
  Data.Open();
  ASSERT_EQ(Data.Position(), 4) << "the cursor stands on the last row read";
  Data.Delete();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  EXPECT_EQ(Name(), "b");
  Data.Edit();
  Data.FieldByName("Count")->SetAsInteger(20);
  Data.Post();
  EXPECT_EQ(Data.RowText(0, "Name"), "b");
  Data.First();
  EXPECT_EQ(Data.FieldByName("Count")->AsInteger(), 20);
  Data.Refresh();
  EXPECT_EQ(Name(), "b");
  auto& calls = Data.Calls();
  auto deleted = std::find(calls.begin(), calls.end(), "InternalDelete");
  ASSERT_NE(deleted, calls.begin());
  EXPECT_EQ(*(deleted - 1), "InternalSetToRecord");
}

TEST_F(TDataSetRing, BufferCountChangesKeepTheActiveRecord) {
  Data.Open();
  Data.MoveBy(4);
  Link.SetBufferCount(8);
  EXPECT_EQ(Link.RecordCount(), 8);
  EXPECT_EQ(Name(), "e");
  Data.MoveBy(3);
  EXPECT_EQ(Name(), "h");
  Link.SetBufferCount(2);
  EXPECT_EQ(Name(), "h");
  EXPECT_EQ(Link.RecordCount(), 2);
  EXPECT_EQ(Link.ActiveRecord(), 1);
  Data.Next();
  Data.Next();
  EXPECT_EQ(Name(), "j");
  EXPECT_TRUE(Data.Eof() || (Data.Next(), Data.Eof()));
}

TEST_F(TDataSetRing, ResyncCentresOrKeepsThePlaceOfTheActiveRecord) {
  Data.Open();
  ASSERT_TRUE(Data.Locate("Name", "g", {}));
  EXPECT_EQ(Name(), "g");
  EXPECT_EQ(Link.ActiveRecord(), 2) << "a search centres the found row";
  Data.MoveBy(1);
  Data.Refresh();
  EXPECT_EQ(Name(), "h");
  EXPECT_EQ(Link.ActiveRecord(), 3) << "a plain resync keeps the place";
  Data.Last();
  Data.Delete();
  EXPECT_EQ(Name(), "i") << "without the current row the resync takes the prior one";
}

TEST_F(TDataSetRing, BlockReadingFetchesWholeBlocksAndTellsTheLinksNothing) {
  Data.Open();
  Link.Take();
  Data.SetBlockReadSize(4);
  EXPECT_EQ(Data.State(), dsBlockRead);
  Link.Take();
  int fetched = Data.FetchCount();
  std::string seen;
  for (; !Data.Eof(); Data.Next()) seen += Name();
  EXPECT_EQ(seen, "abcdefghij");
  EXPECT_EQ(Data.FetchCount() - fetched, 6)
      << "e to j in two blocks of three, each after the kept last row of the one before";
  EXPECT_TRUE(Link.Take().empty());
  Data.SetBlockReadSize(0);
  EXPECT_EQ(Data.State(), dsBrowse);
  EXPECT_EQ(Link.Take().back(), "dataset changed");
}

TEST_F(TDataSetBrowse, StatesAndEventsOfEachOperation) {
  std::vector<std::string> log;
  RecordEvents(Data, log);
  struct {
    const char* Name;
    std::function<void()> Step;
    TDataSetState State;
    std::vector<std::string> Events;
  } cases[] = {
      {"open", [&] { Data.Open(); }, dsBrowse, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"next", [&] { Data.Next(); }, dsBrowse, {"BeforeScroll", "AfterScroll"}},
      {"edit", [&] { Data.Edit(); }, dsEdit, {"BeforeEdit", "AfterEdit"}},
      {"post",
       [&] { Data.FieldByName("Count")->SetAsInteger(7), Data.Post(); },
       dsBrowse,
       {"BeforePost", "AfterPost"}},
      {"insert",
       [&] { Data.Insert(); },
       dsInsert,
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"cancel", [&] { Data.Cancel(); }, dsBrowse, {"BeforeCancel", "AfterCancel"}},
      {"append",
       [&] { Data.Append(); },
       dsInsert,
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"first posts nothing typed",
       [&] { Data.First(); },
       dsBrowse,
       {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {"delete",
       [&] { Data.Delete(); },
       dsBrowse,
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", [&] { Data.Refresh(); }, dsBrowse, {"BeforeRefresh", "AfterRefresh"}},
      {"close", [&] { Data.Close(); }, dsInactive, {"BeforeClose", "AfterClose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    log.clear();
    c.Step();
    EXPECT_EQ(Data.State(), c.State);
    EXPECT_EQ(log, c.Events);
  }
}

TEST_F(TDataSetBrowse, InsertGoesBeforeTheActiveRecordAndAppendAtTheEnd) {
  Data.Open();
  Data.MoveBy(2);
  Data.Insert();
  EXPECT_TRUE(Data.FieldByName("Name")->IsNull());
  EXPECT_EQ(Data.Bookmark(), TBookmark()) << "a record being inserted has no bookmark";
  Data.FieldByName("Name")->SetAsString("bb");
  Data.Post();
  EXPECT_EQ(Name(), "bb");
  Data.Prior();
  EXPECT_EQ(Name(), "b");
  Data.Append();
  Data.FieldByName("Name")->SetAsString("z");
  Data.Post();
  EXPECT_EQ(Name(), "z");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "bb", "c", "d", "e", "f", "g", "h", "i",
                                               "j", "z"}));
  Data.SetRecNo(5);
  Data.Insert();
  Data.Cancel();
  EXPECT_EQ(Name(), "d") << "a cancelled insert gives the row it stood before back";
  Data.InsertRecord({"ca", 3});
  Data.AppendRecord({"zz", TValue()});
  EXPECT_EQ(Names().size(), 14u);
  EXPECT_EQ(Data.RowText(4, "Name"), "ca");
  EXPECT_EQ(Name(), "zz");
}

TEST_F(TDataSetBrowse, ARefusedPostKeepsTheInsertAndItsValues) {
  Data.Open();
  Data.Insert();
  Data.FieldByName("Name")->SetAsString("c");
  Data.FieldByName("Count")->SetAsInteger(33);
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Post(); }), "Duplicate value in 'Name'");
  EXPECT_EQ(Data.State(), dsInsert);
  EXPECT_EQ(Name(), "c");
  EXPECT_EQ(Data.FieldByName("Count")->AsInteger(), 33);
  Data.FieldByName("Name")->SetAsString("cc");
  Data.Post();
  EXPECT_EQ(Data.State(), dsBrowse);
  EXPECT_EQ(Name(), "cc");
  EXPECT_EQ(Data.RowCount(), 11);
}

TEST_F(TDataSetBrowse, ARefusedEditStaysInBrowse) {
  std::vector<std::string> log;
  RecordEvents(Data, log);
  Data.LockRow(2);
  Data.Open();
  Data.Next();
  log.clear();
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Edit(); }), "Record is locked");
  EXPECT_EQ(Data.State(), dsBrowse);
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit"}));
}

TEST_F(TDataSetBrowse, ErrorEventsDecideBetweenFailAbortAndRetry) {
  Data.Open();
  int calls = 0;
  TDataAction answer = daFail;
  Data.OnPostError = [&](TDataSet& data, EDatabaseError& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(e.Message(), "Duplicate value in 'Name'");
    EXPECT_EQ(action, daFail);
    if (answer == daRetry) data.FieldByName("Name")->SetAsString("new");
    action = answer;
  };
  Data.Insert();
  Data.FieldByName("Name")->SetAsString("a");
  EXPECT_THROW(Data.Post(), EDatabaseError);
  answer = daAbort;
  EXPECT_THROW(Data.Post(), EAbort);
  EXPECT_EQ(Data.State(), dsInsert);
  answer = daRetry;
  Data.Post();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Name(), "new");
}

TEST_F(TDataSetBrowse, RequiredFieldsMustHaveAValue) {
  Data.Open();
  TField* count = Data.FieldByName("Count");
  count->SetRequired(true);
  count->SetDisplayLabel("Number");
  Data.Insert();
  Data.FieldByName("Name")->SetAsString("k");
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Post(); }), "Field 'Number' must have a value");
  EXPECT_EQ(Data.State(), dsInsert);
  count->SetAsInteger(0);
  Data.Post();
}

TEST_F(TDataSetBrowse, CheckBrowseModePostsAChangeAndCancelsAnUntouchedEdit) {
  Data.Open();
  Data.Edit();
  Data.Calls().clear();
  Data.CheckBrowseMode();
  EXPECT_EQ(Data.State(), dsBrowse);
  EXPECT_NE(std::find(Data.Calls().begin(), Data.Calls().end(), "InternalCancel"),
            Data.Calls().end());
  Data.Edit();
  Data.FieldByName("Count")->SetAsInteger(99);
  EXPECT_TRUE(Data.Modified());
  Data.Next();
  EXPECT_EQ(Data.State(), dsBrowse);
  Data.First();
  EXPECT_EQ(Data.FieldByName("Count")->AsInteger(), 99);
  Data.EditKey();
  EXPECT_EQ(Data.State(), dsSetKey);
  Data.Calls().clear();
  Data.Post();
  Data.EditKey();
  Data.Cancel();
  Data.EditKey();
  Data.Next();
  EXPECT_EQ(Data.State(), dsBrowse);
  std::vector<std::string> keySteps;
  for (const std::string& call : Data.Calls())
    if (call.rfind("PostKeyBuffer", 0) == 0) keySteps.push_back(call);
  EXPECT_EQ(keySteps, (std::vector<std::string>{"PostKeyBuffer(commit)", "PostKeyBuffer(drop)",
                                                "PostKeyBuffer(commit)"}));
}

TEST_F(TDataSetBrowse, BookmarksFindTheirRowsAndCompareWithEmptyOnesLast) {
  Data.Open();
  Data.MoveBy(3);
  TBookmark d = Data.Bookmark();
  Data.Next();
  TBookmark e = Data.Bookmark();
  Data.Last();
  Data.GotoBookmark(d);
  EXPECT_EQ(Name(), "d");
  EXPECT_TRUE(Data.BookmarkValid(d));
  EXPECT_EQ(Data.CompareBookmarks(d, e), -1);
  EXPECT_EQ(Data.CompareBookmarks(e, d), 1);
  EXPECT_EQ(Data.CompareBookmarks(d, d), 0);
  EXPECT_EQ(Data.CompareBookmarks({}, d), 1);
  EXPECT_EQ(Data.CompareBookmarks(d, {}), -1);
  EXPECT_EQ(Data.CompareBookmarks({}, {}), 0);
  Data.GotoBookmark({});
  EXPECT_EQ(Name(), "d") << "an empty bookmark goes nowhere";
  Data.Delete();
  EXPECT_FALSE(Data.BookmarkValid(d));
}

TEST_F(TDataSetBrowse, FiltersHideRowsAndFindUsesThemWithoutFiltering) {
  Data.SetOnFilterRecord([](TDataSet& data, bool& accept) {
    EXPECT_EQ(data.State(), dsFilter);
    std::string name = data.FieldByName("Name")->AsString();
    accept = name == "b" || name == "d" || name == "f";
  });
  Data.Open();
  EXPECT_EQ(Data.RecordCount(), 10);
  ASSERT_TRUE(Data.FindFirst());
  EXPECT_EQ(Name(), "b");
  ASSERT_TRUE(Data.FindNext());
  EXPECT_EQ(Name(), "d");
  ASSERT_TRUE(Data.FindLast());
  EXPECT_EQ(Name(), "f");
  ASSERT_TRUE(Data.FindPrior());
  EXPECT_EQ(Name(), "d");
  Data.Last();
  EXPECT_FALSE(Data.FindNext());
  EXPECT_FALSE(Data.Found());
  EXPECT_EQ(Name(), "j");

  Data.SetFiltered(true);
  EXPECT_EQ(Name(), "b");
  EXPECT_EQ(Data.RecordCount(), 3);
  std::string seen;
  for (Data.First(); !Data.Eof(); Data.Next()) seen += Name();
  EXPECT_EQ(seen, "bdf");
  Data.SetFiltered(false);
  EXPECT_EQ(Name(), "a");
}

TEST_F(TDataSetBrowse, LocateAndLookup) {
  Data.Open();
  EXPECT_TRUE(Data.Locate("Name", "E", {loCaseInsensitive}));
  EXPECT_EQ(Name(), "e");
  EXPECT_FALSE(Data.Locate("Name", "E", {}));
  EXPECT_EQ(Name(), "e") << "a failed search stays";
  EXPECT_TRUE(Data.Locate("Name;Count", std::vector<TValue>{"g", 7}, {}));
  EXPECT_EQ(Name(), "g");
  EXPECT_EQ(Data.Lookup("Count", 2, "Name"), TValue("b"));
  EXPECT_EQ(Data.Lookup("Count", 2, "Name;Count"), TValue(std::vector<TValue>{"b", 2}));
  EXPECT_EQ(Data.Lookup("Count", 42, "Name"), TValue());
  EXPECT_EQ(Name(), "g") << "Lookup does not move";
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Locate("Nope", 1, {}); }), "Field 'Nope' not found");
}

TEST_F(TDataSetBrowse, TemporaryStatesRestoreTheStateAndTheModifiedFlag) {
  Data.Open();
  Data.Edit();
  TField* count = Data.FieldByName("Count");
  count->SetAsInteger(50);
  EXPECT_EQ(count->OldValue(), TValue(1));
  EXPECT_EQ(count->NewValue(), TValue(50));
  Link.Take();
  count->SetNewValue(51);
  EXPECT_TRUE(Link.Take().empty()) << "a write in a temporary state tells the links nothing";
  EXPECT_EQ(count->AsInteger(), 51);
  EXPECT_EQ(count->CurValue(), TValue()) << "the memory rows keep no current value";
  EXPECT_EQ(Data.State(), dsEdit);
  EXPECT_TRUE(Data.Modified());
  Data.Cancel();
  EXPECT_EQ(count->AsInteger(), 1);
}

TEST_F(TDataSetBrowse, MemoEditsReleaseTheirBlobsBeforeTheRingIsReadAgain) {
  Data.Open();
  auto* notes = static_cast<TBlobField*>(Data.FieldByName("Notes"));
  for (int i = 0; i < 200; ++i) {
    Data.Edit();
    notes->SetAsString("text " + std::to_string(i));
    notes->SetAsString("final " + std::to_string(i));
    EXPECT_TRUE(notes->Modified());
    ASSERT_EQ(Data.OpenBlobCount(), 1) << "a second write binds to the open value";
    Data.Post();
    ASSERT_EQ(Data.OpenBlobCount(), 0) << i;
    ASSERT_FALSE(notes->Modified());
  }
  EXPECT_EQ(Data.RowText(0, "Notes"), "final 199");
  EXPECT_EQ(notes->AsString(), "final 199");

  Data.Edit();
  notes->SetAsString("dropped");
  Data.Cancel();
  EXPECT_EQ(Data.OpenBlobCount(), 0);
  EXPECT_EQ(notes->AsString(), "final 199");

  Data.Calls().clear();
  Data.Edit();
  notes->Clear();
  Data.Post();
  EXPECT_TRUE(notes->IsNull());
  const auto& calls = Data.Calls();
  auto posted = std::find(calls.begin(), calls.end(), "InternalPost");
  ASSERT_NE(posted, calls.end());
  EXPECT_EQ(*(posted + 1), "ReleaseBlob");
  EXPECT_EQ(*(posted + 2), "GetRecord(current)");
}

TEST_F(TDataSetBrowse, ABlobWriteOutsideAnEditIsRefused) {
  Data.Open();
  auto* notes = static_cast<TBlobField*>(Data.FieldByName("Notes"));
  EXPECT_EQ(DatabaseErrorOf([&] { notes->SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(notes->BlobSize(), 0);
  EXPECT_EQ(DatabaseErrorOf([&] { Data.FieldByName("Count")->SetAsInteger(1); }),
            "Dataset not in edit or insert mode");
}

TEST_F(TDataSetBrowse, ClosingDropsAPendingEditWithoutItsEvents) {
  std::vector<std::string> log;
  RecordEvents(Data, log);
  Data.Open();
  Data.Edit();
  Data.FieldByName("Notes")->SetAsString("pending");
  Data.FieldByName("Count")->SetAsInteger(77);
  log.clear();
  Data.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
  EXPECT_EQ(Data.OpenBlobCount(), 0);
  Data.Open();
  EXPECT_EQ(Data.FieldByName("Count")->AsInteger(), 1);
  EXPECT_EQ(Data.RowText(0, "Notes"), "");
}

TEST_F(TDataSetBrowse, FetchFailuresRaiseWhereTheRingNeedsTheRow) {
  Data.Open();
  Data.FailNextFetch();
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Next(); }), "Fetch failed");
  EXPECT_EQ(Name(), "a");
  Data.Next();
  EXPECT_EQ(Name(), "b");
  // A plain resync tries the current row, then the next and the prior one,
  // without raising.
  Data.FailNextFetch();
  Data.Refresh();
  EXPECT_EQ(Name(), "c");
}

TEST_F(TDataSetBrowse, AFailedOpenLeavesTheDatasetClosed) {
  TStringField* stray = TComponent::Create<TStringField>(&Data);
  stray->SetFieldName("Missing");
  stray->SetDataSet(&Data);
  EXPECT_EQ(DatabaseErrorOf([&] { Data.Open(); }), "Field 'Missing' not found");
  EXPECT_EQ(Data.State(), dsInactive);
  EXPECT_EQ(Data.Calls().back(), "InternalClose");
  delete stray;
  Data.Open();
  EXPECT_EQ(Data.FieldCount(), 3);
}

TEST_F(TDataSetBrowse, ActiveSetWhileLoadingOpensAfterTheLoad) {
  Data.BeginLoad();
  Data.SetActive(true);
  EXPECT_FALSE(Data.Active());
  Data.EndLoad();
  EXPECT_TRUE(Data.Active());
}

TEST_F(TDataSetBrowse, DisabledControlsHearOfChangesWhenEnabledAgain) {
  Data.Open();
  Link.Take();
  Data.DisableControls();
  Data.DisableControls();
  Data.Next();
  Data.Edit();
  Data.FieldByName("Count")->SetAsInteger(3);
  Data.Post();
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"editing", "not editing"}))
      << "state changes still go out";
  Data.EnableControls();
  EXPECT_TRUE(Link.Take().empty());
  Data.EnableControls();
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"dataset changed"}));
}

}  // namespace
}  // namespace cairn::test
