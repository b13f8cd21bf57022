// Export of a cursor's records as delimited text and import into a table.
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "platform/file_system.h"
#include "platform/value_text.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

class CursorImportExport : public TCursorTest {
 protected:
  // Name VARCHAR(30), Qty INTEGER, Day DATE, Price FLOAT.
  static TTableDescription Sales() {
    return Describe(
        {{"Name", dtString, 30}, {"Qty", dtInteger}, {"Day", dtDate}, {"Price", dtFloat}});
  }

  // Every record in the current order as texts ("NULL" for blank),
  // written with the canonical pictures; blobs as their bytes.
  static std::vector<std::vector<std::string>> Rows(TDataCursor& c) {
    TTextFormat canonical;
    canonical.TimeFormat = "hh:mm:ss.zzz";
    std::vector<std::vector<std::string>> rows;
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
      std::vector<std::string>& row = rows.emplace_back();
      for (const TFieldDefinition& f : c.FieldDefinitions()) {
        TBytes value(f.DataSize);
        std::string text = "NULL";
        if (f.DataType != dtBlob && GetFieldValue(f, r.data(), value.data())) {
          EXPECT_TRUE(FieldValueToText(f, value.data(), canonical, text));
        }
        row.push_back(text);
      }
    }
    return rows;
  }

  static void Append(TDataCursor& c, const std::vector<std::string>& texts,
                     const TTextFormat& format = {}) {
    TDataTable& t = c.DataTable();
    TBytes r = NewRecord(t);
    for (size_t i = 0; i < texts.size(); ++i) {
      const TFieldDefinition& f = c.FieldDefinitions()[i];
      if (texts[i] == "NULL" || f.DataType == dtBlob) continue;
      TBytes value(f.DataSize);
      ASSERT_TRUE(TextToFieldValue(f, texts[i], format, value.data())) << texts[i];
      PutFieldValue(f, r.data(), value.data());
    }
    Insert(t, r);
    c.Refresh();
  }

  std::vector<TFieldDefinition> Fields(TDataCursor& c) { return c.FieldDefinitions(); }
};

TEST_F(CursorImportExport, ExportWritesTheExactTextAndImportRestoresTheRows) {
  Make("sales", Sales());
  Make("copy", Sales());
  TDataCursor& c = OpenCursor("sales");
  Append(c, {"He said \"hi\", ok", "12", "2024-01-02", "1.5"});
  Append(c, {"x", "NULL", "2024-02-29", "NULL"});
  const std::string file = FDir.File("sales.csv");
  EXPECT_EQ(c.ExportTable(file, {}, true, Fields(c)), 2);
  EXPECT_EQ(ReadFileBytes(file),
            "Name,Qty,Day,Price\r\n"
            "\"He said \"\"hi\"\", ok\",12,2024-01-02,1.5\r\n"
            "\"x\",,2024-02-29,\r\n");
  TDataCursor& copy = OpenCursor("copy");
  EXPECT_EQ(copy.ImportTable(file, {}, {}, true), 2);
  EXPECT_EQ(Rows(copy), Rows(c));
  EXPECT_EQ(Rows(copy)[1], (std::vector<std::string>{"x", "NULL", "2024-02-29", "NULL"}));
  EXPECT_TRUE(TableIsSound(copy.DataTable()));
}

