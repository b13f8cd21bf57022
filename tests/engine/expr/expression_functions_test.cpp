// The built-in functions evaluated on one row, and LIKE.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_text.h"
#include "engine/storage/data_file_fields.h"
#include "tests/engine/expr/expression_test_support.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;
using test::TTestTable;

TTestTable OneRow() {
  TTestTable t({{"ID", dtInteger},
                {"Name", dtString, 0, 20},
                {"D", dtDate},
                {"T", dtTime},
                {"TS", dtTimestamp},
                {"L", dtLargeInt},
                {"B", dtBCD, 0, 0, 2},
                {"Notes", dtBlob, stMemo}});
  t.AddRow({"1", "Jörg", "2024-03-10", "13:45:30.250", "2024-12-30 08:05", "90061001", "12.35",
            "The quick brown fox jumps over the lazy dog, the end"});
  return t;
}

struct TCase {
  const char* Expression;
  const char* Value;
};

void ExpectValues(TTestTable& t, const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    EXPECT_EQ(t.Values(c.Expression), std::vector<std::string>{c.Value}) << c.Expression;
  }
}

TEST(ExpressionFunctions, CountTextsInCharacters) {
  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"LENGTH('Jörg')", "4"},
                      {"LENGTH(Name)", "4"},
                      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
                      {"SUBSTRING('abc' FROM 4)", "NULL"},
                      {"SUBSTRING('abcdef' FROM 3)", "cdef"},
                      {"SUBSTRING('abcdef', 2, 3)", "bcd"},
                      {"SUBSTRING(Name FROM 2 FOR 2)", "ör"},
                      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
                      {"LEFT(Name FOR 2)", "Jö"},
                      {"RIGHT(Name FOR 3)", "örg"},
                      {"RIGHT('abc' FOR 5)", "abc"},
                      {"LEFT('abc' FOR -1)", "NULL"},
                      {"POS('B' IN 'abc')", "0"},
                      {"POS('r' IN Name)", "3"},
                      {"POSITION('c' IN 'abc')", "3"},
                      {"POS(NULL IN 'abc')", "0"},
                      {"OCCURS('aa' IN 'aaaa')", "2"},
                      {"OCCURS('x' IN Name)", "0"},
                      {"OCCURS('x' IN NULL)", "0"},
                      {"UPPER('jörg')", "JöRG"},
                      {"LOWER('ÄBC')", "Äbc"},
                      {"REPEAT('ab' FOR 3)", "ababab"},
                      {"REPEAT('ab' FOR 0)", "NULL"},
                      {"CONCAT('a' WITH NULL)", "a"},
                      {"REPLACE('o' WITH '0' IN 'foo boo')", "f00 b00"},
                      {"REPLACE('o' WITH '' IN 'oo')", "NULL"},
                      {"REPLACE('' WITH 'x' IN 'ab')", "ab"},
                      {"REPLACE('ö' WITH 'oe' IN Name)", "Joerg"},
                      {"TRIM(BOTH 'x' FROM 'xxaxbxx')", "axb"},
                      {"TRIM(LEADING 'x' FROM 'xxa')", "a"},
                      {"TRIM(TRAILING 'xy' FROM 'axyyx')", "a"},
                      {"TRIM(BOTH 'ö' FROM 'öaö')", "a"},
                      {"TRIM(BOTH ' ' FROM '   ')", "NULL"},
                      {"LTRIM('  a ')", "a "},
                      {"RTRIM('  a ')", "  a"},
                      {"ALLTRIM('  a ')", "a"},
                      {"'Jörg' LIKE 'J_rg'", "True"},
                      {"Notes LIKE '%LAZY%'", "False"},
                      {"UPPER(Notes) LIKE '%LAZY%'", "True"},
                  });
}

