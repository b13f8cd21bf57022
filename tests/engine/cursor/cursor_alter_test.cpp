#include "engine/cursor/cursor_alter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/foundation/byte_order.h"
#include "engine/storage/field_value_text.h"
#include "platform/os_calls.h"
#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {
namespace {

namespace fs = std::filesystem;

// A field's value in a record as text: "-" when blank.
std::string ValueOf(const TFieldDefinitions& fields, const TBytes& r, const std::string& name) {
  const auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const TFieldDefinition& f) { return f.FieldName == name; });
  if (it == fields.end()) throw std::logic_error("no field " + name);
  std::vector<uint8_t> value(it->DataSize);
  if (!GetFieldValue(*it, r.data(), value.data())) return "-";
  int64_t currency = 0;
  switch (it->DataType) {
    case dtString:
      return reinterpret_cast<const char*>(value.data());
    case dtSmallInt:
      return std::to_string(LoadLE<int16_t>(value.data()));
    case dtInteger:
      return std::to_string(LoadLE<int32_t>(value.data()));
    case dtBCD:
      BcdToCurrency(value.data(), currency);
      return CurrencyToText(currency, it->DataDecimals);
    default:
      return "?";
  }
}

class CursorAlter : public TRestructureTest {
 protected:
  // A, S, D, M, B with an index on S and the memo in the full-text index.
  static TTableDescription Mixed() {
    TTableDescription d = Describe({{"A", dtInteger},
                                    {"S", dtString, 20},
                                    {"D", dtBCD, 0, stNone, 2},
                                    {"M", dtBlob, 0, stMemo},
                                    {"B", dtBytes, 4}});
    AddSecondary(d, "ixS", {2}, false);
    d.Indexes[kFullTextIndexPos].KeyFields[0] = 4;
    return d;
  }

  // Creates the table with rows (A, S, memo), closed again.
  void MakeMixed(const std::string& name, int rows, TTableDescription d = Mixed()) {
    TDataCursor& c = Cursor(name);
    CreateTable(c, d, false, true);
    TDataTable& t = c.DataTable();
    for (int i = 1; i <= rows; ++i) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "A", i);
      PutText(t, r, "S", "name " + std::to_string(i));
      TBlobBuffer memo = BlobValue(t, "M", "words of row " + std::to_string(i));
      Insert(t, r, {&memo});
    }
    c.Free();
  }

  TFieldDefinitions FieldsOf(const std::string& name) { return DescriptionOf(name).Fields; }
};

enum TWay { kRebuild, kIndexes, kDefinitions };

