#include <filesystem>
#include <tuple>

#include "engine/foundation/errors.h"
#include "tests/components/components_fixture.h"
#include "toolkit/field.h"
#include "toolkit/stream.h"

namespace cairn::test {
namespace {

class TableMaintenance : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeZarn();
    FTable->SetTableName("defs");
    FTable->SetIndexName("");
  }

  // Name, Username strings and a Qty integer, encrypted, with the given
  // indexes; created through the component.
  void CreateDefsTable(const std::vector<std::pair<std::string, TIndexOptions>>& indexes = {},
                       const std::vector<std::string>& indexFields = {}) {
    TCairnFieldDefs& fields = FTable->TableFieldDefs();
    fields.Add("Name", ftString, 30);
    fields.Add("Username", ftString, 30);
    fields.Add("Qty", ftInteger);
    for (size_t i = 0; i < indexes.size(); ++i)
      FTable->IndexDefs().Add(indexes[i].first, indexFields[i], indexes[i].second);
    FTable->CreateTable(Encrypted());
  }

  static TCairnTableProperties Encrypted() {
    TCairnTableProperties p;
    p.Encrypted = true;
    p.Password = kPassword;
    return p;
  }

  bool FileExists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(FDir.Path()) / name);
  }

  std::vector<std::string> Column(const std::string& field) {
    std::vector<std::string> values;
    FTable->First();
    while (!FTable->Eof()) {
      values.push_back(FTable->FieldByName(field)->AsString());
      FTable->Next();
    }
    return values;
  }
};

TEST_F(TableMaintenance, FieldDefinitionSizesFollowTheirType) {
  struct Case {
    TFieldType type;
    int size;
    bool valid;
  };
  const Case cases[] = {{ftString, 0, false},   {ftString, 1, true}, {ftString, 512, true},
                        {ftString, 513, false}, {ftBytes, 16, true}, {ftGuid, 38, true},
                        {ftBCD, 32, true},      {ftBCD, 33, false},  {ftInteger, 0, true},
                        {ftInteger, 4, false},  {ftMemo, 0, true},   {ftMemo, 1, false}};
  TCairnFieldDefs& defs = FTable->TableFieldDefs();
  for (const Case& c : cases) {
    const int before = defs.Count();
    const std::string message = MessageOf([&] { defs.Add("F", c.type, c.size); });
    EXPECT_EQ(message, c.valid ? "" : "Invalid field size") << c.type << " " << c.size;
    // A refused definition is not kept.
    EXPECT_EQ(defs.Count(), before + (c.valid ? 1 : 0));
  }
  EXPECT_EQ(MessageOf([&] { defs.Add("", ftInteger); }), "Field name missing");
  TCairnFieldDef& def = defs[0];
  def.SetDataType(ftBCD);
  EXPECT_EQ(def.Size(), 4);
  def.SetDataType(ftGuid);
  EXPECT_EQ(def.Size(), 38);
  EXPECT_EQ(MessageOf([&] { def.SetSize(600); }), "Invalid field size");
  EXPECT_EQ(MessageOf([&] { defs.Find("nope"); }), "Field 'nope' not found");
}

TEST_F(TableMaintenance, IndexDefinitionRulesAndLookups) {
  TCairnIndexDefs& defs = FTable->IndexDefs();
  TCairnIndexDef& desc = defs.Add("ixDesc", "Name;Qty", {ixDescending});
  EXPECT_EQ(desc.DescFields(), "Name;Qty");
  TCairnIndexDef& byDesc = defs.Add("ixQty", "Qty", {}, "Qty");
  EXPECT_TRUE(byDesc.Options().Contains(ixDescending));
  TCairnIndexDef& primary = defs.Add("", "Name", {ixPrimary});
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
  EXPECT_EQ(MessageOf([&] { defs.Add("IXDESC", "Qty", {}); }), "Duplicate index name 'IXDESC'");
  EXPECT_EQ(MessageOf([&] { defs.Find("ixNone"); }), "Index 'ixNone' not found");
}

