// cairn info and cairn dump, run as the user runs them, on tables made
// through the open table's create and insert paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/field_value.h"
#include "tests/engine/table/table_fixture.h"
#include "tests/tools/tool_runner.h"

namespace cairn::test {
namespace {

constexpr char kPassword[] = "open s3same";

class CairnTableCommands : public TTableTest {
 protected:
  // Every kind of value the dump writes: the primary index on PassID and a
  // case-insensitive index on Name.
  static TTableDescription Book() {
    TTableDescription d = Describe({{"PassID", dtInteger},
                                    {"Name", dtString, 50},
                                    {"Note", dtBlob, 0, stMemo},
                                    {"Born", dtDate},
                                    {"Alarm", dtTime},
                                    {"Seen", dtTimestamp},
                                    {"Active", dtBoolean},
                                    {"Small", dtSmallInt},
                                    {"Count", dtWord},
                                    {"Big", dtLargeInt},
                                    {"Ratio", dtFloat},
                                    {"Amount", dtBCD, 0, stNone, 2},
                                    {"Raw", dtBytes, 4},
                                    {"Picture", dtBlob, 0, stGraphic}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixName", {2}, false);
    d.Indexes[1].KeyCaseInsensitive = true;
    return d;
  }

  template <class T>
  static void PutLE(TDataTable& t, TBytes& r, const std::string& name, T value) {
    uint8_t bytes[8] = {};
    StoreLE<T>(bytes, value);
    PutFieldValue(FieldOf(t, name), r.data(), bytes);
  }

  // The values of the other fields of rows 10 and 30; row 20 leaves them
  // blank.
  static void PutValues(TDataTable& t, TBytes& r, bool first) {
    uint8_t bcd[kBcdSize];
    ASSERT_TRUE(CurrencyToBcd(first ? -12345000 : 0, 2, bcd));
    PutFieldValue(FieldOf(t, "Amount"), r.data(), bcd);
    const uint8_t raw[2][4] = {{0x00, 0xff, 0x10, 0x7f}, {}};
    PutFieldValue(FieldOf(t, "Raw"), r.data(), raw[first ? 0 : 1]);
    if (first) {
      PutLE<int32_t>(t, r, "Born", EncodeDate(1999, 12, 31));
      PutLE<int32_t>(t, r, "Alarm", EncodeTime(7, 30, 15, 250));
      PutLE<double>(t, r, "Seen",
                    EncodeTimestamp(EncodeDate(2024, 2, 29), EncodeTime(23, 59, 59, 0)));
      PutLE<uint16_t>(t, r, "Active", 1);
      PutLE<int16_t>(t, r, "Small", -32768);
      PutLE<uint16_t>(t, r, "Count", 65535);
      PutLE<int64_t>(t, r, "Big", INT64_MIN);
      PutLE<double>(t, r, "Ratio", 0.1);
    } else {
      PutLE<int32_t>(t, r, "Born", EncodeDate(1, 1, 1));
      PutLE<int32_t>(t, r, "Alarm", 0);
      PutLE<double>(t, r, "Seen", EncodeTimestamp(EncodeDate(1970, 1, 1), 1));
      PutLE<uint16_t>(t, r, "Active", 0);
      PutLE<int16_t>(t, r, "Small", 0);
      PutLE<uint16_t>(t, r, "Count", 0);
      PutLE<int64_t>(t, r, "Big", INT64_MAX);
      PutLE<double>(t, r, "Ratio", -2.5e-300);
    }
  }

  // Rows 30, 10, 20 in that order, so that insertion, primary and name
  // order all differ.
  void MakeBook(const std::string& name, bool encrypted) {
    TTableDescription d = Book();
    d.Encrypted = encrypted;
    d.Password = kPassword;
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, name, d);

    TBytes r = NewRecord(t);
    PutInt(t, r, "PassID", 30);
    PutText(t, r, "Name", "Ängström ü");
    PutValues(t, r, false);
    TBlobBuffer plain = BlobValue(t, "Note", "plain");
    Insert(t, r, {&plain});

    r = NewRecord(t);
    PutInt(t, r, "PassID", 10);
    PutText(t, r, "Name", "Smith, \"Jo\"");
    PutValues(t, r, true);
    TBlobBuffer note = BlobValue(t, "Note", "line one\r\nline two, \"quoted\"");
    TBlobBuffer picture = BlobValue(t, "Picture", std::string("\x89PNG\0", 5));
    Insert(t, r, {&note, &picture});

    r = NewRecord(t);
    PutInt(t, r, "PassID", 20);
    Insert(t, r);

    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }

  TToolResult Cairn(std::vector<std::string> arguments, const std::string& input = {}) {
    if (arguments.size() > 1) arguments.insert(arguments.begin() + 1, FDir.Path());
    return RunTool(arguments, input);
  }

  static constexpr char kHeader[] =
      "PassID,Name,Note,Born,Alarm,Seen,Active,Small,Count,Big,Ratio,Amount,Raw,Picture\r\n";
  static constexpr char kRow10[] =
      "10,\"Smith, \"\"Jo\"\"\",\"line one\r\nline two, \"\"quoted\"\"\",1999-12-31,07:30:15.250,"
      "2024-02-29T23:59:59,True,-32768,65535,-9223372036854775808,0.1,-1234.50,00ff107f,"
      "89504e4700\r\n";
  static constexpr char kRow20[] = "20,,,,,,,,,,,,,\r\n";
  static constexpr char kRow30[] =
      "30,Ängström ü,plain,0001-01-01,00:00:00,1970-01-01T00:00:00.001,False,0,0,"
      "9223372036854775807,-2.5e-300,0.00,00000000,\r\n";
};

TEST_F(CairnTableCommands, DumpGivesBackTheRecordsWrittenInIndexOrder) {
  MakeBook("book", false);
  const TToolResult primary = Cairn({"dump", "book"});
  EXPECT_EQ(primary.Status, 0) << primary.Err;
  EXPECT_EQ(primary.Err, "");
  EXPECT_EQ(primary.Out, std::string(kHeader) + kRow10 + kRow20 + kRow30);

  // A blank name sorts first; the index ignores case.
  const TToolResult byName = Cairn({"dump", "book", "--index", "ixname"});
  EXPECT_EQ(byName.Status, 0) << byName.Err;
  EXPECT_EQ(byName.Out, std::string(kHeader) + kRow20 + kRow10 + kRow30);
}

TEST_F(CairnTableCommands, EncryptedTableDumpsWithThePasswordFromStandardInput) {
  MakeBook("book", true);
  const std::string expected = std::string(kHeader) + kRow10 + kRow20 + kRow30;
  for (const std::string& line :
       {std::string(kPassword) + "\n", std::string(kPassword) + "\r\n", std::string(kPassword)}) {
    const TToolResult r = Cairn({"dump", "book", "--password-stdin"}, line);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
    EXPECT_EQ(r.Err, "");
  }
}

// A wrong password, an empty line, or no password source at all (no
// terminal): the engine's 10498, nothing on standard output, and the
// password given is shown nowhere.
TEST_F(CairnTableCommands, WrongOrMissingPasswordFailsWithTheEngineError) {
  MakeBook("book", true);
  const std::string message =
      "Cairn Engine Error # 10498 Insufficient rights to the table 'book', a password is "
      "required\n";
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Input;
  };
  const std::vector<TCase> cases = {
      {{"dump", "book", "--password-stdin"}, "not the password\n"},
      {{"dump", "book", "--password-stdin"}, "\n"},
      {{"dump", "book"}, "not the password\n"},
      {{"info", "book", "--password-stdin"}, "not the password\n"},
  };
  for (const TCase& c : cases) {
    const TToolResult r = Cairn(c.Arguments, c.Input);
    EXPECT_EQ(r.Status, 1) << c.Arguments[0] << " " << c.Input;
    EXPECT_EQ(r.Err, message);
    EXPECT_EQ(r.Out, "");
  }
  // Only the first line counts: the tool does not read on for another try.
  const TToolResult second =
      Cairn({"dump", "book", "--password-stdin"}, std::string("wrong\n") + kPassword + "\n");
  EXPECT_EQ(second.Status, 1);
  EXPECT_EQ(second.Err, message);
}

TEST_F(CairnTableCommands, InfoPrintsTheHeaderFactsFieldsAndIndexes) {
  MakeBook("book", true);
  const TToolResult r = Cairn({"info", "book", "--password-stdin"}, std::string(kPassword) + "\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out,
            "Table: book\n"
            "Version: 4.00\n"
            "Records: 3\n"
            "Encrypted: yes\n"
            "Last record identifier: 3\n"
            "Last auto-increment value: 0\n"
            "Record size: 192\n"
            "Index page size: 4096\n"
            "Blob block size: 512\n"
            "Locale: 0\n"
            "User version: 0.0\n"
            "Description: \n"
            "\n"
            "Fields:\n"
            "  1 PassID INTEGER\n"
            "  2 Name VARCHAR(50)\n"
            "  3 Note MEMO\n"
            "  4 Born DATE\n"
            "  5 Alarm TIME\n"
            "  6 Seen TIMESTAMP\n"
            "  7 Active BOOLEAN\n"
            "  8 Small SMALLINT\n"
            "  9 Count WORD\n"
            "  10 Big LARGEINT\n"
            "  11 Ratio FLOAT\n"
            "  12 Amount DECIMAL(0,2)\n"
            "  13 Raw BYTES(4)\n"
            "  14 Picture GRAPHIC\n"
            "\n"
            "Indexes:\n"
            "  Primary (PassID), unique, compression none\n"
            "  ixName (Name), case-insensitive, compression none\n");
  EXPECT_EQ(r.Out.find(kPassword), std::string::npos);
}

TEST_F(CairnTableCommands, FailuresGiveTheEngineMessageAndUsageMistakesTheUsage) {
  MakeBook("book", false);
  const TToolResult missing = Cairn({"dump", "nothere"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err.rfind("Cairn Engine Error # ", 0), 0u) << missing.Err;
  EXPECT_NE(missing.Err.find("nothere"), std::string::npos) << missing.Err;

  const TToolResult index = Cairn({"dump", "book", "--index", "ixNone"});
  EXPECT_EQ(index.Status, 1);
  EXPECT_EQ(index.Err.rfind("Cairn Engine Error # 10022 ", 0), 0u) << index.Err;

  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"dump"},
                                             {"dump", "book", "extra"},
                                             {"dump", "book", "--index"},
                                             {"info", "book", "--index", "ixName"},
                                             {"dump", "book", "--password", kPassword}}) {
    const TToolResult r = Cairn(arguments);
    EXPECT_EQ(r.Status, 2) << arguments.back();
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("usage: cairn " + arguments[0] + " DIR TABLE", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find(kPassword), std::string::npos);
  }