TEST_F(CursorAlter, DecidesBetweenRebuildIndexRebuildAndDefinitionUpdate) {
  struct TCase {
    const char* What;
    std::function<void(TTableDescription&)> Change;
    TWay Way;
    std::function<void(const TTableDescription&)> Check = nullptr;
  };
  const std::vector<TCase> cases = {
      {"encryption", [](TTableDescription& d) { d.Encrypted = true, d.Password = "p"; }, kRebuild},
      {"index page size", [](TTableDescription& d) { d.IndexPageSize = 8192; }, kRebuild},
      {"blob block size", [](TTableDescription& d) { d.BlobBlockSize = 1024; }, kRebuild},
      {"a longer string", [](TTableDescription& d) { d.Fields[1].Length = 30; }, kRebuild},
      {"another type", [](TTableDescription& d) { d.Fields[0].DataType = dtLargeInt; }, kRebuild},
      {"another scale", [](TTableDescription& d) { d.Fields[2].Decimals = 4; }, kRebuild},
      {"required", [](TTableDescription& d) { d.Fields[0].Required = true; }, kRebuild},
      {"letter case", [](TTableDescription& d) { d.Fields[1].CharCase = fcUpperCase; }, kRebuild},
      {"compression", [](TTableDescription& d) { d.Fields[3].Compression = 5; }, kRebuild},
      {"a default", [](TTableDescription& d) { d.Fields[0].Default = "5"; }, kRebuild},
      {"auto-increment", [](TTableDescription& d) { d.Fields[0].SubType = stAutoInc; }, kRebuild},
      {"a new field",
       [](TTableDescription& d) {
         TFieldDefinition f = d.Fields[0];
         f.FieldNum = 6;
         f.FieldName = "N";
         d.Fields.push_back(f);
       },
       kRebuild},
      {"a field dropped", [](TTableDescription& d) { d.Fields.pop_back(); }, kRebuild},
      {"fields moved", [](TTableDescription& d) { std::swap(d.Fields[0], d.Fields[4]); }, kRebuild},
      {"an index added", [](TTableDescription& d) { AddSecondary(d, "ixA", {1}, true); }, kIndexes},
      {"an index dropped", [](TTableDescription& d) { d.IndexCount = 0; }, kIndexes},
      {"unique", [](TTableDescription& d) { d.Indexes[1].KeyUnique = true; }, kIndexes},
      {"case-insensitive", [](TTableDescription& d) { d.Indexes[1].KeyCaseInsensitive = true; },
       kIndexes},
      {"descending", [](TTableDescription& d) { d.Indexes[1].KeyDescendingFields[0] = true; },
       kIndexes},
      {"key compression", [](TTableDescription& d) { d.Indexes[1].KeyCompressionType = icFull; },
       kIndexes},
      {"other key fields", [](TTableDescription& d) { d.Indexes[1].KeyFields[1] = 1; }, kIndexes},
      {"a primary index", [](TTableDescription& d) { d.Indexes[0] = IndexOn("", {1}, true); },
       kIndexes},
      {"full-text fields", [](TTableDescription& d) { d.Indexes[31].KeyFields[1] = 2; }, kIndexes},
      {"stop words", [](TTableDescription& d) { d.TextIndexParams.StopWords = {"row"}; }, kIndexes,
       [](const TTableDescription& d) {
         EXPECT_EQ(d.TextIndexParams.StopWords, std::vector<std::string>{"row"});
       }},
      {"a field renamed", [](TTableDescription& d) { d.Fields[1].FieldName = "Title"; },
       kDefinitions, [](const TTableDescription& d) { EXPECT_EQ(d.Fields[1].FieldName, "Title"); }},
      {"a field described", [](TTableDescription& d) { d.Fields[1].Description = "the name"; },
       kDefinitions,
       [](const TTableDescription& d) { EXPECT_EQ(d.Fields[1].Description, "the name"); }},
      {"a fixed-length string", [](TTableDescription& d) { d.Fields[1].SubType = stFixedChar; },
       kDefinitions,
       [](const TTableDescription& d) { EXPECT_EQ(d.Fields[1].SubType, stFixedChar); }},
      {"an index renamed", [](TTableDescription& d) { d.Indexes[1].IndexName = "ixTitle"; },
       kDefinitions,
       [](const TTableDescription& d) { EXPECT_EQ(d.Indexes[1].IndexName, "ixTitle"); }},
      {"properties",
       [](TTableDescription& d) {
         d.Description = "described";
         d.UserMajorVersion = 2;
         d.LastAutoIncID = 50;
       },
       kDefinitions,
       [](const TTableDescription& d) {
         EXPECT_EQ(d.Description, "described");
         EXPECT_EQ(d.UserMajorVersion, 2);
       }},
      {"a password without encryption", [](TTableDescription& d) { d.Password = "unused"; },
       kDefinitions},
      {"nothing", [](TTableDescription&) {}, kDefinitions},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "t" + std::to_string(n++);
    MakeMixed(name, 3);
    const TRestructureResult result = Alter(name, c.Change);
    EXPECT_TRUE(result.Completed);
    // The rebuild held the password of the encrypted table only for itself.
    FSession.AddPassword("p");
    EXPECT_EQ(Exists(name + ".dbk"), c.Way == kRebuild);
    EXPECT_EQ(Exists(name + ".bbk"), c.Way == kRebuild);
    EXPECT_EQ(Exists(name + ".ibk"), c.Way != kDefinitions);
    const std::vector<std::string> names = FileNames();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& f) {
      return f.starts_with("private/");
    })) << "no temporary file is left";
    EXPECT_FALSE(Exists(name + ".swp"));
    EXPECT_EQ(Records(name).size(), 3u);
    if (c.Check) c.Check(DescriptionOf(name));
  }
}