TEST_F(CursorImportExport, ImportAddsEachLineAndStopsAtTheFirstFaultKeepingEarlierRows) {
  Make("sales", Sales());
  TDataCursor& c = OpenCursor("sales");
  const std::vector<TFieldDefinition> three(c.FieldDefinitions().begin(),
                                            c.FieldDefinitions().begin() + 3);
  const std::string file = FDir.File("in.csv");
  WriteFileBytes(file, "\"p\",,2024-01-02\r\n\r\n\"q\",7,2024-01-03");
  EXPECT_EQ(c.ImportTable(file, {}, three, false), 2);
  EXPECT_EQ(Rows(c), (std::vector<std::vector<std::string>>{{"p", "NULL", "2024-01-02", "NULL"},
                                                            {"q", "7", "2024-01-03", "NULL"}}));

  WriteFileBytes(file, "\"p\",,2024-01-02,5\r\n");
  ECairnEngineError e = ErrorRaisedBy([&] { c.ImportTable(file, {}, three, false); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_IMPORTERROR);
  EXPECT_EQ(e.Items().Message, "Invalid number of fields in import data at line 1, column 17");

  WriteFileBytes(file, "\"r\",1,2024-01-04\r\n\"s\",x,2024-01-05\r\n\"t\",2,2024-01-06\r\n");
  e = ErrorRaisedBy([&] { c.ImportTable(file, {}, three, false); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_IMPORTERROR);
  EXPECT_EQ(e.Items().Message,
            "Invalid value for the field Qty found in import data at line 2, column 5");
  EXPECT_EQ(e.Items().FieldName, "Qty");
  EXPECT_EQ(c.RecordCount(), 3);
  EXPECT_EQ(Rows(c).back()[0], "r");
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

TEST_F(CursorImportExport, ImportRefusesWhatItsFieldsCannotHold) {
  Make("book", Describe({{"Name", dtString, 30}, {"Pin", dtSmallInt}, {"Note", dtString, 10}}));
  TDataCursor& c = OpenCursor("book");
  const std::string file = FDir.File("in.csv");
  const std::string password(40, 'k');
  struct TCase {
    std::string Text;
    uint16_t Code;
    std::string Message;
  } cases[] = {
      {"Name,Pin\r\n\"site\",1\r\n\"" + password + "\",2\r\n", CAIRN_IMPORTERROR,
       "Invalid value for the field Name found in import data at line 3, column 1"},
      {"Name,Pin\r\n\"a\",32768\r\n", CAIRN_IMPORTERROR,
       "Invalid value for the field Pin found in import data at line 2, column 5"},
      {"Name,Pin,name\r\n", CAIRN_IMPORTERROR,
       "Duplicate field name name in import data at line 1, column 10"},
      {"Name,Pin,Note,Other\r\n", CAIRN_OUTOFRANGE, ""},
      {",\r\n1,2\r\n", CAIRN_IMPORTERROR, "No fields specified in import data"},
      {"Name\r\n\"a\"\r\n" + std::string(70000, 'z') + "\r\n", CAIRN_IMPORTERROR,
       "Line longer than 65535 bytes in import data at line 3, column 1"},
  };
  for (const TCase& k : cases) {
    WriteFileBytes(file, k.Text);
    const ECairnEngineError e = ErrorRaisedBy([&] { c.ImportTable(file, {}, {}, true); });
    EXPECT_EQ(e.ErrorCode(), k.Code) << k.Message;
    if (k.Code == CAIRN_IMPORTERROR) {
      EXPECT_EQ(e.Items().Message, k.Message);
    }
    // A secret in the data never reaches the message.
    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);
  }
  EXPECT_EQ(ErrorCodeOf([&] { c.ImportTable(file, {}, {}, false); }), CAIRN_IMPORTERROR);
}

TEST_F(CursorImportExport, ImportedRecordsPassTheChecksOfEveryAppend) {
  TTableDescription d = Describe({{"Name", dtString, 10}, {"Qty", dtInteger}});
  d.Fields[1].Required = true;
  d.Fields[1].Maximum = "10";
  AddSecondary(d, "ixName", {1}, true);
  Make("checked", d);
  TDataCursor& c = OpenCursor("checked");
  const std::string file = FDir.File("in.csv");
  const std::pair<std::string, uint16_t> cases[] = {
      {"Name,Qty\r\n\"a\",1\r\n\"b\",\r\n", CAIRN_REQDERR},
      {"Name,Qty\r\n\"c\",11\r\n", CAIRN_MAXVALERR},
      {"Name,Qty\r\n\"d\",2\r\n\"a\",3\r\n", CAIRN_KEYVIOL}};
  for (const auto& [text, code] : cases) {
    WriteFileBytes(file, text);
    EXPECT_EQ(ErrorCodeOf([&] { c.ImportTable(file, {}, {}, true); }), code) << text;
  }
  EXPECT_EQ(c.RecordCount(), 2);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

TEST_F(CursorImportExport, EveryExportImportsBackToTheSameRows) {
  const TTableDescription all = Describe({{"S", dtString, 12},
                                          {"F", dtString, 4, stFixedChar},
                                          {"D", dtDate},
                                          {"T", dtTime},
                                          {"TS", dtTimestamp},
                                          {"B", dtBoolean},
                                          {"I16", dtSmallInt},
                                          {"I32", dtInteger},
                                          {"W", dtWord},
                                          {"I64", dtLargeInt},
                                          {"FL", dtFloat},
                                          {"BCD", dtBCD, 0, 0, 2},
                                          {"BY", dtBytes, 3},
                                          {"VB", dtVarBytes, 2},
                                          {"M", dtBlob, 0, stMemo}});
  Make("all", all);
  TDataCursor& c = OpenCursor("all");
  Append(c, {"a;b", "  x ", "0001-01-01", "00:00:00.000", "2024-02-29 23:59:59.999", "True",
             "-32768", "-2147483648", "65535", "-9223372036854775808", "-0.1", "-12.34", "00FF10",
             "0102", "NULL"});
  Append(c, {"'q' \"r\"", "NULL", "9999-12-31", "13:05:07.250", "1899-12-30 12:00:00.000", "False",
             "32767", "2147483647", "0", "9223372036854775807", "1e+300", "0.00", "000000", "NULL",
             "NULL"});
  Append(c, {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
             "NULL", "NULL", "NULL", "NULL"});
  TTextFormat formats[3];
  formats[1].Delimiter = ';';
  formats[1].DecimalSeparator = ',';
  formats[1].DateFormat = "dd.mm.yyyy";
  formats[1].TimeFormat = "hh:mm:ss.zzz";
  formats[2].Delimiter = '\t';
  formats[2].DateFormat = "m/d/yyyy";
  formats[2].TimeFormat = "h.n.s.zzz ampm";
  const std::string file = FDir.File("all.txt");
  for (size_t i = 0; i < 3; ++i) {
    const std::string copy = "copy" + std::to_string(i);
    Make(copy, all);
    ASSERT_EQ(c.ExportTable(file, formats[i], i != 1, Fields(c)), 3);
    TDataCursor& target = OpenCursor(copy);
    EXPECT_EQ(target.ImportTable(file, formats[i], Fields(c), i != 1), 3) << i;
    EXPECT_EQ(Rows(target), Rows(c)) << i;
  }
  EXPECT_NE(ReadFileBytes(file).find("\t12.0.0.000 AM\t"), std::string::npos);
}

TEST_F(CursorImportExport, AFailedExportLeavesTheTargetAsItWas) {
  Make("sales", Sales());
  TDataCursor& c = OpenCursor("sales");
  Append(c, {"fine", "1", "2024-01-02", "1"});
  const std::string file = FDir.File("out.csv");
  WriteFileBytes(file, "before");
  // A line end in a string could not be read back.
  TBytes r = NewRecord(c.DataTable());
  PutText(c.DataTable(), r, "Name", "two\r\nlines");
  Insert(c.DataTable(), r);
  c.Refresh();
  ECairnEngineError e = ErrorRaisedBy([&] { c.ExportTable(file, {}, false, Fields(c)); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_EXPORTERROR);
  EXPECT_EQ(e.Items().FieldName, "Name");
  EXPECT_EQ(e.Items().Message,
            "Error exporting data value of the field 'Name' in record 2: a line end cannot be "
            "exported");
  EXPECT_EQ(ReadFileBytes(file), "before");
  std::vector<std::string> names;
  FindFiles(FDir.Path() + "/*", names);
  EXPECT_EQ(names, (std::vector<std::string>{"cairn.lck", "out.csv", "sales.dat", "sales.idx"}));

  TTextFormat same;
  same.Delimiter = same.DecimalSeparator = ';';
  EXPECT_EQ(ErrorCodeOf([&] { c.ExportTable(file, same, false, Fields(c)); }), CAIRN_EXPORTERROR);
  EXPECT_EQ(ErrorCodeOf([&] { c.ExportTable(file, {}, false, {}); }), CAIRN_EXPORTERROR);
  // The engine's own files are never export targets, however they are named.
  for (const std::string& target : {FDir.File("other.DAT"), FDir.File("x.ibk"),
                                    FDir.File("cairn.lck"), FDir.Path() + "/./sales.idx"}) {
    e = ErrorRaisedBy([&] { c.ExportTable(target, {}, false, Fields(c)); });
    EXPECT_EQ(e.ErrorCode(), CAIRN_EXPORTERROR) << target;
  }
  const std::string link = FDir.File("innocent.csv");
  ASSERT_EQ(symlink(FDir.File("sales.idx").c_str(), link.c_str()), 0);
  EXPECT_EQ(ErrorCodeOf([&] { c.ExportTable(link, {}, false, Fields(c)); }), CAIRN_EXPORTERROR);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

TEST_F(CursorImportExport, TimesRoundTripWithTheDefaultFormats) {
  Make("times", Describe({{"T", dtTime}, {"TS", dtTimestamp}}));
  Make("back", Describe({{"T", dtTime}, {"TS", dtTimestamp}}));
  TDataCursor& c = OpenCursor("times");
  for (const char* t : {"00:00:00.000", "12:00:00.000", "13:05:07.250", "23:59:59.999"})
    Append(c, {t, std::string("2024-07-01 ") + t});
  const std::string file = FDir.File("times.csv");
  c.ExportTable(file, {}, false, Fields(c));
  TDataCursor& back = OpenCursor("back");
  EXPECT_EQ(back.ImportTable(file, {}, Fields(c), false), 4);
  EXPECT_EQ(Rows(back), Rows(c));
  EXPECT_EQ(Rows(back)[2][1], "2024-07-01 13:05:07.250");
}

TEST_F(CursorImportExport, ImportReadsTheDateAndTimeFormatsGiven) {
  Make("days", Describe({{"D", dtDate}, {"T", dtTime}}));
  TDataCursor& c = OpenCursor("days");
  const std::string file = FDir.File("days.csv");
  WriteFileBytes(file, "03.05.2024,12:30 am\r\n12.31.1999,12:30 PM\r\n");
  TTextFormat format;
  format.DateFormat = "mm.dd.yyyy";
  EXPECT_EQ(c.ImportTable(file, format, Fields(c), false), 2);
  EXPECT_EQ(Rows(c), (std::vector<std::vector<std::string>>{{"2024-03-05", "00:30:00.000"},
                                                            {"1999-12-31", "12:30:00.000"}}));
}

}  // namespace
}  // namespace cairn::test