TEST_F(TableMaintenance, CreateTablePutsThePrimaryIndexFirstAndRefusesASecond) {
  CreateDefsTable({{"ixUser", {ixCaseInsensitive}}, {"", {ixPrimary}}}, {"Username", "Name"});
  FTable->Open();
  AddEntries(*FTable, {{"b", "x", "1"}, {"a", "y", "2"}});
  // The table is in Name order: its primary index is on Name.
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"a", "b"}));
  FTable->Close();
  TCairnIndexDefs& indexes = FTable->IndexDefs();
  indexes.Update();
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_TRUE(indexes[0].Options().Contains(ixPrimary));
  EXPECT_EQ(indexes[0].Fields(), "Name");
  EXPECT_EQ(indexes[1].Name(), "ixUser");
  EXPECT_TRUE(indexes[1].Options().Contains(ixCaseInsensitive));
  EXPECT_TRUE(FTable->TableFieldDefs().Find("Qty").DataType() == ftInteger);

  // Two primary indexes, wherever they stand, create nothing.
  FTable->SetTableName("twice");
  FTable->TableFieldDefs().Clear();
  FTable->IndexDefs().Clear();
  FTable->TableFieldDefs().Add("Name", ftString, 10);
  FTable->IndexDefs().Add("", "Name", {ixPrimary});
  FTable->IndexDefs().Add("ixOther", "Name", {});
  FTable->IndexDefs().Add("ixAlso", "Name", {ixPrimary});
  EXPECT_EQ(MessageOf([&] { FTable->CreateTable(); }), "Only one primary index allowed per table");
  EXPECT_FALSE(FileExists("twice.dat"));
}

TEST_F(TableMaintenance, CreateTableChecksTheIndexCountBeforeFillingSlots) {
  FTable->TableFieldDefs().Add("Name", ftString, 10);
  for (int i = 0; i < 31; ++i) FTable->IndexDefs().Add("ix" + std::to_string(i), "Name", {});
  EXPECT_EQ(ErrorCodeOf([&] { FTable->CreateTable(); }), CAIRN_INDEXLIMIT);
  EXPECT_FALSE(FileExists("defs.dat"));
}

TEST_F(TableMaintenance, AlterTableNumbersANewFieldAboveEveryExistingOne) {
  CreateDefsTable();
  FTable->Open();
  AddEntries(*FTable, {{"a", "ua", "1"}, {"b", "ub", "2"}});
  FTable->Close();

  // Qty (the highest number) goes; a new field placed first must not take
  // over any stored column.
  TCairnFieldDefs& fields = FTable->TableFieldDefs();
  fields.Update();
  fields.Delete(fields.Count() - 1);
  fields.Insert(0, "Added", ftString, 10);
  FTable->AlterTable(Encrypted(), true);

  FTable->Open();
  EXPECT_EQ(FTable->FieldByName("Added")->Index(), 0);
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Column("Username"), (std::vector<std::string>{"ua", "ub"}));
  EXPECT_EQ(Column("Added"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(FTable->FindField("Qty"), nullptr);
}

TEST_F(TableMaintenance, AlterTableStartsFromTheTablesOwnDefinitions) {
  CreateDefsTable();
  FTable->Open();
  AddEntries(*FTable, {{"a", "ua", "7"}});
  FTable->Close();
  // Only Name has a field object; the other columns are still the table's.
  TField* name = CreateFieldOfType(ftString, FTable, "Name");
  name->SetFieldName("Name");
  name->SetSize(30);
  name->SetDataSet(FTable);
  FTable->IndexDefs().Add("ixUser", "Username", {});
  FTable->AlterTable(Encrypted(), true);

  TCairnTable* other = MakeTableComponent(&FWindow, "isZarn");
  other->SetTableName("defs");
  other->SetIndexName("ixUser");
  other->Open();
  EXPECT_EQ(other->IndexFieldCount(), 1);
  EXPECT_EQ(other->FieldByName("Username")->AsString(), "ua");
  EXPECT_EQ(other->FieldByName("Qty")->AsString(), "7");
}

TEST_F(TableMaintenance, GetIndexForFieldsPrefersWholeThenLeadingMatches) {
  TCairnFieldDefs& fields = FTable->TableFieldDefs();
  fields.Add("NameX", ftString, 10);
  fields.Add("Name", ftString, 10);
  fields.Add("Username", ftString, 10);
  TCairnIndexDefs& indexes = FTable->IndexDefs();
  indexes.Add("ixDesc", "Name", {ixDescending});
  indexes.Add("ixNameX", "NameX", {});
  indexes.Add("ixNameUser", "Name;Username", {});
  indexes.Add("ixNameCI", "name;NameX", {ixCaseInsensitive});
  FTable->CreateTable(Encrypted());
  indexes.SetStale();

  TCairnIndexDef* hit = indexes.GetIndexForFields("Name");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Fields(), "Name;Username");
  hit = indexes.GetIndexForFields("Name", true);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Name(), "ixNameCI");
  EXPECT_EQ(indexes.GetIndexForFields("NAMEX")->Name(), "ixNameX");
  EXPECT_EQ(indexes.GetIndexForFields("Username"), nullptr);
  EXPECT_EQ(MessageOf([&] { indexes.FindIndexForFields("Username"); }),
            "No index for fields 'Username'");
}