TEST_F(CursorAlter, AValueThatDoesNotConvertIsReportedOnce) {
  TTableDescription d = Describe({{"S", dtString, 10}});
  TDataCursor& c = Cursor("t");
  CreateTable(c, d, false, true);
  for (const char* value : {"12", "abc", ""}) {
    TBytes r = NewRecord(c.DataTable());
    if (*value != '\0') PutText(c.DataTable(), r, "S", value);
    Insert(c.DataTable(), r);
  }
  c.Free();
  const auto toInteger = [](TTableDescription& t) { t.Fields[0].DataType = dtInteger; };

  // Stopped: every file as it was.
  const auto before = Files();
  TLossLog stop;
  stop.Continue = false;
  EXPECT_FALSE(Alter("t", toInteger, &stop).Completed);
  EXPECT_EQ(stop.Items, (std::vector<TLossLog::TItem>{{dlFieldConversion, "S"}}));
  EXPECT_EQ(Files(), before);

  // Continued: the three records with their identifiers, the value that
  // did not convert blank.
  TLossLog go;
  const TRestructureResult result = Alter("t", toInteger, &go);
  EXPECT_EQ(go.Items, (std::vector<TLossLog::TItem>{{dlFieldConversion, "S"}}));
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.ValuesLost, 1);
  EXPECT_EQ(result.RecordsLost, 0);
  EXPECT_TRUE(Exists("t.dbk"));
  EXPECT_TRUE(Exists("t.ibk"));
  const TFieldDefinitions fields = FieldsOf("t");
  EXPECT_EQ(fields[0].DataType, dtInteger);
  const auto records = Records("t");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(ValueOf(fields, records.at(1), "S"), "12");
  EXPECT_EQ(ValueOf(fields, records.at(2), "S"), "-");
  EXPECT_EQ(ValueOf(fields, records.at(3), "S"), "-");
}

TEST_F(CursorAlter, LossesAreCountedAskedOrNot) {
  MakeMixed("t", 4);
  // B is blank in every record: each is still asked about, none counted.
  const auto dropBAndA = [](TTableDescription& d) {
    d.Fields.pop_back();
    d.Fields.erase(d.Fields.begin());
  };
  TLossLog all;
  TRestructureResult result = Alter("t", dropBAndA, &all);
  EXPECT_EQ(all.Items.size(), 8u);
  EXPECT_EQ(all.Items.front(), (TLossLog::TItem{dlFieldDeletion, "A"}));
  EXPECT_EQ(all.Items.back(), (TLossLog::TItem{dlFieldDeletion, "B"}));
  EXPECT_EQ(result.ValuesLost, 4);

  MakeMixed("u", 4);
  TLossLog once;
  once.StopAsking = true;
  result = Alter("u", dropBAndA, &once);
  EXPECT_EQ(once.Items.size(), 1u) << "nothing more is asked after StopAsking";
  EXPECT_EQ(result.ValuesLost, 4);

  MakeMixed("v", 4);
  result = Alter("v", dropBAndA);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.ValuesLost, 4) << "without a callback the losses are still counted";
  EXPECT_EQ(FieldsOf("v").size(), 3u);
}