TEST(ExpressionFunctions, ComputeNumbersByTheirKind) {
  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"ATAN2(0, 1)", "1.5707963267948966"},
                      {"ATAN2(1, 0)", "0"},
                      {"ABS(-5)", "5"},
                      {"ABS(-2.5)", "2.5"},
                      {"ABS(-B)", "12.35"},
                      {"ROUND(2.5)", "3"},
                      {"ROUND(-2.5)", "-3"},
                      {"ROUND(1.2345 TO 2)", "1.23"},
                      {"ROUND(1250 TO (-2))", "1300"},
                      {"ROUND(-1250 TO (-2))", "-1300"},
                      {"ROUND(B TO 1)", "12.40"},
                      {"ROUND(B)", "12.00"},
                      {"TRUNCATE(1.789 TO 1)", "1.7"},
                      {"TRUNC(-1299 TO (-2))", "-1200"},
                      {"TRUNCATE(B TO 1)", "12.30"},
                      {"CEILING(2.1)", "3"},
                      {"CEIL(-2.1)", "-2"},
                      {"FLOOR(2.9)", "2"},
                      {"CEILING(B)", "13"},
                      {"FLOOR(-B)", "-13"},
                      {"CEILING(7)", "7"},
                      {"SIGN(-3)", "-1"},
                      {"SIGN(0)", "0"},
                      {"SIGN(2.5)", "1"},
                      {"SIGN(-B)", "-1"},
                      {"MOD(7, 3)", "1"},
                      {"MOD(B, 5)", "2.35"},
                      {"POWER(2, 10)", "1024"},
                      {"SQRT(16)", "4"},
                      {"PI", "3.141592653589793"},
                      {"DEGREES(PI())", "180"},
                      {"RADIANS(180)", "3.141592653589793"},
                      {"EXP(0)", "1"},
                      {"LOG(1)", "0"},
                      {"LOG10(1000)", "3"},
                      {"SIN(0)", "0"},
                      {"COS(0)", "1"},
                      {"TAN(0)", "0"},
                      {"ASIN(1)", "1.5707963267948966"},
                      {"ACOS(1)", "0"},
                      {"ATAN(0)", "0"},
                      {"SIGN(NULL)", "NULL"},
                      {"RAND() < 1 AND RAND() >= 0", "True"},
                      {"MOD(RAND(RANGE 10), 1) = 0 AND RAND(RANGE 10) < 10", "True"},
                      {"B * 2", "24.70"},
                      {"B * B", "152.5225"},
                  });
}

TEST(ExpressionFunctions, TakeDatesAndTimesApart) {
  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"EXTRACT(YEAR FROM D)", "2024"},
                      {"EXTRACT(MONTH FROM D)", "3"},
                      {"EXTRACT(DAY FROM D)", "10"},
                      {"EXTRACT(DAYOFWEEK FROM D)", "1"},  // a Sunday
                      {"EXTRACT(DAYOFWEEK FROM D + 6)", "7"},
                      {"EXTRACT(DAYOFYEAR FROM D)", "70"},
                      {"EXTRACT(WEEK FROM D)", "10"},
                      {"EXTRACT(WEEK FROM TS)", "1"},  // the week of 2 January 2025
                      {"EXTRACT(WEEK FROM CAST('2021-01-03' AS DATE))", "53"},
                      {"EXTRACT(HOUR FROM T)", "13"},
                      {"EXTRACT(MINUTE FROM T)", "45"},
                      {"EXTRACT(SECOND FROM T)", "30"},
                      {"EXTRACT(MSECOND FROM T)", "250"},
                      {"EXTRACT(HOUR FROM TS)", "8"},
                      {"EXTRACT(DAY FROM TS)", "30"},
                      {"YEARSFROMMSECS(L)", "0"},
                      {"DAYSFROMMSECS(L)", "1"},
                      {"HOURSFROMMSECS(L)", "25"},
                      {"MINSFROMMSECS(L)", "1501"},
                      {"SECSFROMMSECS(L)", "90061"},
                      {"MSECSFROMMSECS(L)", "90061001"},
                      {"HOURSFROMMSECS(T)", "13"},
                      {"CURRENT_DATE = CAST(CURRENT_TIMESTAMP AS DATE)", "True"},
                      {"CURRENT_TIME >= '00:00'", "True"},
                      {"LENGTH(CURRENT_GUID)", "38"},
                  });
}

