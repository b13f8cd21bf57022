#include "toolkit/data_links.h"

#include <gtest/gtest.h>

#include "tests/toolkit/recording_link.h"
#include "toolkit/connection.h"
#include "toolkit/dataset.h"
#include "toolkit/exceptions.h"

namespace cairn::test {
namespace {

using TLinks = TTenRows;

TEST_F(TLinks, LinksHearOpeningEditingChangesPostingAndClosing) {
  std::vector<std::string> states;
  Source.OnStateChange = [&](TDataSource& s) { states.push_back(std::to_string(s.State())); };
  int changes = 0;
  Source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  struct {
    const char* Name;
    std::function<void()> Step;
    std::vector<std::string> Events;
  } cases[] = {
      {"open", [&] { Data.Open(); }, {"active"}},
      {"edit", [&] { Data.Edit(); }, {"check browse mode", "editing", "record changed"}},
      {"write", [&] { Data.FieldByName("Count")->SetAsInteger(4); }, {"record changed Count"}},
      {"post",
       [&] { Data.Post(); },
       {"update data", "check browse mode", "not editing", "dataset changed"}},
      {"focus", [&] { Data.FieldByName("Name")->FocusControl(); }, {"focus Name"}},
      {"layout", [&] { Data.DataEvent(deLayoutChange); }, {"layout changed"}},
      {"close", [&] { Data.Close(); }, {"inactive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Link.Take();
    c.Step();
    EXPECT_EQ(Link.Take(), c.Events);
  }
  EXPECT_EQ(states,
            (std::vector<std::string>{std::to_string(dsBrowse), std::to_string(dsEdit),
                                      std::to_string(dsBrowse), std::to_string(dsInactive)}));
  EXPECT_EQ(changes, 4) << "the edit's re-read, the write, the post's resync and the layout";
}

TEST_F(TLinks, ADisabledSourceOrAReadOnlyLinkDoesNotEdit) {
  Data.Open();
  Source.SetEnabled(false);
  EXPECT_FALSE(Link.Active());
  EXPECT_EQ(Source.State(), dsInactive);
  Source.SetEnabled(true);
  EXPECT_TRUE(Link.Active());
  Link.SetReadOnly(true);
  EXPECT_FALSE(Link.Edit());
  EXPECT_EQ(Data.State(), dsBrowse);
  Link.SetReadOnly(false);
  Source.SetAutoEdit(false);
  EXPECT_FALSE(Link.Edit());
  Source.SetAutoEdit(true);
  EXPECT_TRUE(Link.Edit());
  EXPECT_EQ(Data.State(), dsEdit);
}

TEST_F(TLinks, SourcesAndLinksLetGoOfWhatIsFreed) {
  auto* source = new TDataSource(nullptr);
  TRecordingLink link;
  link.SetDataSource(source);
  source->SetDataSet(&Data);
  Data.Open();
  EXPECT_TRUE(link.Active());
  delete source;
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());

  auto* data = new TMemoryDataSet(nullptr);
  data->AddColumn("Name", ftString, 4);
  TDataSource other(nullptr);
  other.SetDataSet(data);
  link.SetDataSource(&other);
  data->Open();
  EXPECT_TRUE(link.Active());
  delete data;
  EXPECT_EQ(other.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

// A control bound to one field: it shows the value and writes what the user
// typed when the record is updated.
struct TEditBox {
  explicit TEditBox(TDataSource& source, const std::string& field) {
    Link.OnDataChange = [this] { Text = Link.Field() != nullptr ? Link.Field()->AsString() : ""; };
    Link.OnUpdateData = [this] { Link.Field()->SetAsString(Text); };
    Link.OnFocusControl = [this] { Focused = true; };
    Link.SetFieldName(field);
    Link.SetDataSource(&source);
  }
  void Type(const std::string& text) {
    if (!Link.Edit()) return;
    Text = text;
    Link.Modified();
  }

  TFieldDataLink Link;
  std::string Text;
  bool Focused = false;
};

TEST_F(TLinks, FieldLinksShowTheActiveValueAndWriteTheTypedOne) {
  TEditBox name(Source, "Name");
  TEditBox count(Source, "Count");
  EXPECT_EQ(name.Link.Field(), nullptr);
  Data.Open();
  EXPECT_EQ(name.Text, "a");
  Data.Next();
  EXPECT_EQ(name.Text, "b");
  name.Type("bee");
  EXPECT_EQ(Data.State(), dsEdit) << "typing starts the edit";
  EXPECT_EQ(name.Text, "bee");
  Data.Post();
  EXPECT_EQ(Data.RowText(1, "Name"), "bee");
  EXPECT_EQ(name.Text, "bee");
  count.Type("x");
  name.Link.Reset();
  EXPECT_EQ(name.Text, "bee");
  EXPECT_THROW(Data.Post(), EConvertError) << "the typed text does not fit the field";
  count.Text = "12";
  count.Link.Modified();
  Data.Post();
  EXPECT_EQ(count.Text, "12");
  Data.FieldByName("Count")->SetRequired(true);
  Data.Insert();
  name.Type("k");
  EXPECT_THROW(Data.Post(), EDatabaseError);
  EXPECT_TRUE(count.Focused) << "the required field's control takes the focus";
  Data.Cancel();
  Data.Close();
  EXPECT_EQ(name.Link.Field(), nullptr);
  EXPECT_EQ(name.Text, "");
}

// A dataset whose master is a data source, as a detail table's is.
class TDetail : public TMemoryDataSet {
 public:
  using TMemoryDataSet::TMemoryDataSet;
  TDataSource* Master = nullptr;
  TDataSource* GetDataSource() const override { return Master; }
};

TEST_F(TLinks, TheMasterLinkFollowsTheMastersRecordAndPostsTheDetailFirst) {
  TDetail detail(nullptr);
  detail.AddColumn("Owner", ftString, 10);
  detail.AddColumn("Note", ftString, 10);
  detail.AddRow({"a", "first"});
  TMasterDataLink master(detail);
  std::vector<std::string> log;
  master.OnMasterChange = [&] { log.push_back("change " + master.Fields()[0]->AsString()); };
  master.OnMasterDisable = [&] { log.push_back("disable"); };
  master.SetFieldNames("Name");
  master.SetDataSource(&Source);
  detail.Master = &Source;
  detail.Open();
  Data.Open();
  Data.Next();
  Data.Edit();
  Data.FieldByName("Count")->SetAsInteger(5);  // not a link field
  Data.FieldByName("Name")->SetAsString("bb");
  Data.Cancel();
  detail.Edit();
  detail.FieldByName("Note")->SetAsString("changed");
  Data.Next();
  EXPECT_EQ(detail.State(), dsBrowse) << "the master's move posts the detail";
  EXPECT_EQ(detail.RowText(0, "Note"), "changed");
  Data.EditKey();
  Data.Cancel();
  Data.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"change a", "change b", "change b", "change bb",
                                           "change b", "change c", "disable"}));
  EXPECT_TRUE(master.Fields().empty());
}

TEST_F(TLinks, CircularLinksAreRefused) {
  TDetail detail(nullptr);
  TDataSource detailSource(nullptr);
  detail.Master = &detailSource;
  try {
    detailSource.SetDataSet(&detail);
    ADD_FAILURE() << "a dataset became its own master";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular data links are not allowed");
  }
  detail.Master = &Source;
  EXPECT_TRUE(Source.IsLinkedTo(&detail));
  EXPECT_FALSE(detailSource.IsLinkedTo(&detail));
  detailSource.SetDataSet(&detail);
  EXPECT_EQ(detailSource.DataSet(), &detail);
}

// A connection whose store is a flag, with a log of its steps.
class TFlagConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  std::vector<std::string> Log;
  bool FConnected = false;