TEST_F(CursorAlter, ARecordThatBreaksANewConstraintIsLeftOut) {
  MakeMixed("t", 4);
  // Row 2 has no S; rows 3 and 4 are above the new maximum of A.
  TDataCursor& c = Cursor("t");
  c.OpenCursor();
  TBytes r = NewRecord(c.DataTable());
  PutInt(c.DataTable(), r, "A", 1);
  Insert(c.DataTable(), r);
  c.Free();
  TLossLog loss;
  const TRestructureResult result = Alter(
      "t",
      [](TTableDescription& d) {
        d.Fields[0].Maximum = "2";
        d.Fields[1].Required = true;
        d.Fields[3].Required = true;
      },
      &loss);
  EXPECT_EQ(loss.Items, (std::vector<TLossLog::TItem>{{dlValidityCheckFail, "A"},
                                                      {dlValidityCheckFail, "A"},
                                                      {dlValidityCheckFail, "S"}}));
  EXPECT_EQ(result.RecordsLost, 3);
  const auto records = Records("t");
  EXPECT_EQ(records.size(), 2u) << "rows 1 and 2, their memos present";
  EXPECT_TRUE(records.count(1) && records.count(2));
}

TEST_F(CursorAlter, ProgressOfEveryRebuild) {
  FSession.FProgress = 3;
  const auto rebuild = [](TTableDescription& d) { d.Fields[1].Length = 25; };
  const auto indexes = [](TTableDescription& d) { d.Indexes[1].KeyUnique = true; };
  struct TCase {
    const char* What;
    int Rows;
    std::function<void(TTableDescription&)> Change;
    std::vector<uint16_t> Percents;
    const char* Phase;
  };
  const std::vector<TCase> cases = {
      {"full, 7 rows", 7, rebuild, {42, 85, 100}, "Copying records"},
      {"full, empty", 0, rebuild, {100}, "Copying records"},
      {"indexes, 7 rows", 7, indexes, {42, 85, 100}, "Building indexes"},
      {"indexes, empty", 0, indexes, {100}, "Building indexes"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "t" + std::to_string(n++);
    MakeMixed(name, c.Rows);
    TProgressLog progress;
    Alter(name, c.Change, nullptr, &progress);
    EXPECT_EQ(progress.Percents, c.Percents);
    EXPECT_EQ(progress.Stepped, c.Percents);
    EXPECT_EQ(progress.Phase, c.Phase);
  }
}

TEST_F(CursorAlter, AChangedPasswordIsTheOnlyOneThatOpensTheTable) {
  TTableDescription d = Mixed();
  d.Encrypted = true;
  d.Password = "old password";
  d.LastAutoIncID = 17;
  MakeMixed("t", 5, d);
  FSession.DeleteAllPasswords();
  FSession.AddPassword("old password");
  const auto before = Records("t");
  const int32_t lastRecordID = [&] {
    TDataCursor& c = Cursor("t");
    c.OpenCursor();
    const int32_t id = c.LastRecordID();
    c.Free();
    return id;
  }();
  Alter("t", [](TTableDescription& t) { t.Password = "new password"; });
  EXPECT_FALSE(FSession.CheckForPassword("new password")) << "held for the rebuild only";

  // Only the new password fits; the old one with a callback that gives up
  // is refused.
  FSession.SetPasswordCallback(nullptr, [](void*) { return false; });
  TDataCursor& c = Cursor("t");
  EXPECT_EQ(ErrorCodeOf([&] { c.OpenCursor(); }), CAIRN_NOTSUFFTABLERIGHTS);
  FSession.DeleteAllPasswords();
  FSession.AddPassword("new password");
  c.OpenCursor();
  EXPECT_EQ(c.LastAutoIncID(), 17);
  EXPECT_EQ(c.LastRecordID(), lastRecordID);
  c.Free();
  const auto after = Records("t");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, record] : before) {
    ASSERT_TRUE(after.count(id));
    EXPECT_EQ(ValueOf(FieldsOf("t"), after.at(id), "S"), ValueOf(FieldsOf("t"), record, "S"));
  }

  // Renaming a field of the encrypted table is no rebuild: the backup stays.
  const std::string backupDigest = Files().at("data/t.dbk");
  Alter("t", [](TTableDescription& t) { t.Fields[1].FieldName = "Title"; });
  EXPECT_EQ(Files().at("data/t.dbk"), backupDigest);
  EXPECT_EQ(FieldsOf("t")[1].FieldName, "Title");

  // The backup is the old table: it opens with the old password only.
  TTempDir copy;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"t.dbk", "t.dat"}, {"t.ibk", "t.idx"}, {"t.bbk", "t.blb"}})
    fs::copy_file(FDir.File(from), copy.File(to));
  TDataDirectory& backup = FSession.OpenDataDirectory("backup", copy.Path(), false, false);
  EXPECT_EQ(ErrorCodeOf([&] { Open(backup, "t"); }), CAIRN_NOTSUFFTABLERIGHTS);
  FSession.AddPassword("old password");
  TDataTable& old = Open(backup, "t");
  EXPECT_EQ(old.RecordCount(), 5);
  EXPECT_TRUE(TableIsSound(old));
  Close(backup, old);
}

