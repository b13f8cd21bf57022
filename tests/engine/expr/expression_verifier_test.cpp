#include "engine/expr/expression_verifier.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/expression_description.h"
#include "engine/storage/data_file_fields.h"
#include "tests/engine/expr/expression_test_support.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;
using test::TTestTable;

TTestTable Typed() {
  return TTestTable({{"ID", dtInteger},
                     {"Name", dtString, 0, 10},
                     {"Code", dtString, stFixedChar, 4},
                     {"Flag", dtBoolean},
                     {"S", dtSmallInt},
                     {"W", dtWord},
                     {"L", dtLargeInt},
                     {"F", dtFloat},
                     {"M", dtFloat, stMoney},
                     {"B", dtBCD, 0, 0, 2},
                     {"D", dtDate},
                     {"T", dtTime},
                     {"TS", dtTimestamp},
                     {"Raw", dtBytes, 0, 4},
                     {"Notes", dtBlob, stMemo},
                     {"Picture", dtBlob, stGraphic}});
}

constexpr const char* kOrderable =
    "FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, "
    "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic or BLOB expression";

TEST(ExpressionVerifier, NamesTheAllowedTypesOfAnOperand) {
  TTestTable t = Typed();
  struct TCase {
    const char* Expression;
    std::string Message;
    int32_t Column;
  } cases[] = {
      {"Flag < 1", std::string("Expected ") + kOrderable + " but instead found Flag", 1},
      {"Name = 5", "Expected FixedChar, GUID, String or Memo expression but instead found 5", 8},
      {"ID = 'x'",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float or BCD "
       "expression but instead found 'x'",
       6},
      {"ID < Flag",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float or BCD expression "
       "but instead found Flag",
       6},
      {"Flag = 1.5",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer or LargeInt expression but instead "
       "found 1.5",
       8},
      {"D = T", "Expected Date or Timestamp expression but instead found T", 5},
      {"Picture = 'x'", "Expected NULL expression but instead found 'x'", 11},
      {"Raw = Name", "Expected Bytes or VarBytes expression but instead found Name", 7},
      {"D + 1.5",
       "Expected SmallInt, Word, AutoInc, Integer or LargeInt expression but instead found 1.5", 5},
      {"1 - D",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float or BCD expression "
       "but instead found D",
       5},
      {"Name - 'a'",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time or "
       "Timestamp expression but instead found Name",
       1},
      {"Flag AND ID", "Expected Boolean expression but instead found ID", 10},
      {"NOT Name", "Expected Boolean expression but instead found Name", 5},
      {"-Name",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float or BCD expression "
       "but instead found Name",
       2},
      {"ID LIKE '1%'", "Expected FixedChar, GUID, String or Memo expression but instead found ID",
       1},
      {"UPPER(ID)", "Expected FixedChar, GUID, String or Memo expression but instead found ID", 7},
      {"LEFT(Name FOR 1.5)",
       "Expected SmallInt, Word, AutoInc, Integer or LargeInt expression but instead found 1.5",
       15},
      {"EXTRACT(HOUR FROM D)", "Expected Time or Timestamp expression but instead found D", 19},
      {"IF(ID THEN 1 ELSE 2)", "Expected Boolean expression but instead found ID", 4},
      {"COALESCE(ID, Name)",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float or BCD expression "
       "but instead found Name",
       14},
      {"CASE WHEN Flag THEN D ELSE T END",
       "Expected Date or Timestamp expression but instead found T", 28},
      {"CAST(D AS INTEGER)",
       "Expected FixedChar, GUID, String, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD or Memo expression but instead found D",
       6},
      {"TEXTSEARCH('x' IN 'abc')", "Expected column name but instead found 'abc'", 19},
      {"Nope = 1", "Expected column name but instead found Nope", 1},
      {"Name LIKE 'a%' ESCAPE 'ab'", "Expected single character but instead found 'ab'", 23},
      {"D = '2024-13-01'", "Expected Date expression but instead found '2024-13-01'", 5},
  };
  for (const TCase& c : cases) {
    const auto raised = Raised([&] { t.Prepare(c.Expression, false, false); });
    EXPECT_EQ(raised.Code, CAIRN_INVALIDFILTER) << c.Expression;
    EXPECT_EQ(raised.Message, c.Message + " in filter expression") << c.Expression;
    EXPECT_EQ(raised.Line, 1) << c.Expression;
    EXPECT_EQ(raised.Column, c.Column) << c.Expression;
  }
  // What the rules accept.
  for (const char* expression : {"Flag = 1",
                                 "Flag <> ID",
                                 "ID = Flag",
                                 "S < F",
                                 "B >= L",
                                 "M = 2",
                                 "D = TS",
                                 "T < '10:00'",
                                 "Name = Notes",
                                 "Notes < Name",
                                 "Code = Name",
                                 "Picture = NULL",
                                 "Picture IS NOT NULL",
                                 "Name + Notes",
                                 "1 + D",
                                 "D - 1",
                                 "T + W",
                                 "TS - L",
                                 "NOT Flag",
                                 "Flag AND Flag OR Flag",
                                 "-W",
                                 "CAST(D AS TIMESTAMP)",
                                 "CAST(TS AS TIME)",
                                 "CAST(Flag AS VARCHAR(5))"}) {
    EXPECT_EQ(Raised([&] { t.Prepare(expression, false, false); }).Code, 0) << expression;
  }
}