TEST(ExpressionFunctions, ChooseBranchesAndConvertValues) {
  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"IF(ID = 1 THEN 'one' ELSE 'other')", "one"},
                      {"IF(ID = 2 THEN 1 ELSE 2.5)", "2.5"},
                      {"IFNULL(NULL THEN 'n' ELSE 'v')", "n"},
                      {"IFNULL(ID THEN 1 ELSE 2)", "2"},
                      {"NULLIF(ID, 1)", "NULL"},
                      {"NULLIF(ID, 2)", "1"},
                      {"COALESCE(NULL, ID, 5)", "1"},
                      {"COALESCE(NULL, 2.5)", "2.5"},
                      {"COALESCE(D, TS)", "2024-03-10 00:00"},
                      {"CASE ID WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "a"},
                      {"CASE WHEN ID > 5 THEN 'big' END", "NULL"},
                      {"CASE WHEN ID > 5 THEN 1 ELSE 2.5 END", "2.5"},
                      {"CAST('12' AS INTEGER)", "12"},
                      {"CAST(12.7 AS INTEGER)", "12"},
                      {"CAST(-12.7 AS INTEGER)", "-12"},
                      {"CAST(D AS VARCHAR(20))", "2024-03-10"},
                      {"CAST('2024-01-02' AS DATE)", "2024-01-02"},
                      {"CAST(TS AS DATE)", "2024-12-30"},
                      {"CAST(TS AS TIME)", "08:05"},
                      {"CAST(D AS TIMESTAMP)", "2024-03-10 00:00"},
                      {"CAST(1 AS BOOLEAN)", "True"},
                      {"CAST('false' AS BOOLEAN)", "False"},
                      {"CAST(TRUE AS INTEGER)", "1"},
                      {"CAST(2.5 AS DECIMAL(10, 2))", "2.50"},
                      {"CAST(B AS FLOAT)", "12.35"},
                      {"CAST(B AS INTEGER)", "12"},
                      {"CAST(ID AS DECIMAL(10, 1)) / 3", "0.3333"},
                      {"CAST('abc' AS VARCHAR(2))", "ab"},
                      {"CAST(Notes AS VARCHAR(9))", "The quick"},
                  });
  const auto raised = Raised([&] { t.Values("CAST(Name AS INTEGER)"); });
  EXPECT_EQ(
      raised.Message,
      "Cannot convert the value of Name computing CAST(Name AS INTEGER) in filter expression");
}

TEST(ExpressionFunctions, SearchTextsAsTheFullTextIndexKeysThem) {
  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"TEXTSEARCH('quick fox' IN Notes)", "True"},
                      {"TEXTSEARCH('QUICK, Fox' IN Notes)", "True"},
                      {"TEXTSEARCH('quick cat' IN Notes)", "False"},
                      {"TEXTSEARCH('qui*' IN Notes)", "True"},
                      {"TEXTSEARCH('the' IN Notes)", "False"},  // only a stop word
                      {"TEXTSEARCH('the fox' IN Notes)", "True"},
                      {"TEXTSEARCH('x' IN Name)", "False"},
                      {"TEXTOCCURS('the dog' IN Notes)", "1"},
                      {"TEXTOCCURS('o*' IN Notes)", "1"},
                      {"TEXTOCCURS('fox fox' IN Notes)", "2"},
                  });
  // The table's own stop words and characters count.
  t.TextParams.StopWords = {"FOX"};
  t.TextParams.SpaceChars['q'] = true;
  ExpectValues(t, {
                      {"TEXTSEARCH('fox' IN Notes)", "False"},
                      {"TEXTSEARCH('uick' IN Notes)", "True"},
                      {"TEXTSEARCH('the' IN Notes)", "True"},
                  });
}

TEST(ExpressionFunctions, MatchLikePatternsByCharacter) {
  struct TLike {
    const char* Text;
    const char* Pattern;
    const char* Escape;
    bool Matches;
  } cases[] = {
      {"abc", "a%", "", true},       {"abc", "%c", "", true},
      {"abc", "%b%", "", true},      {"abc", "a_c", "", true},
      {"abc", "a_", "", false},      {"abc", "abc%", "", true},
      {"abc", "%%%", "", true},      {"abc", "", "", false},
      {"Jörg", "J_rg", "", true},    {"Jörg", "J__rg", "", false},
      {"Jörg", "%ö%", "", true},     {"aaa", "a%a%a", "", true},
      {"aa", "a%a%a", "", false},    {"mississippi", "%iss%ppi", "", true},
      {"a%b", "a\\%b", "\\", true},  {"axb", "a\\%b", "\\", false},
      {"a_b", "a\\_b", "\\", true},  {"a\\b", "a\\\\b", "\\", true},
      {"ab", "ab\\", "\\", false},  // a trailing escape matches nothing
      {"ab\\", "ab\\", "\\", false}, {"a%", "aö%", "ö", true},
      {"a%", "a%%", "%", true},      {"ab", "a%%", "%", false},
  };
  for (const TLike& c : cases) {
    EXPECT_EQ(MatchLike(c.Text, c.Pattern, c.Escape, false), c.Matches)
        << c.Text << " LIKE " << c.Pattern << " ESCAPE " << c.Escape;
  }
  EXPECT_TRUE(MatchLike("ABC", "a_c", "", true));
  EXPECT_TRUE(MatchLike("xAByab", "%aby%", "", true));
  EXPECT_FALSE(MatchLike("ÄBC", "ä%", "", true));

  TTestTable t = OneRow();
  ExpectValues(t, {
                      {"'50%' LIKE '50!%' ESCAPE '!'", "True"},
                      {"'50' LIKE '50!' ESCAPE '!'", "False"},
                      {"'5_0' NOT LIKE '5#_0' ESCAPE #35", "False"},
                      {"NULL LIKE '%'", "False"},
                      {"NULL NOT LIKE '%'", "True"},
                  });
  const auto raised = Raised([&] { t.Values("Name LIKE 'x' ESCAPE LEFT(Name FOR 2)"); });
  EXPECT_EQ(raised.Message,
            "Expected single character but instead found LEFT(Name FOR 2) in filter expression");
}