TEST_F(CursorAlter, TheCountersOfTheNewTableComeFromTheOldOne) {
  TTableDescription d = Describe({{"I", dtInteger}, {"S", dtString, 10}});
  TDataCursor& c = Cursor("t");
  CreateTable(c, d, false, true);
  TDataTable& t = c.DataTable();
  // Identifiers copied in this order would move a counter back to 1.
  for (const int32_t id : {2147483647, 1}) {
    TBytes r = NewRecord(t);
    PutRecordID(r.data(), id);
    if (id == 1) PutInt(t, r, "I", 5);
    TChangeOptions keep;
    keep.KeepRecordID = true;
    Insert(t, r, {}, keep);
  }
  t.SetLastRecordID(2147483647);
  c.Free();
  // I becomes auto-increment: the blank value gets one, and the counter
  // stays above every value stored. The copy's values are none the session
  // gave.
  FSession.FSessionLastAutoInc = 77;
  Alter("t", [](TTableDescription& n) {
    n.Fields[0].SubType = stAutoInc;
    n.LastAutoIncID = 3;
  });
  TDataCursor& after = Cursor("t");
  after.OpenCursor();
  EXPECT_EQ(after.LastRecordID(), 2147483647);
  EXPECT_EQ(after.LastAutoIncID(), 5);
  EXPECT_EQ(FSession.FSessionLastAutoInc, 77);
  after.Free();
  const auto records = Records("t");
  const TFieldDefinitions fields = FieldsOf("t");
  EXPECT_EQ(ValueOf(fields, records.at(2147483647), "I"), "4");
  EXPECT_EQ(ValueOf(fields, records.at(1), "I"), "5");
}

TEST_F(CursorAlter, FieldsAreFoundByNumber) {
  MakeMixed("t", 3);
  // A and S change places and names; the index on S follows its field.
  Alter("t", [](TTableDescription& d) {
    std::swap(d.Fields[0], d.Fields[1]);
    d.Fields[0].FieldName = "Name";
    d.Fields[1].FieldName = "Number";
  });
  const TTableDescription d = DescriptionOf("t");
  EXPECT_EQ(d.Fields[0].FieldNum, 1);
  EXPECT_EQ(d.Fields[0].FieldName, "Name");
  EXPECT_EQ(d.Indexes[1].KeyFields[0], 1) << "renumbered with its field";
  const auto records = Records("t");
  EXPECT_EQ(ValueOf(d.Fields, records.at(2), "Name"), "name 2");
  EXPECT_EQ(ValueOf(d.Fields, records.at(2), "Number"), "2");
  TDataCursor& c = Cursor("t");
  c.OpenCursor();
  c.SetIndexName("ixS");
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(ValueOf(d.Fields, r, "Name"), "name 1");
  c.Free();
}