 protected:
  bool GetConnected() const override { return FConnected; }
  void DoConnect() override {
    Log.push_back("connect");
    FConnected = true;
  }
  void DoDisconnect() override {
    Log.push_back("disconnect");
    FConnected = false;
  }
};

TEST(Connection, ConnectsOnceRaisesItsEventsAndAppliesTheLoadedState) {
  TComponent form(nullptr);
  auto* db = TComponent::Create<TFlagConnection>(&form);
  auto note = [db](const char* what) {
    return [db, what](TComponent&) { db->Log.push_back(what); };
  };
  db->BeforeConnect = note("BeforeConnect");
  db->AfterConnect = note("AfterConnect");
  db->BeforeDisconnect = note("BeforeDisconnect");
  db->AfterDisconnect = note("AfterDisconnect");
  db->Open();
  db->Open();
  db->Close();
  EXPECT_EQ(db->Log,
            (std::vector<std::string>{"BeforeConnect", "connect", "AfterConnect",
                                      "BeforeDisconnect", "disconnect", "AfterDisconnect"}));
  db->Log.clear();
  form.BeginLoad();
  db->SetConnected(true);
  EXPECT_FALSE(db->Connected());
  form.EndLoad();
  EXPECT_TRUE(db->Connected());

  auto* first = TComponent::Create<TMemoryDataSet>(&form);
  auto* second = TComponent::Create<TMemoryDataSet>(&form);
  db->RegisterClient(first);
  db->RegisterClient(second);
  db->RegisterClient(first);
  EXPECT_EQ(db->DataSetCount(), 2);
  delete first;
  EXPECT_EQ(db->DataSetCount(), 1);
  EXPECT_EQ(db->DataSets(0), second);
  db->UnRegisterClient(second);
  EXPECT_EQ(db->DataSetCount(), 0);
}

}  // namespace
}  // namespace cairn::test
