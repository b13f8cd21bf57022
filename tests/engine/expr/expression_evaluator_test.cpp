#include "engine/expr/expression_evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/data_file_fields.h"
#include "tests/engine/expr/expression_test_support.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;
using test::TTestTable;
using Ids = std::vector<int64_t>;
using Texts = std::vector<std::string>;

TEST(ExpressionEvaluator, ComparesWithNullByTheNullRules) {
  TTestTable t({{"ID", dtInteger}, {"X", dtInteger}});
  t.AddRow({"1", std::nullopt});
  t.AddRow({"2", "5"});
  t.AddRow({"3", "7"});
  struct TCase {
    const char* Condition;
    Ids Rows;
  } cases[] = {
      {"X = NULL", {1}},
      {"X IS NULL", {1}},
      {"X <> NULL", {2, 3}},
      {"X IS NOT NULL", {2, 3}},
      {"NOT (X > 5)", {1, 2}},
      {"X > NULL", {}},
      {"X < NULL", {}},
      {"X IN (NULL, 7)", {1, 3}},
      {"X NOT IN (NULL, 7)", {2}},
      {"X BETWEEN 5 AND 6", {2}},
      {"X NOT BETWEEN 6 AND 8", {1, 2}},
      {"X = 5 OR X = 7", {2, 3}},
      {"NOT (X = 5 AND ID = 2)", {1, 3}},
  };
  for (const TCase& c : cases) EXPECT_EQ(t.Rows(c.Condition), c.Rows) << c.Condition;
  EXPECT_EQ(t.Values("X + 1"), (Texts{"NULL", "6", "8"}));
}

