#include "engine/expr/expression_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_parser.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;

// Every token of the text as "kind:text@line:column", text by TokenAsString.
std::string Tokens(const std::string& text, int32_t line = 1, int32_t column = 1) {
  TExpressionScanner scanner;
  scanner.SetExpression(text, line, column);
  std::string out;
  while (scanner.NextToken() != tkEndOfText) {
    if (!out.empty()) out += " ";
    out += std::to_string(scanner.TokenKind()) + ":" + scanner.TokenAsString() + "@" +
           std::to_string(scanner.Token().Start.Line) + ":" +
           std::to_string(scanner.Token().Start.Column);
  }
  return out + (out.empty() ? "" : " ") + "end@" + std::to_string(scanner.Token().Start.Line) +
         ":" + std::to_string(scanner.Token().Start.Column);
}

TEST(ExpressionScanner, ClassifiesEveryKindOfTheTokenTable) {
  struct TCase {
    const char* Text;
    const char* Tokens;
  } cases[] = {
      {"abc _x9!$@ \xC3\xA9t1", "1:abc@1:1 1:_x9!$@@1:5 1:\xC3\xA9t1@1:12 end@1:15"},
      {"[a b] [it''s] [say \"\"hi\"\"]", "2:a b@1:1 2:it's@1:7 2:say \"hi\"@1:15 end@1:27"},
      {"'it''s' '' 'a\"\"b'", "3:it's@1:1 3:@1:9 3:a\"\"b@1:12 end@1:18"},
      {"\"a\"\"b\" \"it''s\"", "4:a\"b@1:1 4:it's@1:8 end@1:15"},
      {"#13 # #1a", "5:#13@1:1 5:#@1:5 5:#1@1:7 1:a@1:9 end@1:10"},
      {"12 1.5 .5 1e5 1E+5 1e-2 1.2.3 1e+ 1.",
       "6:12@1:1 7:1.5@1:4 7:.5@1:8 7:1e5@1:11 "
       "7:1E+5@1:15 7:1e-2@1:20 7:1.2.3@1:25 "
       "7:1e+@1:31 7:1.@1:35 end@1:37"},
      {"1+2-3", "6:1@1:1 43:+@1:2 6:2@1:3 45:-@1:4 6:3@1:5 end@1:6"},
      {"()*+,-./;=?@\\",
       "40:(@1:1 41:)@1:2 42:*@1:3 43:+@1:4 44:,@1:5 45:-@1:6 46:.@1:7 "
       "47:/@1:8 59:;@1:9 61:=@1:10 63:?@1:11 64:@@1:12 92:\\@1:13 end@1:14"},
      {"<=>||", "60:<@1:1 61:=@1:2 62:>@1:3 124:|@1:4 124:|@1:5 end@1:6"},
      {"t.a", "1:t@1:1 46:.@1:2 1:a@1:3 end@1:4"},
      {"", "end@1:1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Tokens(c.Text), c.Tokens) << c.Text;
}

TEST(ExpressionScanner, SkipsCommentsAndCountsEachLineEndOnce) {
  // CR LF, LF and CR are one line end each, also inside a comment.
  EXPECT_EQ(Tokens("a -- note\r\nb /* x\ny\r */ c\rd"), "1:a@1:1 1:b@2:1 1:c@4:5 1:d@5:1 end@5:2");
  EXPECT_EQ(Tokens("a --"), "1:a@1:1 end@1:5");
  EXPECT_EQ(Tokens("a/**/b/* */"), "1:a@1:1 1:b@1:6 end@1:12");
  EXPECT_EQ(Tokens("\n\r\n\r"), "end@4:1");
  EXPECT_EQ(Tokens(std::string("a\0b", 3)), "1:a@1:1 end@1:2");
}

TEST(ExpressionScanner, CountsLinesAndColumnsFromTheOffsets) {
  // The offsets place the text inside a longer script; only the first line
  // starts at the column offset.
  EXPECT_EQ(Tokens("x\n y", 3, 10), "1:x@3:10 1:y@4:2 end@4:3");
  // Columns count characters: the two bytes of an accented letter are one.
  EXPECT_EQ(Tokens("'\xC3\xA9' x"), "3:\xC3\xA9@1:1 1:x@1:5 end@1:6");
}

TEST(ExpressionScanner, LiteralsKeepTheDelimitersAndExpressionTextsJoinLines) {
  TExpressionScanner scanner;
  scanner.SetExpression("[a]  'it''s'\r\n  + \"q\"", 1, 1);
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "[a]");
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "'it''s'");
  scanner.NextToken();
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "\"q\"");
  scanner.NextToken();
  EXPECT_EQ(scanner.TextFrom(0), "[a]  'it''s'   + \"q\"");
  EXPECT_EQ(scanner.RawTextFrom(5), "'it''s'\r\n  + \"q\"");
}

TEST(ExpressionScanner, UnclosedTokensAreMissingTheirDelimiterWhereTheyStop) {
  struct TCase {
    const char* Text;
    const char* Message;
    int32_t Line;
    int32_t Column;
  } cases[] = {
      {"a = 'abc", "Missing ' in SQL statement", 1, 9},
      {"a = 'ab\r\nc'", "Missing ' in SQL statement", 1, 8},
      {"[ab", "Missing ] in SQL statement", 1, 4},
      {"x\n[a\nb]", "Missing ] in SQL statement", 2, 3},
      {"\"ab", "Missing \" in SQL statement", 1, 4},
      {"a /* never\nclosed", "Missing / in SQL statement", 2, 7},
  };
  for (const TCase& c : cases) {
    auto raised = Raised([&] {
      TExpressionScanner scanner;
      scanner.SetExpression(c.Text, 1, 1);
      while (scanner.NextToken() != tkEndOfText) {
      }
    });
    EXPECT_EQ(raised.Code, CAIRN_SQLPARSE) << c.Text;
    EXPECT_EQ(raised.Message, c.Message) << c.Text;
    EXPECT_EQ(raised.Line, c.Line) << c.Text;
    EXPECT_EQ(raised.Column, c.Column) << c.Text;
  }
}

TEST(ExpressionScanner, FiltersReportTheirOwnCodeTableAndContext) {
  auto raised = Raised([] { ParseFilterExpression("Name = 'abc", "itzarn"); });
  EXPECT_EQ(raised.Code, CAIRN_INVALIDFILTER);
  EXPECT_EQ(raised.What,
            "Cairn Engine Error # 10051 Filter error for the table 'itzarn' - Missing ' in "
            "filter expression at line 1, column 12");
  raised = Raised([] { ParseFilterExpression("Name = 'a'\n  'b'", "itzarn"); });
  EXPECT_EQ(raised.Message,
            "Expected end of expression but instead found 'b' in filter expression");
  EXPECT_EQ(raised.Line, 2);
  EXPECT_EQ(raised.Column, 3);
}

}  // namespace
}  // namespace cairn