TEST(ExpressionVerifier, LetsNullOperandsPassOnlyWhenUnknownTypesAreAllowed) {
  TTestTable t = Typed();
  for (const char* expression :
       {"ID = NULL", "NULL = ID", "ID <> NULL", "Name IS NULL", "ID IN (1, NULL)"}) {
    EXPECT_EQ(Raised([&] { t.Prepare(expression, false, false); }).Code, 0) << expression;
  }
  const auto strict = Raised([&] { t.Prepare("ID + NULL", false, false); });
  EXPECT_EQ(strict.Message,
            "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, "
            "Time or Timestamp expression but instead found NULL in filter expression");
  const auto loose = Raised([&] { t.Prepare("ID + 'x'"); });
  EXPECT_EQ(loose.Message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, "
            "Date, Time or Timestamp expression but instead found 'x' in filter expression");
  for (const char* expression : {"ID + NULL", "ID > NULL", "UPPER(NULL)", "NULL AND Flag"}) {
    EXPECT_EQ(Raised([&] { t.Prepare(expression); }).Code, 0) << expression;
  }
}

TEST(ExpressionVerifier, RefusesConditionalsWhoseResultsAreAllNull) {
  TTestTable t = Typed();
  struct TCase {
    const char* Expression;
    const char* Name;
  } cases[] = {
      {"COALESCE(NULL, NULL)", "COALESCE"},         {"IF(Flag THEN NULL ELSE '')", "IF"},
      {"IFNULL(ID THEN NULL ELSE NULL)", "IFNULL"}, {"NULLIF(NULL, ID)", "NULLIF"},
      {"CASE WHEN Flag THEN NULL END", "CASE"},
  };
  for (const TCase& c : cases) {
    const auto raised = Raised([&] { t.Prepare(c.Expression); });
    EXPECT_EQ(raised.Message, std::string("At least one of the ") + c.Name +
                                  " expression arguments must be a non-NULL value")
        << c.Expression;
    EXPECT_EQ(raised.Column, 1) << c.Expression;
  }
  EXPECT_EQ(Raised([&] { t.Prepare("COALESCE(NULL, ID)"); }).Code, 0);
}

