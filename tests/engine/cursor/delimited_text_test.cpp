// The delimited-text reader and the value texts of import and export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/delimited_text_reader.h"
#include "engine/cursor/field_text.h"
#include "engine/foundation/byte_order.h"
#include "platform/value_text.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"

namespace cairn::test {
namespace {

// Every line's values, each line's texts joined with "|", read from text
// handed over in pieces of `piece` bytes.
std::vector<std::string> ReadAll(const std::string& text, char delimiter = ',',
                                 size_t piece = kImportBlockSize) {
  size_t at = 0;
  TDelimitedTextReader reader(
      [&](char* buffer, size_t size) {
        const size_t n = std::min({size, piece, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      delimiter, "t");
  std::vector<TDelimitedTextReader::TValue> values;
  size_t count;
  std::vector<std::string> lines;
  while (reader.ReadLine(values, count)) {
    std::string line = std::to_string(reader.Line()) + ":";
    for (size_t i = 0; i < count; ++i) line += (i ? "|" : "") + values[i].Text;
    lines.push_back(line);
  }
  return lines;
}

std::string ErrorOf(const std::string& text, size_t piece = kImportBlockSize) {
  const ECairnEngineError e = ErrorRaisedBy([&] { ReadAll(text, ',', piece); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_IMPORTERROR);
  return e.Items().Message;
}

TEST(DelimitedTextReader, ReadsQuotedBareAndBlankValuesLineByLine) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"\"p\",,2024-01-02\r\n\r\n\"q\",7,2024-01-03", {"1:p||2024-01-02", "3:q|7|2024-01-03"}},
      {"  'a''b' , \"c\"\"d\",  e f  \r\n", {"1:a'b|c\"d|e f  "}},
      {"x\"\"y,O'Brien\n,\n", {"1:x\"y|O'Brien", "2:|"}},
      {"\"\"\r\n   \r\n,", {"1:", "3:|"}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadAll(c.Text), c.Lines) << c.Text;
  EXPECT_EQ(ReadAll("a;b,c\r\n", ';'), std::vector<std::string>{"1:a|b,c"});
  EXPECT_EQ(ReadAll("a\tb\t\r\n", '\t'), std::vector<std::string>{"1:a|b|"});
}

TEST(DelimitedTextReader, LinesCutAtABlockEndAreCarriedIntoTheNext) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 1; i <= 3000; ++i) {
    text += "\"name " + std::to_string(i) + "\"," + std::to_string(i * 7) + "\r\n";
    expected.push_back(std::to_string(i) + ":name " + std::to_string(i) + "|" +
                       std::to_string(i * 7));
  }
  EXPECT_EQ(ReadAll(text), expected);
  // A CR at the end of one piece and its LF in the next.
  EXPECT_EQ(ReadAll(text, ',', 7), expected);
  const std::string longest(kImportBlockSize - 2, 'x');
  EXPECT_EQ(ReadAll("a\r\n" + longest + "\r\nb"),
            (std::vector<std::string>{"1:a", "2:" + longest, "3:b"}));
}

TEST(DelimitedTextReader, FaultsNameTheirLineAndColumn) {
  EXPECT_EQ(ErrorOf("ok\r\n\"open,1\r\n"), "Missing \" in import data at line 2, column 8");
  EXPECT_EQ(ErrorOf("\"a\" b,1"),
            "Expected , but instead found b in import data at line 1, column 5");
  EXPECT_EQ(ErrorOf("\"é\"ü"), "Expected , but instead found ü in import data at line 1, column 4");
  EXPECT_EQ(ErrorOf("a\rb"), "Expected LF but instead found b in import data at line 1, column 3");
  EXPECT_EQ(ErrorOf("a\r"), "Missing LF in import data at line 1, column 3");
  EXPECT_EQ(ErrorOf(std::string("a\r\nb\0c", 6)),
            "Invalid expression #0 found in import data at line 2, column 2");
  // A line that cannot fit into one block never makes progress.
  EXPECT_EQ(ErrorOf("a\r\n" + std::string(kImportBlockSize, 'x') + "\r\n", 1000),
            "Line longer than 65535 bytes in import data at line 2, column 1");
  const ECairnEngineError e = ErrorRaisedBy([] { ReadAll("1,2\r\n3,\"x"); });
  EXPECT_EQ(e.Items().Line, 2);
  EXPECT_EQ(e.Items().Column, 5);
  EXPECT_EQ(e.Items().TableName, "t");
}

TEST(FieldText, DatePicturesWriteAndRead) {
  const int32_t day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(FormatDate(day, "yyyy-mm-dd"), "2024-03-05");
  EXPECT_EQ(FormatDate(day, "d/m/yy"), "5/3/24");
  EXPECT_EQ(FormatDate(day, "MM.DD.YYYY"), "03.05.2024");
  int32_t read = 0;
  ASSERT_TRUE(ReadDate("03.05.2024", "mm.dd.yyyy", read));
  EXPECT_EQ(read, day);
  ASSERT_TRUE(ReadDate(" 5 / 3 / 2024 ", "dd/mm/yyyy", read));
  EXPECT_EQ(read, day);
  for (const char* bad :
       {"2024-02-30", "2024-03", "2024-03-05-01", "20x4-03-05", "10000-01-01", ""})
    EXPECT_FALSE(ReadDate(bad, "yyyy-mm-dd", read)) << bad;
  // Two-digit years land in the window around the current year.
  ASSERT_TRUE(ReadDate("05/03/24", "dd/mm/yy", read));
  int y, m, d;
  DecodeDate(read, y, m, d);
  EXPECT_EQ(y % 100, 24);
  EXPECT_GT(y, 1900);
}

TEST(FieldText, TimePicturesWriteAndReadBothClocks) {
  const std::string picture = "hh:mm:ss.zzz ampm";
  struct TCase {
    int32_t Ms;
    const char* Text;
  } cases[] = {{EncodeTime(0, 0, 0, 0), "12:00:00.000 AM"},
               {EncodeTime(12, 0, 0, 0), "12:00:00.000 PM"},
               {EncodeTime(13, 5, 7, 250), "01:05:07.250 PM"},
               {EncodeTime(23, 59, 59, 999), "11:59:59.999 PM"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatTime(c.Ms, picture), c.Text);
    int32_t read = -1;
    ASSERT_TRUE(ReadTime(c.Text, picture, read)) << c.Text;
    EXPECT_EQ(read, c.Ms) << c.Text;
  }
  int32_t read = -1;
  ASSERT_TRUE(ReadTime("12:30 am", picture, read));
  EXPECT_EQ(read, EncodeTime(0, 30, 0, 0));
  ASSERT_TRUE(ReadTime("12:30 PM", picture, read));
  EXPECT_EQ(read, EncodeTime(12, 30, 0, 0));
  ASSERT_TRUE(ReadTime("17:45", picture, read));
  EXPECT_EQ(read, EncodeTime(17, 45, 0, 0));
  EXPECT_EQ(FormatTime(EncodeTime(7, 8, 9, 5), "h.n.s.z"), "7.8.9.5");
  for (const char* bad : {"13:00 PM", "0:10 AM", "24:00", "12:60", "12", "1:2:3:4:5", "12:x"})
    EXPECT_FALSE(ReadTime(bad, picture, read)) << bad;
}

TEST(FieldText, ValuesReadOnlyWhatTheirFieldHolds) {
  const TFieldDefinitions f = LayOutFields({{"S", dtString, 5},
                                            {"I", dtSmallInt},
                                            {"W", dtWord},
                                            {"N", dtInteger},
                                            {"B", dtBytes, 3},
                                            {"D", dtBCD, 0, 0, 2},
                                            {"F", dtFloat},
                                            {"L", dtBoolean}});
  TTextFormat format;
  format.DecimalSeparator = ',';
  format.Delimiter = ';';
  uint8_t value[64];
  struct TCase {
    size_t Field;
    const char* Text;
    bool Fits;
  } cases[] = {{0, "abcde", true},       {0, "abcdef", false}, {1, "-32768", true},
               {1, "32768", false},      {2, "-1", false},     {2, "65535", true},
               {3, "2147483648", false}, {3, "12x", false},    {4, "0aFf", true},
               {4, "00112233", false},   {4, "abc", false},    {5, "1,25", true},
               {5, "1.25", false},       {6, "-0,5", true},    {6, "1e400", false},
               {7, "TRUE", true},        {7, "yes", false}};
  for (const TCase& c : cases)
    EXPECT_EQ(TextToFieldValue(f[c.Field], c.Text, format, value), c.Fits) << c.Text;
  std::string text;
  ASSERT_TRUE(TextToFieldValue(f[4], "0aFf", format, value));
  ASSERT_TRUE(FieldValueToText(f[4], value, format, text));
  EXPECT_EQ(text, "0AFF00");
  ASSERT_TRUE(TextToFieldValue(f[5], "-12,3", format, value));
  ASSERT_TRUE(FieldValueToText(f[5], value, format, text));
  EXPECT_EQ(text, "-12,30");
  ASSERT_TRUE(TextToFieldValue(f[6], "2,5", format, value));
  ASSERT_TRUE(FieldValueToText(f[6], value, format, text));
  EXPECT_EQ(text, "2,5");
}

}  // namespace
}  // namespace cairn::test