TEST_F(TableMaintenance, IndexOperationsOnTheOpenTable) {
  CreateDefsTable({{"ixUser", {}}}, {"Username"});
  FTable->SetIndexName("ixUser");
  // Index changes need the table to itself.
  FTable->SetExclusive(true);
  FTable->Open();
  AddEntries(*FTable, {{"b", "x", "1"}, {"a", "y", "2"}, {"c", "w", "3"}});
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"c", "b", "a"}));

  std::vector<int> progress;
  FTable->OnIndexProgress = [&](TComponent&, int percent) { progress.push_back(percent); };
  FTable->AddIndex("ixQty", "Qty", {}, "Qty");
  EXPECT_FALSE(progress.empty());
  // The table stays on its order; the new index is there to use.
  EXPECT_EQ(FTable->IndexName(), "ixUser");
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"c", "b", "a"}));
  FTable->SetIndexName("ixQty");
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"3", "2", "1"}));

  // Deleting the index the table is ordered by leaves it on the primary.
  FTable->DeleteIndex("ixQty");
  EXPECT_EQ(FTable->IndexName(), "");
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"b", "a", "c"}));
  FTable->SetIndexName("ixUser");
  FTable->DeleteAllIndexes();
  EXPECT_EQ(FTable->IndexName(), "");
  EXPECT_EQ(FTable->GetIndexNames(), (std::vector<std::string>{""}));

  FTable->EmptyTable();
  EXPECT_EQ(FTable->RecordCount(), 0);
  EXPECT_TRUE(FTable->Eof());
}

TEST_F(TableMaintenance, ClosedTableOperations) {
  CreateDefsTable({{"ixUser", {}}}, {"Username"});
  FTable->Open();
  AddEntries(*FTable, {{"a", "y", "1"}, {"b", "x", "2"}});
  // These need the table closed.
  EXPECT_NE(MessageOf([&] { FTable->VerifyTable(); }), "");
  EXPECT_NE(MessageOf([&] { FTable->OptimizeTable(); }), "");
  FTable->Close();

  std::vector<std::string> log;
  FTable->OnVerifyLog = [&](TComponent&, const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(FTable->VerifyTable());
  EXPECT_FALSE(log.empty());
  std::vector<std::string> steps;
  FTable->OnRepairProgress = [&](TComponent&, const std::string& step, int) {
    steps.push_back(step);
  };
  EXPECT_TRUE(FTable->RepairTable(true));
  EXPECT_FALSE(steps.empty());
  FTable->OptimizeTable("ixUser", true);
  // A closed table takes an index through a cursor of its own.
  FTable->AddIndex("ixQty", "Qty", {ixUnique});
  FTable->IndexDefs().Update();
  EXPECT_EQ(FTable->IndexDefs().Find("ixQty").Options(), (TIndexOptions{ixUnique}));
  EXPECT_EQ(FTable->GetIndexNames(), (std::vector<std::string>{"", "ixUser", "ixQty"}));

  FTable->RenameTable("renamed");
  EXPECT_EQ(FTable->TableName(), "renamed");
  EXPECT_FALSE(FileExists("defs.dat"));
  FTable->Open();
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"a", "b"}));
  FTable->CopyTable("", "copied");
  FTable->Close();
  FTable->DeleteTable();
  EXPECT_FALSE(FileExists("renamed.dat"));
  FTable->SetTableName("copied");
  FTable->Open();
  EXPECT_EQ(FTable->RecordCount(), 2);
}

TEST_F(TableMaintenance, TableInformation) {
  EXPECT_FALSE(FTable->Exists());
  TCairnFieldDefs& fields = FTable->TableFieldDefs();
  fields.Add("Name", ftString, 30);
  fields.Add("Notes", ftMemo);
  TCairnTableProperties p = Encrypted();
  p.UserMajorVersion = 3;
  p.UserMinorVersion = 7;
  p.Description = "the entries";
  p.BlobBlockSize = 1024;
  p.LastAutoIncValue = 41;
  p.TextIndexFields = "Notes";
  p.TextIndexStopWords = "and the";
  p.TextIndexSpaceChars = " -";
  FTable->CreateTable(p);
  FDatabase->Open();
  EXPECT_TRUE(FTable->Exists());

  const TCairnTableInfo info = FTable->TableInfo();
  EXPECT_EQ(info.VersionNum, "4.00");
  EXPECT_EQ(info.UserMajorVersion, 3);
  EXPECT_EQ(info.UserMinorVersion, 7);
  EXPECT_EQ(info.Description, "the entries");
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.Password, "");
  EXPECT_EQ(info.BlobBlockSize, 1024);
  EXPECT_EQ(info.LastAutoIncValue, 41);
  EXPECT_EQ(info.TextIndexFields, "Notes");
  EXPECT_EQ(info.TextIndexStopWords, "and the");
  EXPECT_EQ(info.TextIndexSpaceChars, " -");
  EXPECT_EQ(FTable->FullTableName(), FDir.Path() + "\\defs");

  FTable->Open();
  AddEntries(*FTable, {{"a"}, {"b"}});
  EXPECT_EQ(FTable->PhysicalRecordCount(), 2);
  EXPECT_GT(FTable->TableSize(), 0);
  EXPECT_EQ(FTable->TableInfo().Description, "the entries");
}