TEST(ExpressionVerifier, GivesEveryNodeItsTypeAndATrueUpperBoundOfItsText) {
  TTestTable t = Typed();
  struct TCase {
    const char* Expression;
    uint8_t DataType;
    uint8_t SubType;
    int32_t DataSize;
    uint8_t Decimals;
  } cases[] = {
      {"CASE WHEN ID = 0 THEN 'a' ELSE 'abcdef' END", dtString, 0, 7, 0},
      {"IF(Flag THEN Name ELSE 'abcdefghijklmno')", dtString, 0, 16, 0},
      {"IFNULL(ID THEN 'x' ELSE Name)", dtString, 0, 11, 0},
      {"COALESCE(Name, Code, 'a')", dtString, 0, 11, 0},
      {"COALESCE(S, W)", dtInteger, 0, 4, 0},
      {"COALESCE(ID, F)", dtFloat, 0, 8, 0},
      {"COALESCE(M, M)", dtFloat, stMoney, 8, 0},
      {"COALESCE(ID, B)", dtBCD, 0, 34, 2},
      {"COALESCE(D, TS)", dtTimestamp, 0, 8, 0},
      {"COALESCE(Name, Notes)", dtBlob, stMemo, 8, 0},
      {"NULLIF(Name, 'x')", dtString, 0, 11, 0},
      {"Name + 'xyz'", dtString, 0, 14, 0},
      {"CONCAT(Name WITH Code)", dtString, 0, 15, 0},
      {"Name + Notes", dtBlob, stMemo, 8, 0},
      {"REPLACE('a' WITH 'xyz' IN Name)", dtString, 0, 31, 0},
      {"REPLACE('ab' WITH 'xyz' IN Name)", dtString, 0, 16, 0},
      {"REPLACE(Code WITH 'xy' IN Name)", dtString, 0, 21, 0},
      {"REPEAT(Name FOR 3)", dtString, 0, 31, 0},
      {"REPEAT('x' FOR 2000000000)", dtString, 0, kMaxTextValueSize, 0},
      {"REPEAT('x' FOR ID)", dtString, 0, kMaxTextValueSize, 0},
      {"LEFT(Name FOR 2)", dtString, 0, 9, 0},
      {"RIGHT(Name FOR ID)", dtString, 0, 11, 0},
      {"SUBSTRING(Name FROM 2 FOR 1)", dtString, 0, 5, 0},
      {"UPPER(Code)", dtString, 0, 5, 0},
      {"TRIM(BOTH 'x' FROM Name)", dtString, 0, 11, 0},
      {"CAST(ID AS VARCHAR(3))", dtString, 0, 4, 0},
      {"CURRENT_GUID", dtString, stGUID, 39, 0},
      {"S + S", dtInteger, 0, 4, 0},
      {"W - W", dtInteger, 0, 4, 0},
      {"ID * L", dtLargeInt, 0, 8, 0},
      {"ID / 2", dtInteger, 0, 4, 0},
      {"ID + F", dtFloat, 0, 8, 0},
      {"M * 2", dtFloat, stMoney, 8, 0},
      {"B + ID", dtBCD, 0, 34, 2},
      {"B * B", dtBCD, 0, 34, 4},
      {"B / 2", dtBCD, 0, 34, 4},
      {"B + F", dtFloat, 0, 8, 0},
      {"D + 1", dtDate, 0, 4, 0},
      {"2 + T", dtTime, 0, 4, 0},
      {"-S", dtInteger, 0, 4, 0},
      {"ABS(S)", dtSmallInt, 0, 2, 0},
      {"ROUND(S TO (-1))", dtInteger, 0, 4, 0},
      {"ROUND(B TO 1)", dtBCD, 0, 34, 2},
      {"CEILING(F)", dtLargeInt, 0, 8, 0},
      {"SIGN(F)", dtInteger, 0, 4, 0},
      {"SIN(ID)", dtFloat, 0, 8, 0},
      {"LENGTH(Name)", dtInteger, 0, 4, 0},
      {"EXTRACT(YEAR FROM TS)", dtInteger, 0, 4, 0},
      {"HOURSFROMMSECS(L)", dtLargeInt, 0, 8, 0},
      {"TEXTOCCURS('x' IN Notes)", dtWord, 0, 2, 0},
      {"SUM(S)", dtInteger, 0, 4, 0},
      {"SUM(ID)", dtLargeInt, 0, 8, 0},
      {"AVG(B)", dtBCD, 0, 34, 2},
      {"STDDEV(ID)", dtFloat, 0, 8, 0},
      {"MIN(Name)", dtString, 0, 11, 0},
      {"COUNT(*)", dtInteger, 0, 4, 0},
      {"LIST(D)", dtBlob, stMemo, 8, 0},
  };
  for (const TCase& c : cases) {
    auto tree = t.Prepare(c.Expression);
    EXPECT_EQ(tree->FDataType, c.DataType) << c.Expression;
    EXPECT_EQ(tree->FSubType, c.SubType) << c.Expression;
    EXPECT_EQ(tree->FDataSize, c.DataSize) << c.Expression;
    EXPECT_EQ(tree->FDataDecimals, c.Decimals) << c.Expression;
  }
}

TEST(ExpressionVerifier, KeepsEveryTextWithinItsBound) {
  TTestTable t({{"ID", dtInteger}, {"Name", dtString, 0, 10}});
  t.AddRow({"0", "abcdefghij"});
  EXPECT_EQ(t.Values("CASE WHEN ID = 0 THEN 'a' ELSE 'abcdef' END"), std::vector<std::string>{"a"});
  EXPECT_EQ(t.Values("CASE WHEN ID = 1 THEN 'a' ELSE 'abcdef' END"),
            std::vector<std::string>{"abcdef"});
  EXPECT_EQ(t.Values("REPLACE('a' WITH 'xyz' IN Name)"), std::vector<std::string>{"xyzbcdefghij"});
  EXPECT_EQ(t.Values("LENGTH(REPEAT(Name FOR 6553))"), std::vector<std::string>{"65530"});
  // Beyond the cap the evaluation refuses instead of asking for gigabytes.
  const auto raised = Raised([&] { t.Values("REPEAT('x' FOR 2000000000)"); });
  EXPECT_EQ(
      raised.Message,
      "Text longer than 65535 bytes computing REPEAT('x' FOR 2000000000) in filter expression");
  EXPECT_EQ(Raised([&] { t.Values("REPEAT(Name FOR 6554)"); }).Code, CAIRN_INVALIDFILTER);
  // A cast cuts on a character boundary.
  EXPECT_EQ(t.Values("CAST('aöb' AS VARCHAR(2))"), std::vector<std::string>{"a"});
}