TEST_F(CursorAlter, ScalesAndNarrowTypesKeepValuesOrLoseThem) {
  TTableDescription d = Describe({{"A", dtInteger}, {"D", dtBCD, 0, stNone, 2}});
  AddSecondary(d, "ixD", {2}, true);
  TDataCursor& c = Cursor("t");
  CreateTable(c, d, false, true);
  TDataTable& t = c.DataTable();
  for (const auto& [a, amount] :
       std::vector<std::pair<int32_t, int64_t>>{{70000, 123400}, {-12, 567800}}) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "A", a);
    uint8_t bcd[kBcdSize];
    CurrencyToBcd(amount, 2, bcd);
    PutFieldValue(FieldOf(t, "D"), r.data(), bcd);
    Insert(t, r);
  }
  c.Free();
  TLossLog loss;
  const TRestructureResult result = Alter(
      "t",
      [](TTableDescription& n) {
        n.Fields[0].DataType = dtSmallInt;
        n.Fields[1].Decimals = 4;
      },
      &loss);
  EXPECT_EQ(loss.Items, (std::vector<TLossLog::TItem>{{dlFieldConversion, "A"}}));
  EXPECT_EQ(result.ValuesLost, 1);
  const TFieldDefinitions fields = FieldsOf("t");
  const auto records = Records("t");
  EXPECT_EQ(ValueOf(fields, records.at(1), "A"), "-") << "70000 is no SMALLINT";
  EXPECT_EQ(ValueOf(fields, records.at(2), "A"), "-12");
  EXPECT_EQ(ValueOf(fields, records.at(1), "D"), "12.3400");
  EXPECT_EQ(records.at(1)[fields[1].Offset + 2] & 0x3F, 4) << "written again at the new scale";
  // An equal value at the new scale has the same key.
  TDataCursor& again = Cursor("t");
  again.OpenCursor();
  TBytes r = NewRecord(again.DataTable());
  uint8_t bcd[kBcdSize];
  CurrencyToBcd(123400, 4, bcd);
  PutFieldValue(FieldOf(again.DataTable(), "D"), r.data(), bcd);
  EXPECT_EQ(ErrorCodeOf([&] { Insert(again.DataTable(), r); }), CAIRN_KEYVIOL);
  again.Free();
}

TEST_F(CursorAlter, AKeyViolationOfAChangedIndexIsAskedAbout) {
  MakeMixed("t", 3);
  // Two records with the same name.
  TDataCursor& c = Cursor("t");
  c.OpenCursor();
  TBytes r = NewRecord(c.DataTable());
  PutInt(c.DataTable(), r, "A", 9);
  PutText(c.DataTable(), r, "S", "name 2");
  Insert(c.DataTable(), r);
  c.Free();
  const auto unique = [](TTableDescription& d) { d.Indexes[1].KeyUnique = true; };
  const auto before = Files();
  TLossLog stop;
  stop.Continue = false;
  EXPECT_FALSE(Alter("t", unique, &stop).Completed);
  EXPECT_EQ(stop.Items, (std::vector<TLossLog::TItem>{{dlKeyViolation, "ixS"}}));
  EXPECT_EQ(Files(), before);

  TLossLog go;
  const TRestructureResult result = Alter("t", unique, &go);
  EXPECT_EQ(result.RecordsLost, 1);
  const auto records = Records("t");
  EXPECT_EQ(records.size(), 3u);
  EXPECT_FALSE(records.count(4)) << "the later record of the two goes";
  EXPECT_TRUE(DescriptionOf("t").Indexes[1].KeyUnique);
}