TEST(ExpressionFunctions, CompareTextsAsIndexKeysOrderThem) {
  EXPECT_EQ(CompareTexts("ab", "abc", false, 0, nullptr), -1);  // the text that ends first
  EXPECT_EQ(CompareTexts("B", "a", false, 0, nullptr), -1);
  EXPECT_EQ(CompareTexts("B", "a", true, 0, nullptr), 1);
  EXPECT_EQ(CompareTexts("abX", "abY", false, 2, nullptr), 0);  // partial lengths count bytes
  EXPECT_EQ(CompareTexts("ö", "öz", false, 1, nullptr), 0);
  // Under a locale bytes compare by their rank in its collation.
  TCollationRank rank{};
  for (int i = 0; i < 256; ++i) rank[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::swap(rank['a'], rank['b']);
  EXPECT_EQ(CompareTexts("a", "b", false, 0, &rank), 1);
  EXPECT_EQ(CompareTexts("ab", "ab", false, 0, &rank), 0);
  EXPECT_EQ(CompareTexts("A", "b", true, 0, &rank), -1);  // A upper-cased stays below B
}

// The plain recursive reading of a pattern, character by character.
bool ReferenceLike(std::string_view text, std::string_view pattern, std::string_view escape) {
  if (pattern.empty()) return text.empty();
  if (!escape.empty() && pattern.substr(0, escape.size()) == escape) {
    pattern.remove_prefix(escape.size());
    if (pattern.empty()) return false;
  } else if (pattern[0] == '%') {
    for (size_t i = 0;; i = NextCharacter(text, i)) {
      if (ReferenceLike(text.substr(i), pattern.substr(1), escape)) return true;
      if (i >= text.size()) return false;
    }
  } else if (pattern[0] == '_') {
    return !text.empty() &&
           ReferenceLike(text.substr(NextCharacter(text, 0)), pattern.substr(1), escape);
  }
  const size_t p = NextCharacter(pattern, 0);
  const size_t t = NextCharacter(text, 0);
  return !text.empty() && text.substr(0, t) == pattern.substr(0, p) &&
         ReferenceLike(text.substr(t), pattern.substr(p), escape);
}

TEST(ExpressionFunctions, MatchLikeAsTheReferenceReadingDoes) {
  const std::vector<std::string> pieces = {"a", "b", "ö", "%", "_", "!"};
  std::mt19937 random(7);
  auto make = [&](size_t most) {
    std::string text;
    for (size_t n = random() % (most + 1); n > 0; --n) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string text = make(6);
    const std::string pattern = make(5);
    for (std::string_view escape : {std::string_view(), std::string_view("!")}) {
      EXPECT_EQ(MatchLike(text, pattern, escape, false), ReferenceLike(text, pattern, escape))
          << text << " LIKE " << pattern << " ESCAPE " << escape;
    }
  }
}

TEST(ExpressionFunctions, CallCustomFunctionsWithTheirArgumentsAsTexts) {
  TDataEngine& engine = Engine();
  engine.SetGetFunctionsCallback(
      nullptr, [](void*, uint16_t& count, std::vector<TFunctionDefinition>& definitions, uint16_t) {
        definitions = {{"Twice", dtInteger, 0, 1, {{"Value", dtInteger, 0}}},
                       {"Greeting", dtString, 0, 1, {}}};
        count = 2;
        return true;
      });
  engine.SetFunctionCallback(
      nullptr,
      [](void*, uint16_t index, const std::vector<std::string>& params, std::string& result) {
        if (index == 1) {
          if (params[0].empty()) return false;
          result = std::to_string(std::stoi(params[0]) * 2);
        } else {
          result = "hello " + params[0];
        }
        return true;
      });
  engine.Initialize("cairn.lck");
  {
    TTestTable t = OneRow();
    ExpectValues(t, {
                        {"Twice(ID) + 1", "3"},
                        {"Greeting(D)", "hello 2024-03-10"},
                        {"Greeting(NULL)", "hello "},
                    });
    EXPECT_EQ(Raised([&] { t.Values("Twice(NULL)"); }).Message,
              "The function Twice gave no result computing Twice(NULL) in filter expression");
  }
  engine.Reset();
  engine.SetGetFunctionsCallback(nullptr, nullptr);
  engine.SetFunctionCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace cairn