TEST(ExpressionVerifier, TypesParametersByTheirPlace) {
  TTestTable t({{"ID", dtInteger}, {"Name", dtString, 0, 10}, {"D", dtDate}});
  t.AddRow({"1", "abc", "2024-03-01"});
  t.AddRow({"2", "xyz", "2024-05-01"});
  auto tree = test::ParseTestExpression("ID = ? AND D > ? AND LEFT(Name FOR ?) = ?");
  std::vector<TExpToken*> parameters = {
      tree->FLeftExpToken->FLeftExpToken->FRightExpToken.get(),
      tree->FLeftExpToken->FRightExpToken->FRightExpToken.get(),
      tree->FRightExpToken->FLeftExpToken->FArgumentExpTokens[1].get(),
      tree->FRightExpToken->FRightExpToken.get()};
  t.Verifier.VerifyExpression(*tree, true, false);
  EXPECT_EQ(parameters[0]->FDataType, dtInteger);
  EXPECT_EQ(parameters[1]->FDataType, dtDate);
  EXPECT_EQ(parameters[2]->FDataType, dtInteger);
  EXPECT_EQ(parameters[3]->FDataType, dtString);
  // Values of other types are converted to the place's type.
  parameters[0]->SetStringValue("2");
  parameters[1]->SetStringValue("2024-04-01");
  parameters[2]->SetLargeIntValue(1);
  parameters[3]->SetStringValue("x");
  t.Verifier.VerifyExpression(*tree, true, false);
  EXPECT_EQ(parameters[0]->FDataType, dtInteger);
  EXPECT_EQ(parameters[1]->FDataType, dtDate);
  EXPECT_EQ(parameters[2]->FDataType, dtLargeInt);  // allowed there: kept
  t.SelectRow(0);
  EXPECT_FALSE(t.Evaluator.EvaluateCondition(*tree));
  t.SelectRow(1);
  EXPECT_TRUE(t.Evaluator.EvaluateCondition(*tree));
  // A value that has no form of the place's type is refused.
  parameters[1]->SetStringValue("soon");
  const auto raised = Raised([&] { t.Verifier.VerifyExpression(*tree, true, false); });
  EXPECT_EQ(raised.Message,
            "Expected Date or Timestamp expression but instead found ? in filter expression");
  parameters[1]->SetFloatValue(1.5);
  EXPECT_EQ(Raised([&] { t.Verifier.VerifyExpression(*tree, true, false); }).Code,
            CAIRN_INVALIDFILTER);
  // Where nothing decides, a parameter is a string.
  auto alone = test::ParseTestExpression("? + ?");
  t.Verifier.VerifyExpression(*alone, false, false);
  EXPECT_EQ(alone->FDataType, dtString);
}

TEST(ExpressionVerifier, TurnsBooleanFieldsOfAConditionIntoComparisons) {
  TTestTable t({{"ID", dtInteger}, {"Flag", dtBoolean}});
  t.AddRow({"1", "True"});
  t.AddRow({"2", "False"});
  t.AddRow({"3", std::nullopt});
  auto tree = t.Prepare("Flag AND NOT Flag OR IF(Flag THEN Flag ELSE ID = 3)", true);
  EXPECT_EQ(DescribeExpression(*tree),
            "(OR (AND (EQ Flag TRUE) (NOT (EQ Flag TRUE))) (IF (EQ Flag TRUE) Flag (EQ ID 3)))");
  auto again = tree->Copy();
  t.Verifier.VerifyExpression(*again, true, false);
  EXPECT_TRUE(again->Compare(*tree));
  EXPECT_EQ(t.Rows("Flag"), std::vector<int64_t>{1});
  EXPECT_EQ(t.Rows("NOT Flag"), (std::vector<int64_t>{2, 3}));
  // Outside a condition a boolean field keeps its value.
  EXPECT_EQ(t.Values("Flag"), (std::vector<std::string>{"True", "False", "NULL"}));
}

}  // namespace
}  // namespace cairn