TEST_F(TableMaintenance, ImportExportAndStreams) {
  CreateDefsTable();
  FTable->SetExclusive(true);
  FTable->Open();
  AddEntries(*FTable, {{"a", "ua", "1"}, {"b", "ub", "2"}});
  const std::string file = FDir.Path() + "/out.txt";
  std::vector<int> progress;
  FTable->OnExportProgress = [&](TComponent&, int percent) { progress.push_back(percent); };
  EXPECT_EQ(FTable->ExportTable(file, ',', false, {"Qty", "Name"}), 2);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(ErrorCodeOf([&] { FTable->ExportTable(file, ',', false, {"Nope"}); }), 9985);
  const std::vector<std::string> tooMany(1025, "Name");
  EXPECT_EQ(ErrorCodeOf([&] { FTable->ExportTable(file, ',', false, tooMany); }), CAIRN_FLDLIMIT);

  // The columns go back by position; an unknown name skips its column.
  FTable->EmptyTable();
  EXPECT_EQ(FTable->ImportTable(file, ',', false, {"Qty", "Gone"}), 2);
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"", ""}));

  TMemoryStream image;
  image.WriteBuffer("stale", 5);
  FTable->SaveToStream(image);
  FTable->EmptyTable();
  FTable->LoadFromStream(image);
  EXPECT_EQ(FTable->RecordCount(), 2);
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(TableMaintenance, AlterTableReportsLossesAndStopsWhenAsked) {
  CreateDefsTable();
  FTable->Open();
  AddEntries(*FTable, {{"a", "ua", "1"}});
  FTable->Close();
  FTable->TableFieldDefs().Update();
  FTable->TableFieldDefs().Delete(2);  // Qty, which holds a value

  std::vector<TDataLossCause> losses;
  bool goOn = false;
  FTable->OnDataLost = [&](TComponent&, TDataLossCause cause, const std::string&, bool& go) {
    losses.push_back(cause);
    go = goOn;
  };
  int progressReports = 0;
  FTable->OnAlterProgress = [&](TComponent&, int) { ++progressReports; };
  FTable->AlterTable(Encrypted(), true);
  EXPECT_EQ(losses, (std::vector<TDataLossCause>{dlFieldDeletion}));
  FTable->Open();
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"1"}));
  FTable->Close();

  goOn = true;
  FTable->TableFieldDefs().Update();
  FTable->TableFieldDefs().Delete(2);
  FTable->AlterTable(Encrypted(), true);
  EXPECT_GT(progressReports, 0);
  FTable->Open();
  EXPECT_EQ(FTable->FindField("Qty"), nullptr);
  EXPECT_EQ(Column("Name"), (std::vector<std::string>{"a"}));
}

TEST_F(TableMaintenance, CreateTableFromTheDeclaredFields) {
  for (const auto& [name, type, size] :
       {std::tuple{"Name", ftString, 12}, std::tuple{"Qty", ftInteger, 0}}) {
    TField* field = CreateFieldOfType(type, FTable, name);
    field->SetFieldName(name);
    if (size != 0) field->SetSize(size);
    field->SetDataSet(FTable);
  }
  FTable->CreateTable(Encrypted());
  FTable->TableFieldDefs().SetStale();
  FTable->TableFieldDefs().Update();
  ASSERT_EQ(FTable->TableFieldDefs().Count(), 2);
  EXPECT_EQ(FTable->TableFieldDefs()[0].Size(), 12);
  EXPECT_EQ(FTable->TableFieldDefs()[1].DataType(), ftInteger);
  FTable->Open();
  AddEntries(*FTable, {{"n", "5"}});
  EXPECT_EQ(Column("Qty"), (std::vector<std::string>{"5"}));
}

}  // namespace
}  // namespace cairn::test