TEST(ExpressionEvaluator, ComparesWithConstantsTheFieldCannotHoldExactly) {
  TTestTable t({{"ID", dtInteger},
                {"I", dtInteger},
                {"S", dtSmallInt},
                {"Flag", dtBoolean},
                {"N", dtString, 0, 10}});
  t.AddRow({"1", "2", "4464", "True", "abcdefghij"});
  t.AddRow({"2", "3", "-1", "False", "abc"});
  t.AddRow({"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  struct TCase {
    const char* Condition;
    Ids Rows;
  } cases[] = {
      {"I = 2.5", {}},
      {"I < 2.5", {1}},
      {"I > 2.5", {2}},
      {"I <> 2.5", {1, 2, 3}},
      {"S = 70000", {}},
      {"S < 70000", {1, 2}},
      {"I < 3000000000", {1, 2}},
      {"I > -3000000000", {1, 2}},
      {"Flag = 2", {}},
      {"Flag = 1", {1}},
      {"Flag <> 1", {2, 3}},
      {"N = 'abcdefghijXYZ'", {}},
      {"N < 'abcdefghijXYZ'", {1, 2, 3}},
      {"N = 'abc '", {}},
      {"I > NULL", {}},
      {"2.5 > I", {1}},
      {"3000000000 > I", {1, 2}},
  };
  for (const TCase& c : cases) EXPECT_EQ(t.Rows(c.Condition), c.Rows) << c.Condition;
}

TEST(ExpressionEvaluator, TakesTheEmptyStringForNullAndANullTextForTheEmptyOne) {
  TTestTable s({{"ID", dtInteger}, {"N", dtString, 0, 10}});
  s.AddRow({"1", ""});
  s.AddRow({"2", "ab"});
  s.AddRow({"3", std::nullopt});
  EXPECT_EQ(s.Rows("N IS NULL"), (Ids{1, 3}));
  EXPECT_EQ(s.Rows("N = ''"), (Ids{1, 3}));
  EXPECT_EQ(s.Values("N + 'x'"), (Texts{"x", "abx", "x"}));
  EXPECT_EQ(s.Values("LENGTH(N)"), (Texts{"0", "2", "0"}));
  // Between two texts a NULL one is '': it sorts before every other text.
  EXPECT_EQ(s.Rows("N < 'b'"), (Ids{1, 2, 3}));
  EXPECT_EQ(s.Rows("N >= ''"), (Ids{1, 2, 3}));
  EXPECT_EQ(s.Rows("N LIKE '%'"), (Ids{2}));
  EXPECT_EQ(s.Rows("N NOT LIKE 'a%'"), (Ids{1, 3}));
}

TEST(ExpressionEvaluator, ComparesTextsByteForByteWithTheNodesCaseAndPartialLength) {
  TTestTable t({{"ID", dtInteger}, {"Name", dtString, 0, 20}});
  for (const char* name : {"abc", "ABD", "abc ", "Jörg", "b"}) {
    t.AddRow({std::to_string(t.RowCount() + 1), name});
  }
  // Trailing blanks are not stored; constants keep theirs.
  EXPECT_EQ(t.Rows("Name = 'abc'"), (Ids{1, 3}));
  EXPECT_EQ(t.Rows("Name = 'abc '"), (Ids{}));
  EXPECT_EQ(t.Rows("Name < 'abd'"), (Ids{1, 2, 3, 4}));  // upper case sorts first
  auto tree = t.Prepare("Name = 'ABC'", true);
  tree->FCaseInsensitive = true;
  Ids rows;
  for (size_t row = 0; row < t.RowCount(); ++row) {
    t.SelectRow(row);
    if (t.Evaluator.EvaluateCondition(*tree)) rows.push_back(static_cast<int64_t>(row + 1));
  }
  EXPECT_EQ(rows, (Ids{1, 3}));
  tree = t.Prepare("Name = 'abz'", true);
  tree->FPartialLength = 2;
  rows.clear();
  for (size_t row = 0; row < t.RowCount(); ++row) {
    t.SelectRow(row);
    if (t.Evaluator.EvaluateCondition(*tree)) rows.push_back(static_cast<int64_t>(row + 1));
  }
  EXPECT_EQ(rows, (Ids{1, 3}));
  // Only A-Z and a-z change case, as in the keys of a case-insensitive index.
  EXPECT_EQ(t.Rows("UPPER(Name) = 'JöRG'"), (Ids{4}));
  EXPECT_EQ(t.Rows("LOWER(Name) = 'jörg'"), (Ids{4}));
}

TEST(ExpressionEvaluator, MovesDatesByDaysAndTimesByMillisecondsWithinTheirRanges) {
  TTestTable t({{"ID", dtInteger},
                {"D", dtDate},
                {"T", dtTime},
                {"S", dtTimestamp},
                {"W", dtWord},
                {"V", dtWord}});
  t.AddRow({"1", "2024-02-28", "23:59:59.500", "2024-02-28 12:00", "3", "5"});
  EXPECT_EQ(t.Values("D + 1"), Texts{"2024-02-29"});
  EXPECT_EQ(t.Values("1 + D"), Texts{"2024-02-29"});
  EXPECT_EQ(t.Values("D - 59"), Texts{"2023-12-31"});
  EXPECT_EQ(t.Values("T + 1000"), Texts{"00:00:00.500"});  // wraps within the day
  EXPECT_EQ(t.Values("T - 86400000"), Texts{"23:59:59.500"});
  EXPECT_EQ(t.Values("S + 3600000"), Texts{"2024-02-28 13:00"});
  EXPECT_EQ(t.Values("W - V"), Texts{"-2"});  // a word below 0 widens
  EXPECT_EQ(t.Values("-W"), Texts{"-3"});
  EXPECT_EQ(t.Rows("D < S"), Ids{1});  // the date at 00:00
  EXPECT_EQ(t.Rows("D = '2024-02-28'"), Ids{1});
  EXPECT_EQ(t.Rows("S > '2024-02-28'"), Ids{1});
  EXPECT_EQ(t.Rows("D BETWEEN '2024-01-01' AND '2024-12-31'"), Ids{1});

  // A date outside the years 1 to 9999 is an error, not a wrapped value.
  for (const char* expression : {"D + 3000000", "D - 800000", "S + 300000000000000"}) {
    const auto raised = Raised([&] { t.Values(expression); });
    EXPECT_EQ(raised.Code, CAIRN_INVALIDFILTER) << expression;
    EXPECT_EQ(raised.Message, "Date outside the years 1 to 9999 computing " +
                                  std::string(expression) + " in filter expression")
        << expression;
  }
}

TEST(ExpressionEvaluator, GivesNullForUndefinedResultsAndRaisesOnOverflow) {
  TTestTable t({{"ID", dtInteger},
                {"I", dtInteger},
                {"L", dtLargeInt},
                {"S", dtSmallInt},
                {"F", dtFloat},
                {"B", dtBCD, 0, 0, 2}});
  t.AddRow({"1", "-2147483648", "-9223372036854775808", "-32768", "1e308", "900000000000000"});
  struct TCase {
    const char* Expression;
    const char* Value;
  } values[] = {
      {"I / 0", "NULL"},
      {"I MOD 0", "NULL"},
      {"MOD(I, 0)", "NULL"},
      {"L MOD -1", "0"},
      {"F / 0", "NULL"},
      {"B / 0", "NULL"},
      {"F * 10", "NULL"},
      {"F * 10 - F * 10", "NULL"},
      {"EXP(1000)", "NULL"},
      {"SQRT(-1)", "NULL"},
      {"LOG(0)", "NULL"},
      {"ACOS(2)", "NULL"},
      {"COT(0)", "NULL"},
      {"POWER(-8, 0.5)", "NULL"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"-7 MOD 3", "-1"},
      {"7.5 MOD 2", "1.5"},
      {"I + 1", "-2147483647"},
      {"S - 1", "-32769"},
      {"B + 1", "900000000000001.00"},
      {"B / 3", "300000000000000.0000"},
      {"CEILING(2.5)", "3"},
      {"FLOOR(-2.5)", "-3"},
  };
  for (const TCase& c : values) EXPECT_EQ(t.Values(c.Expression), Texts{c.Value}) << c.Expression;

  for (const char* expression :
       {"I / -1", "L / -1", "I - 1", "L - 1", "I * I", "-I", "-L", "ABS(L)", "B * B", "CEILING(F)",
        "FLOOR(1e19)", "CAST(1e19 AS LARGEINT)", "CAST(F AS INTEGER)", "CAST(I AS SMALLINT)",
        "ROUND(L TO (-1))"}) {
    const auto raised = Raised([&] { t.Values(expression); });
    EXPECT_EQ(raised.Code, CAIRN_INVALIDFILTER) << expression;
    EXPECT_NE(raised.Message.find(" computing "), std::string::npos) << raised.Message;
  }
  EXPECT_EQ(Raised([&] { t.Values("I * 2"); }).Message,
            "Numeric overflow computing I * 2 in filter expression");
}

TEST(ExpressionEvaluator, EvaluatesOnlyTheOperandsItNeeds) {
  TTestTable t({{"ID", dtInteger}, {"X", dtInteger}});
  t.AddRow({"1", "0"});
  // The right operands would overflow; they are never evaluated.
  EXPECT_EQ(t.Rows("X = 1 AND 2147483647 + X + 1 > 0"), Ids{});
  EXPECT_EQ(t.Rows("X = 0 OR 2147483647 + X + 1 > 0"), Ids{1});
  EXPECT_EQ(t.Rows("X IN (0, 2147483647 + X + 1)"), Ids{1});
  EXPECT_EQ(t.Rows("X BETWEEN 1 AND 2147483647 + X + 1"), Ids{});
  EXPECT_EQ(t.Values("IF(X = 0 THEN 1 ELSE 2147483647 + X + 1)"), Texts{"1"});
  EXPECT_EQ(t.Values("COALESCE(X, 2147483647 + X + 1)"), Texts{"0"});
}

TEST(ExpressionEvaluator, ReadsAMemoAsItsWholeText) {
  TTestTable t({{"ID", dtInteger}, {"Notes", dtBlob, stMemo}});
  t.AddRow({"1", "a long text that ends in y"});
  t.AddRow({"2", "short"});
  t.AddRow({"3", std::nullopt});
  EXPECT_EQ(t.Rows("Notes LIKE '%y'"), Ids{1});
  EXPECT_EQ(t.Rows("Notes = 'short'"), Ids{2});
  EXPECT_EQ(t.Rows("Notes IS NULL"), Ids{3});
  EXPECT_EQ(t.Values("LENGTH(Notes)"), (Texts{"26", "5", "0"}));
  EXPECT_EQ(t.Values("UPPER(Notes) + '!'"), (Texts{"A LONG TEXT THAT ENDS IN Y!", "SHORT!", "!"}));
}

TEST(ExpressionEvaluator, CallsTheSourceForSubQueries) {
  TTestTable t({{"ID", dtInteger}});
  t.AddRow({"1"});
  t.AddRow({"2"});
  t.SubSelectValues = {2, 9};
  struct TNoQuery : TExpObjectContext {
    void AddParameter(TExpToken&) override {}
    TExpObjectContext* ParseSubSelect(TExpressionParser&) override { return nullptr; }
  } query;
  for (TExpOperator op : {eoSUBIN, eoNOTSUBIN}) {
    TExpToken in(etEXTBINARY, op);
    in.AddArgument(test::ParseTestExpression("ID"));
    auto sub = std::make_unique<TExpToken>(etFIELD, eoFIELD);
    sub->FSourceObject = &query;
    in.AddArgument(std::move(sub));
    t.Verifier.VerifyExpression(in, true, false);
    Ids rows;
    for (size_t row = 0; row < t.RowCount(); ++row) {
      t.SelectRow(row);
      if (t.Evaluator.EvaluateCondition(in)) rows.push_back(static_cast<int64_t>(row + 1));
    }
    EXPECT_EQ(rows, op == eoSUBIN ? Ids{2} : Ids{1});
  }
}

TEST(ExpressionEvaluator, RaisesForAFieldWithoutASource) {
  TTestTable t({{"ID", dtInteger}, {"Name", dtString, 0, 10}});
  auto tree = t.Prepare("Name = 'x'", true);
  TExpressionEvaluator evaluator;
  const auto raised = Raised([&] { evaluator.EvaluateCondition(*tree); });
  EXPECT_EQ(raised.Code, CAIRN_SQLPARSE);
  EXPECT_EQ(raised.Message, "Internal error: Column \"Name\" specified illegally");
  EXPECT_EQ(raised.Column, 1);
}

TEST(ExpressionEvaluator, WalksTreesAsDeepAsTheParserAllows) {
  TTestTable t({{"ID", dtInteger}, {"Flag", dtBoolean}});
  t.AddRow({"1", "True"});
  auto nots = [](int count, const std::string& inner) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "NOT (";
    return text + inner + std::string(static_cast<size_t>(count), ')');
  };
  // The parser's deepest tree: 998 NOTs over a comparison.
  auto tree = t.Prepare(nots(kMaxExpressionDepth - 2, "ID = 1"), true);
  t.SelectRow(0);
  EXPECT_TRUE(t.Evaluator.EvaluateCondition(*tree));
  // A boolean field at the bottom becomes Flag = TRUE: one level too many.
  const auto raised = Raised([&] { t.Prepare(nots(kMaxExpressionDepth - 1, "Flag"), true); });
  EXPECT_EQ(raised.Message, "Maximum nesting depth of 1000 exceeded in filter expression");
  EXPECT_EQ(t.Rows(nots(kMaxExpressionDepth - 2, "Flag")), Ids{1});
}

}  // namespace
}  // namespace cairn