TEST_F(CursorAlter, TheRebuildWorksWithThePrivateDirectoryOnAnotherFileSystem) {
  struct stat shm {
  }, data{};
  if (stat("/dev/shm", &shm) != 0 || stat(FDir.Path().c_str(), &data) != 0 ||
      shm.st_dev == data.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at hand (/dev/shm missing, unwritable or the same "
                    "file system as the test directory)";
  }
  char pattern[] = "/dev/shm/cairn-private-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  FSession.SetPrivateDirectory(pattern);
  MakeMixed("t", 20);
  Alter("t", [](TTableDescription& d) {
    d.Encrypted = true;
    d.Password = "tmpfs";
  });
  FSession.AddPassword("tmpfs");
  EXPECT_EQ(Records("t").size(), 20u);
  EXPECT_TRUE(Exists("t.dbk"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(pattern))
    if (entry.path().filename() != FEngine.FLockFileName) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty());
  fs::remove_all(pattern);
}

TEST_F(CursorAlter, TablesInMemoryAndTemporaryTablesBesideTheTable) {
  // In memory the old table goes and nothing is kept.
  TDataDirectory& memory = FSession.OpenDataDirectory("Memory", "", false, false);
  TDataCursor& m = TDataCursor::Create(memory);
  m.SetTableName("t");
  m.FExclusive = true;
  CreateTable(m, Mixed(), false, true);
  for (int i = 1; i <= 3; ++i) {
    TBytes r = NewRecord(m.DataTable());
    PutInt(m.DataTable(), r, "A", i);
    PutText(m.DataTable(), r, "S", "s" + std::to_string(i));
    Insert(m.DataTable(), r);
  }
  m.CloseCursor();
  TTableDescription d = Mixed();
  d.LastAutoIncID = -1;
  d.Fields[0].DataType = dtLargeInt;
  AlterTable(m, d);
  d.Fields[0].DataType = dtInteger;
  AlterTable(m, d);
  std::vector<std::string> names;
  FEngine.GetFileNames(true, "*", false, true, names);
  std::erase(names, FEngine.FLockFileName);
  EXPECT_EQ(names, (std::vector<std::string>{"t.blb", "t.dat", "t.idx"}));
  // An index rebuild keeps the old index file as its backup, also there.
  d.Indexes[1].KeyUnique = true;
  AlterTable(m, d);
  m.OpenCursor();
  EXPECT_EQ(m.TotalRecordCount(), 3);
  EXPECT_TRUE(m.GetIndexDefinition(1).KeyUnique);
  EXPECT_TRUE(TableIsSound(m.DataTable()));
  m.Free();
  FEngine.GetFileNames(true, "*", false, true, names);
  std::erase(names, FEngine.FLockFileName);
  EXPECT_EQ(names, (std::vector<std::string>{"t.blb", "t.dat", "t.ibk", "t.idx"}));

  // Temporary tables in the table's own directory leave nothing there.
  FEngine.FTempTablesInDataDirectory = true;
  MakeMixed("u", 3);
  Alter("u", [](TTableDescription& t) { t.Fields[1].Length = 30; });
  FEngine.FTempTablesInDataDirectory = false;
  EXPECT_EQ(Records("u").size(), 3u);
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"data/u.bbk", "data/u.blb", "data/u.dat",
                                                   "data/u.dbk", "data/u.ibk", "data/u.idx"}));
}