  const TToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.Status, 0);
  const size_t dump = help.Out.find("  dump DIR TABLE [--index NAME] [--password-stdin]\n");
  const size_t info = help.Out.find("  info DIR TABLE [--password-stdin]\n");
  const size_t parse = help.Out.find("  parse ");
  EXPECT_NE(dump, std::string::npos) << help.Out;
  EXPECT_LT(dump, info);
  EXPECT_LT(info, parse);
}

}  // namespace
}  // namespace cairn::test

namespace cairn::test {
namespace {

std::string TableFiles(const TTempDir& dir, const std::string& name) {
  return ReadFileBytes(dir.File(name + ".dat")) + ReadFileBytes(dir.File(name + ".idx")) +
         ReadFileBytes(dir.File(name + ".blb"));
}

// A sound table passes and keeps every byte; a damaged one prints its
// problem and exits 1, its files unchanged too.
TEST_F(CairnTableCommands, CheckReportsProblemsAndChangesNothing) {
  MakeBook("book", true);
  const std::string before = TableFiles(FDir, "book");
  const TToolResult sound = Cairn({"check", "book", "--password-stdin"}, kPassword);
  EXPECT_EQ(sound.Status, 0) << sound.Err;
  EXPECT_EQ(sound.Out, "The table 'book' has no problems\n");
  EXPECT_TRUE(TableFiles(FDir, "book") == before);

  std::string data = ReadFileBytes(FDir.File("book.dat"));
  StoreLE<int32_t>(reinterpret_cast<uint8_t*>(data.data()) + kDhRecordCount, 7);
  WriteFileBytes(FDir.File("book.dat"), data);
  const std::string damaged = TableFiles(FDir, "book");
  const TToolResult bad = Cairn({"check", "book", "--password-stdin"}, kPassword);
  EXPECT_EQ(bad.Status, 1) << bad.Err;
  EXPECT_NE(bad.Out.find("The data header counts 7 records, the file holds 3 live records\n"),
            std::string::npos)
      << bad.Out;
  EXPECT_NE(bad.Out.find("The table 'book' has 1 problem(s)"), std::string::npos) << bad.Out;
  EXPECT_TRUE(TableFiles(FDir, "book") == damaged);
}

}  // namespace
}  // namespace cairn::test