TEST_F(CursorAlter, AFailedRebuildLeavesTheOldTable) {
  MakeMixed("t", 5);
  const auto before = Files();
  // The private directory cannot take the temporary table.
  const std::string notADirectory = FPrivate.File("file");
  WriteFileBytes(notADirectory, "");
  FSession.SetPrivateDirectory(notADirectory);
  const auto rebuild = [](TTableDescription& d) { d.Fields[1].Length = 40; };
  EXPECT_NE(ErrorCodeOf([&] { Alter("t", rebuild); }), 0);
  FSession.SetPrivateDirectory(FPrivate.Path());
  fs::remove(notADirectory);
  EXPECT_EQ(Files(), before);

  // A rename of the swap that fails puts the old files back.
  for (int nth = 1; nth <= 9; ++nth) {
    SCOPED_TRACE(nth);
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Rename, nth, EIO, -1, 1});
    {
      TOSCallsScope scope(faults);
      EXPECT_NE(ErrorCodeOf([&] { Alter("t", rebuild); }), 0);
    }
    EXPECT_FALSE(Exists("t.swp"));
    EXPECT_EQ(FieldsOf("t")[1].Length, 20);
    EXPECT_EQ(Records("t").size(), 5u);
  }
  EXPECT_EQ(Files(), before);

  // A look for a file that fails is not taken for the file's absence: the
  // rebuild fails, or is done all the same, and never leaves the table
  // without one of its files.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const std::string name = "s" + std::to_string(nth);
    MakeMixed(name, 5);
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Stat, nth, EIO, -1, 1});
    {
      TOSCallsScope scope(faults);
      ErrorCodeOf([&] { Alter(name, rebuild); });
    }
    // A marker the failure left is settled by the next open.
    const int length = FieldsOf(name)[1].Length;
    EXPECT_TRUE(length == 20 || length == 40) << length;
    EXPECT_EQ(Records(name).size(), 5u);
    EXPECT_FALSE(Exists(name + ".swp"));
    if (faults.Count(TOSCall::Stat) < nth) break;
  }
}

// A rebuild carries every record and every memo or nothing: a table whose
// header counts a record that no slot holds, or whose memo chain lost its
// text while the record still says it holds one, is refused, and the old
// files stay as they were, with nothing left in the private directory.
TEST_F(CursorAlter, ARebuildThatWouldLoseARecordOrAMemoLeavesTheOldTable) {
  const struct {
    const char* Name;
    const char* File;
    size_t Offset;  // of an int32 set to Value
    int32_t Value;
    uint16_t Error;
  } cases[] = {
      {"a record counted but in no slot", ".dat", 41, 6, CAIRN_FILECORRUPT},
      {"a memo emptied under its record", ".blb", 512 + 14, 0, CAIRN_MEMOCORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = c.File == std::string(".dat") ? "r" : "m";
    MakeMixed(name, 5);
    std::string bytes = ReadFileBytes(FDir.File(name + c.File));
    StoreLE(reinterpret_cast<uint8_t*>(bytes.data() + c.Offset), c.Value);
    WriteFileBytes(FDir.File(name + c.File), bytes);
    const auto before = Files();
    for (const auto& change : std::vector<std::function<void(TTableDescription&)>>{
             [](TTableDescription& d) { d.Fields[1].Length = 40; },
             [](TTableDescription& d) {
               d.Encrypted = true;
               d.Password = "new one";
             }}) {
      EXPECT_EQ(ErrorCodeOf([&] { Alter(name, change); }), c.Error);
      EXPECT_EQ(Files(), before);
    }
  }
}

TEST_F(CursorAlter, Preconditions) {
  MakeMixed("t", 1);
  TTableDescription d = DescriptionOf("t");
  TDataCursor& c = Cursor("t");
  c.FExclusive = false;
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(c, d); }), CAIRN_NEEDEXCLACCESS);
  c.FExclusive = true;
  c.OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(c, d); }), CAIRN_TABLEOPEN);
  c.CloseCursor();
  // Checked before anything is touched.
  d.Fields[0].FieldName = "RecordID";
  const auto before = Files();
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(c, d); }), CAIRN_INVALIDFIELDNAME);
  EXPECT_EQ(Files(), before);
  // Another user of the table keeps it from being altered.
  const TTableDescription same = DescriptionOf("t");
  TDataCursor& other = OpenCursor("t");
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(c, same); }), CAIRN_OSEACCES);
  other.Free();
  // An active transaction is committed first.
  TDataDirectory& dir = Dir();
  dir.StartTransaction({});
  AlterTable(c, same);
  EXPECT_FALSE(dir.InTransaction());
  c.Free();
}

}  // namespace
}  // namespace cairn::test
