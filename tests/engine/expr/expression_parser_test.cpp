#include "engine/expr/expression_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine.h"
#include "engine/expr/expression_description.h"
#include "engine/storage/data_file_fields.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;

// Everything but sub-selects, which need a query to belong to.
constexpr TParseModifiers kAll = pmAllowAggregates | pmAllowAllFields | pmAllowExtPredicates |
                                 pmAllowParameters | pmAllowTableQualifier;

std::unique_ptr<TExpToken> Parse(const std::string& text, TParseModifiers options = kAll) {
  TExpressionParser parser;
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  auto tree = parser.ParseExpression1(options);
  if (!parser.CheckToken(tkEndOfText)) parser.ExpectedExpressionError("end of expression");
  return tree;
}

std::string Described(const std::string& text, TParseModifiers options = kAll) {
  return DescribeExpression(*Parse(text, options));
}

TEST(ExpressionParser, BindsByThePrecedenceLevels) {
  struct TCase {
    const char* Text;
    const char* Tree;
  } cases[] = {
      {"a OR b AND c", "(OR a (AND b c))"},
      {"a AND b OR c", "(OR (AND a b) c)"},
      {"a OR b OR c", "(OR (OR a b) c)"},
      {"NOT a = 1", "(NOT (EQ a 1))"},
      {"NOT a AND b", "(AND (NOT a) b)"},
      {"-a * b", "(MUL (MINUS a) b)"},
      {"+a - -(b)", "(SUB (PLUS a) (MINUS b))"},
      {"a + b * c / d MOD e", "(ADD a (MOD (DIV (MUL b c) d) e))"},
      {"a - b - c", "(SUB (SUB a b) c)"},
      {"x || y", "(ADD x y)"},
      {"(a OR b) AND c", "(AND (OR a b) c)"},
      {"a + 1 = b * 2", "(EQ (ADD a 1) (MUL b 2))"},
      {"a < b", "(LT a b)"},
      {"a <= b", "(LE a b)"},
      {"a <> b", "(NE a b)"},
      {"a > b", "(GT a b)"},
      {"a >= b", "(GE a b)"},
      {"a >< b", "(NE a b)"},
      {"a BETWEEN 1 AND 2 AND c", "(AND (BETWEEN a 1 2) c)"},
      {"a NOT BETWEEN 1 AND 2 + 3", "(NOTBETWEEN a 1 (ADD 2 3))"},
      {"a LIKE 'x%'", "(LIKE a 'x%')"},
      {"a NOT LIKE 'x!%' ESCAPE '!'", "(NOTLIKE a 'x!%' '!')"},
      {"a IN (1, 2 + 3, b)", "(IN a 1 (ADD 2 3) b)"},
      {"a NOT IN ('x')", "(NOTIN a 'x')"},
      {"a IS NULL", "(EQ a NULL)"},
      {"a IS NOT NULL", "(NE a NULL)"},
      {"'' IS NULL", "(EQ NULL NULL)"},
      {"t.a = \"u\".[b]", "(EQ t.a u.b)"},
      {"[t.dat].a", "t.a"},
      {"[Left] + \"Left\"", "(ADD Left Left)"},
      {"TRUE AND NOT FALSE", "(AND TRUE (NOT FALSE))"},
      {"a = ?", "(EQ a ?)"},
      {"COUNT(*) + SUM(t.x)", "(ADD (COUNT *) (SUM t.x))"},
      {"t.*", "t.*"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Described(c.Text), c.Tree) << c.Text;
}

TEST(ExpressionParser, OneComparisonEndsItsLevel) {
  TExpressionParser parser;
  parser.SetExpression("a = b = c", 1, 1);
  parser.NextToken();
  EXPECT_EQ(DescribeExpression(*parser.ParseExpression1(kAll)), "(EQ a b)");
  EXPECT_TRUE(parser.CheckToken('='));
  EXPECT_EQ(parser.Token().Start.Column, 7);
}

TEST(ExpressionParser, ConcatenationBuildsTheAdditionNode) {
  auto bars = Parse("x || y");
  auto plus = Parse("x + y");
  EXPECT_TRUE(bars->Compare(*plus));
  EXPECT_FALSE(bars->Compare(*Parse("x - y")));
  EXPECT_EQ(bars->FTokenLiteral, "x || y");
}

TEST(ExpressionParser, SpellsEveryBuiltInFunction) {
  struct TCase {
    const char* Text;
    const char* Tree;
  } cases[] = {
      {"SUM(a) + RUNSUM(a) + AVG(a)", "(ADD (ADD (SUM a) (RUNSUM a)) (AVG a))"},
      {"STDDEV(a) + MIN(a) + MAX(a)", "(ADD (ADD (STDDEV a) (MIN a)) (MAX a))"},
      {"COUNT(a)", "(COUNT a)"},
      {"LIST(a)", "(LIST a)"},
      {"LIST(a, '; ')", "(LIST a '; ')"},
      {"LOWER(a) + LCASE(a)", "(ADD (LOWER a) (LOWER a))"},
      {"UPPER(a) + UCASE(a)", "(ADD (UPPER a) (UPPER a))"},
      {"LEFT(a FOR 2)", "(LEFT a 2)"},
      {"RIGHT(a, 2)", "(RIGHT a 2)"},
      {"REPEAT('x' FOR n + 1)", "(REPEAT 'x' (ADD n 1))"},
      {"CONCAT(a WITH b)", "(CONCAT a b)"},
      {"CONCAT(a, b)", "(CONCAT a b)"},
      {"LENGTH(a)", "(LENGTH a)"},
      {"SUBSTRING(a FROM 2 FOR 3)", "(SUBSTRING a 2 3)"},
      {"SUBSTRING(a, 2)", "(SUBSTRING a 2)"},
      {"REPLACE('a' WITH 'b' IN c)", "(REPLACE 'a' 'b' c)"},
      {"REPLACE('a', 'b', c)", "(REPLACE 'a' 'b' c)"},
      {"POS('a' IN b) + POSITION('a', b)", "(ADD (POS 'a' b) (POS 'a' b))"},
      {"OCCURS('a' IN b)", "(OCCURS 'a' b)"},
      {"CAST(a + 1 AS VARCHAR(10))", "(CAST (ADD a 1) AS VARCHAR(10))"},
      {"CAST(a, DECIMAL(10, 2))", "(CAST a AS DECIMAL(scale 2))"},
      {"CAST(a AS WIDECHAR(3))", "(CAST a AS WIDECHAR(3))"},
      {"TRIM(LEADING 'x' FROM a)", "(TRIMLEADING 'x' a)"},
      {"TRIM(TRAILING 'x', a)", "(TRIMTRAILING 'x' a)"},
      {"TRIM(BOTH ' ' FROM a)", "(TRIMBOTH ' ' a)"},
      {"ALLTRIM(a)", "(TRIMBOTH ' ' a)"},
      {"LTRIM(a)", "(TRIMLEADING ' ' a)"},
      {"RTRIM(a)", "(TRIMTRAILING ' ' a)"},
      {"EXTRACT(YEAR FROM d)", "(EXTRACTYEAR d)"},
      {"EXTRACT(DAYOFWEEK, d)", "(EXTRACTDAYOFWEEK d)"},
      {"EXTRACT(MSECOND FROM d)", "(EXTRACTMSECOND d)"},
      {"YEARSFROMMSECS(x) + DAYSFROMMSECS(x)", "(ADD (MSECSYEARS x) (MSECSDAYS x))"},
      {"HOURSFROMMSECS(x) + MINSFROMMSECS(x)", "(ADD (MSECSHOURS x) (MSECSMINS x))"},
      {"SECSFROMMSECS(x) + MSECSFROMMSECS(x)", "(ADD (MSECSSECS x) (MSECSMSECS x))"},
      {"ABS(x)", "(ABS x)"},
      {"ROUND(x TO 2)", "(ROUND x 2)"},
      {"ROUND(x)", "(ROUND x)"},
      {"TRUNCATE(x, 1) + TRUNC(x)", "(ADD (TRUNCATE x 1) (TRUNCATE x))"},
      {"MOD(a, b) + ATAN2(a, b) + POWER(a, b)", "(ADD (ADD (MOD a b) (ATAN2 a b)) (POWER a b))"},
      {"ACOS(x) + ASIN(x) + ATAN(x) + COS(x)",
       "(ADD (ADD (ADD (ACOS x) (ASIN x)) (ATAN x)) (COS x))"},
      {"COT(x) + DEGREES(x) + EXP(x) + LOG(x)",
       "(ADD (ADD (ADD (COT x) (DEGREES x)) (EXP x)) (LOG x))"},
      {"LOG10(x) + RADIANS(x) + SIN(x) + SQRT(x) + TAN(x)",
       "(ADD (ADD (ADD (ADD (LOG10 x) (RADIANS x)) (SIN x)) (SQRT x)) (TAN x))"},
      {"CEILING(x) + CEIL(x) + FLOOR(x)", "(ADD (ADD (CEILING x) (CEILING x)) (FLOOR x))"},
      {"PI + PI()", "(ADD (PI) (PI))"},
      {"RAND + RAND() + RAND(5) + RAND(RANGE 10)",
       "(ADD (ADD (ADD (RAND) (RAND)) (RAND 5)) (RAND 10))"},
      {"SIGN(x)", "(SIGN x)"},
      {"IF(a = 1 THEN 'x' ELSE 'y')", "(IF (EQ a 1) 'x' 'y')"},
      {"IF(a IN (1), 2, 3)", "(IF (IN a 1) 2 3)"},
      {"IFNULL(a THEN 1 ELSE 2)", "(IFNULL a 1 2)"},
      {"NULLIF(a, 1)", "(NULLIF a 1)"},
      {"COALESCE(a, b, 1)", "(COALESCE a b 1)"},
      {"CASE WHEN a > 1 THEN 2 END", "(CASE (CASEOPTION (GT a 1) 2))"},
      {"CASE a WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE 'z' END",
       "(CASE (CASEOPTION (EQ a 1) 'x') (CASEOPTION (EQ a 2) 'y') (CASERESULT 'z'))"},
      {"TEXTSEARCH('x y' IN notes)", "(TEXTSEARCH 'x y' notes)"},
      {"TEXTOCCURS('x', notes)", "(TEXTOCCURS 'x' notes)"},
      {"LASTAUTOINC(orders) + IDENT_CURRENT('orders')",
       "(ADD (LASTAUTOINC orders) (IDENTCURRENT 'orders'))"},
      {"CURRENT_DATE + CURRENT_TIME()", "(ADD (CURDATE) (CURTIME))"},
      {"CURRENT_TIMESTAMP = CURRENT_GUID", "(EQ (CURTIMESTAMP) (CURGUID))"},
      {"upper(a) like 'X%'", "(LIKE (UPPER a) 'X%')"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Described(c.Text), c.Tree) << c.Text;
}

TEST(ExpressionParser, TypesItsConstants) {
  struct TCase {
    const char* Text;
    uint8_t DataType;
    int32_t DataSize;
    bool IsNull;
    const char* Tree;
  } cases[] = {
      {"2147483647", dtInteger, 4, false, "2147483647"},
      {"2147483648", dtLargeInt, 8, false, "2147483648"},
      {"9223372036854775807", dtLargeInt, 8, false, "9223372036854775807"},
      {"9223372036854775808", dtFloat, 8, false, "9223372036854775808.0"},
      {"18446744073709551616", dtFloat, 8, false, "18446744073709551616.0"},
      {"1.5", dtFloat, 8, false, "1.5"},
      {".5e1", dtFloat, 8, false, "5.0"},
      {"'it''s'", dtString, 5, false, "'it''s'"},
      {"''", dtString, 1, true, "NULL"},
      {"NULL", dtNone, 0, true, "NULL"},
      {"TRUE", dtBoolean, 2, false, "TRUE"},
      {"#65", dtString, 3, false, "'A'"},
      {"#0065", dtString, 3, false, "'A'"},
      {"#233", dtString, 3, false, "'\xC3\xA9'"},
      {"#255", dtString, 3, false, "'\xC3\xBF'"},
  };
  for (const TCase& c : cases) {
    auto node = Parse(c.Text);
    EXPECT_EQ(node->FTokenType, etCONST) << c.Text;
    EXPECT_EQ(node->FDataType, c.DataType) << c.Text;
    EXPECT_EQ(node->FDataSize, c.DataSize) << c.Text;
    EXPECT_EQ(node->FIsNull, c.IsNull) << c.Text;
    EXPECT_EQ(DescribeExpression(*node), c.Tree) << c.Text;
    EXPECT_EQ(node->FTokenLiteral, c.Text);
  }
  // A character constant holds the character and its terminator in 3 bytes.
  EXPECT_EQ(Parse("#233")->FValue, (std::vector<uint8_t>{0xC3, 0xA9, 0}));
  EXPECT_EQ(Parse("#9")->FValue, (std::vector<uint8_t>{9, 0, 0}));
  EXPECT_EQ(Parse("CURRENT_GUID")->FDataSize, 39);
  EXPECT_EQ(Parse("CURRENT_DATE")->FDataType, dtDate);
}

TEST(ExpressionParser, NodesKeepTheirTextAndFirstPosition) {
  auto tree = Parse("  a +\r\n  (b * 2)");
  EXPECT_EQ(tree->FTokenLiteral, "a +   (b * 2)");
  EXPECT_EQ(tree->FLine, 1);
  EXPECT_EQ(tree->FColumn, 3);
  const TExpToken& product = *tree->FRightExpToken;
  EXPECT_EQ(product.FTokenLiteral, "b * 2");
  EXPECT_EQ(product.FLine, 2);
  EXPECT_EQ(product.FColumn, 4);
  EXPECT_EQ(product.FUpperExpToken, tree.get());
  EXPECT_EQ(tree->Depth(), 3);
}

TEST(ExpressionParser, RefusesWhatTheOptionsOrTheSyntaxDoNotAllow) {
  constexpr TParseModifiers kNone = 0;
  struct TCase {
    const char* Text;
    TParseModifiers Options;
    const char* Message;
    int32_t Column;
  } cases[] = {
      {"1.2.3", kAll, "Expected numeric expression but instead found 1.2.3 in SQL statement", 1},
      {"x + 1e+", kAll, "Expected numeric expression but instead found 1e+ in SQL statement", 5},
      {"1e999", kAll, "Expected numeric expression but instead found 1e999 in SQL statement", 1},
      {"#256", kAll, "Expected character constant but instead found #256 in SQL statement", 1},
      {"#", kAll, "Expected character constant but instead found # in SQL statement", 1},
      {"#4294967361", kAll,
       "Expected character constant but instead found #4294967361 in SQL statement", 1},
      {"a NOT b", kAll, "Expected expression but instead found b in SQL statement", 7},
      {"a IS b", kAll, "Expected NULL or NOT but instead found b in SQL statement", 6},
      {"a IS NOT b", kAll, "Expected NULL but instead found b in SQL statement", 10},
      {"a < = b", kAll, "Expected expression but instead found = in SQL statement", 5},
      {"a |", kAll, "Expected end of expression but instead found | in SQL statement", 3},
      {"a +", kAll, "Missing expression in SQL statement", 4},
      {"(a", kAll, "Missing ) in SQL statement", 3},
      {"SUM(a)", kNone, "Invalid expression SUM found in SQL statement", 1},
      {"COUNT(*)", pmAllowAllFields, "Invalid expression COUNT found in SQL statement", 1},
      {"*", kNone, "Invalid expression * found in SQL statement", 1},
      {"* + 1", kAll, "Invalid expression * found in SQL statement", 1},
      {"a = *", kAll, "Invalid expression * found in SQL statement", 5},
      {"t.* OR a", kAll, "Invalid expression t.* found in SQL statement", 1},
      {"(*)", kAll, "Invalid expression * found in SQL statement", 2},
      {"?", kNone, "Invalid expression ? found in SQL statement", 1},
      {"t.a", kNone, "Invalid expression . found in SQL statement", 2},
      {"t.*", pmAllowTableQualifier, "Invalid expression * found in SQL statement", 3},
      {"t.", kAll, "Missing identifier in SQL statement", 3},
      {"t.'a'", kAll, "Expected identifier but instead found 'a' in SQL statement", 3},
      {"a LIKE 'x'", kNone, "Invalid expression LIKE found in SQL statement", 3},
      {"a IS NULL", kNone, "Invalid expression IS found in SQL statement", 3},
      {"a IN (SELECT b FROM t)", kAll, "Invalid expression SELECT found in SQL statement", 7},
      {"LEFT(a)", kAll, "Expected FOR or , but instead found ) in SQL statement", 7},
      {"Left + 1", kAll, "Expected ( but instead found + in SQL statement", 6},
      {"SUBSTRING(a 2)", kAll, "Expected FROM or , but instead found 2 in SQL statement", 13},
      {"REPLACE(a WITH b c)", kAll, "Expected IN or , but instead found c in SQL statement", 18},
      {"CAST(a TO INTEGER)", kAll, "Expected AS or , but instead found TO in SQL statement", 8},
      {"CAST(a AS FOO)", kAll, "Expected SQL data type but instead found FOO in SQL statement", 11},
      {"TRIM(a FROM b)", kAll,
       "Expected LEADING, TRAILING, or BOTH but instead found a in SQL statement", 6},
      {"EXTRACT(CENTURY FROM d)", kAll,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or "
       "MSECOND but instead found CENTURY in SQL statement",
       9},
      {"IF(a 1 ELSE 2)", kAll, "Expected THEN or , but instead found 1 in SQL statement", 6},
      {"NULLIF(a 1)", kAll, "Expected , but instead found 1 in SQL statement", 10},
      {"MOD(a)", kAll, "Expected , but instead found ) in SQL statement", 6},
      {"CASE a THEN 1 END", kAll, "Expected WHEN but instead found THEN in SQL statement", 8},
      {"CASE WHEN a 1 END", kAll, "Expected THEN but instead found 1 in SQL statement", 13},
      {"CASE WHEN a THEN 1", kAll, "Missing END in SQL statement", 19},
      {"CASE WHEN a THEN 1 ELSE 2 3", kAll, "Expected END but instead found 3 in SQL statement",
       27},
  };
  for (const TCase& c : cases) {
    auto raised = Raised([&] { Parse(c.Text, c.Options); });
    EXPECT_EQ(raised.Code, CAIRN_SQLPARSE) << c.Text;
    EXPECT_EQ(raised.Message, c.Message) << c.Text;
    EXPECT_EQ(raised.Line, 1) << c.Text;
    EXPECT_EQ(raised.Column, c.Column) << c.Text;
  }
  // A 400-digit integer does not fit a double either.
  auto raised = Raised([] { Parse(std::string(400, '9')); });
  EXPECT_EQ(raised.Message, "Expected numeric expression but instead found " +
                                std::string(400, '9') + " in SQL statement");
}

TEST(ExpressionParser, ReadsDataTypesWithTheirLimits) {
  struct TCase {
    const char* Text;
    const char* Type;
  } valid[] = {
      {"SMALLINT", "SMALLINT"},
      {"WORD", "WORD"},
      {"integer", "INTEGER"},
      {"INT IDENTITY", "AUTOINC"},
      {"AUTOINC", "AUTOINC"},
      {"LARGEINT", "LARGEINT"},
      {"DECIMAL", "DECIMAL(scale 0)"},
      {"NUMERIC(12, 4)", "DECIMAL(scale 4)"},
      {"DECIMAL(12)", "DECIMAL(scale 0)"},
      {"FLOAT(10, 9)", "FLOAT"},
      {"MONEY", "MONEY"},
      {"CHARACTER(5)", "CHAR(5)"},
      {"CHAR(512)", "CHAR(512)"},
      {"VARCHAR(1)", "VARCHAR(1)"},
      {"WIDECHAR(256)", "WIDECHAR(256)"},
      {"GUID", "GUID"},
      {"BYTES(2)", "BYTES(2)"},
      {"BINARY(2)", "BYTES(2)"},
      {"VARBYTES(3)", "VARBYTES(3)"},
      {"VARBINARY(3)", "VARBYTES(3)"},
      {"DATE", "DATE"},
      {"TIME", "TIME"},
      {"TIMESTAMP", "TIMESTAMP"},
      {"BOOLEAN", "BOOLEAN"},
      {"BOOL", "BOOLEAN"},
      {"BIT", "BOOLEAN"},
      {"BLOB", "BLOB"},
      {"LONGVARBINARY", "BLOB"},
      {"LONGVARCHAR", "MEMO"},
      {"MEMO", "MEMO"},
      {"GRAPHIC", "GRAPHIC"},
  };
  for (const TCase& c : valid) {
    TExpressionParser parser;
    parser.SetExpression(c.Text, 1, 1);
    parser.NextToken();
    TDataTypeSpec type;
    ASSERT_TRUE(parser.ParseDataType(type, false)) << c.Text;
    EXPECT_TRUE(parser.CheckToken(tkEndOfText)) << c.Text;
    EXPECT_EQ(DataTypeText(type), c.Type) << c.Text;
  }
  const std::string length = "Length argument must be greater than 0 and less than or equal to 512";
  const std::string scale =
      "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";
  struct TFault {
    const char* Text;
    std::string Message;
    int32_t Column;
  } faults[] = {
      {"VARCHAR(0)", length, 9},
      {"VARCHAR(513)", length, 9},
      {"VARCHAR(-1)", length, 9},
      {"VARCHAR(4294967297)", length, 9},
      {"VARCHAR('a')", length, 9},
      {"WIDECHAR(257)", length, 10},
      {"DECIMAL(10,5)", scale, 12},
      {"DECIMAL(10,-1)", scale, 12},
      {"DECIMAL(x)", "Expected Integer but instead found x in SQL statement", 9},
      {"VARCHAR 10", "Expected ( but instead found 10 in SQL statement", 9},
      {"CHAR(10", "Missing ) in SQL statement", 8},
      {"TEXT", "Expected SQL data type but instead found TEXT in SQL statement", 1},
  };
  for (const TFault& c : faults) {
    auto raised = Raised([&] {
      TExpressionParser parser;
      parser.SetExpression(c.Text, 1, 1);
      parser.NextToken();
      TDataTypeSpec type;
      parser.ParseDataType(type, false);
    });
    EXPECT_EQ(raised.Message, c.Message) << c.Text;
    EXPECT_EQ(raised.Column, c.Column) << c.Text;
  }
  TExpressionParser parser;
  parser.SetExpression("NOBACKUP", 1, 1);
  parser.NextToken();
  TDataTypeSpec type;
  EXPECT_FALSE(parser.ParseDataType(type, true));
  EXPECT_TRUE(parser.CheckTokenSymbol("NOBACKUP"));
}

// 100,000 opening parentheses, or a chain of 100,000 operators, would
// overflow the stack of the parser or of any walk over its tree.
TEST(ExpressionParser, CapsTheNestingAndTheDepthOfItsTrees) {
  const std::string message = "Maximum nesting depth of 1000 exceeded in SQL statement";
  auto raised = Raised([] { Parse(std::string(100000, '(') + "a"); });
  EXPECT_EQ(raised.Message, message);
  EXPECT_EQ(raised.Column, 1001);
  std::string ors = "a";
  for (int i = 0; i < 100000; ++i) ors += " OR a";
  raised = Raised([&] { Parse(ors); });
  EXPECT_EQ(raised.Message, message);
  EXPECT_EQ(raised.Column, 5 * 1000 - 2);  // the 1000th OR
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  raised = Raised([&] { Parse(sum); });
  EXPECT_EQ(raised.Message, message);
  EXPECT_EQ(raised.Column, 2 * 1000);
  raised = Raised([] {
    std::string calls;
    for (int i = 0; i < 100000; ++i) calls += "ABS(";
    Parse(calls);
  });
  EXPECT_EQ(raised.Message, message);

  // Just within the limits: 998 parentheses and a chain of 999 operators.
  EXPECT_EQ(Parse(std::string(998, '(') + "a" + std::string(998, ')'))->Depth(), 1);
  std::string chain = "a";
  for (int i = 0; i < 999; ++i) chain += " AND a";
  auto tree = Parse(chain);
  EXPECT_EQ(tree->Depth(), kMaxExpressionDepth);
  auto copy = tree->Copy();
  EXPECT_TRUE(copy->Compare(*tree));
  EXPECT_EQ(copy->Depth(), kMaxExpressionDepth);
}

TEST(ExpressionParser, CopiesAndComparesWholeTrees) {
  auto tree = Parse("CASE a WHEN 1 THEN UPPER(b) ELSE 'x' END || t.c");
  auto copy = tree->Copy();
  EXPECT_TRUE(copy->Compare(*tree));
  EXPECT_EQ(copy->FUpperExpToken, nullptr);
  EXPECT_EQ(copy->FLeftExpToken->FUpperExpToken, copy.get());
  EXPECT_EQ(DescribeExpression(*copy), DescribeExpression(*tree));
  // Names compare ignoring case; values and operators do not.
  EXPECT_TRUE(Parse("T.A = 1")->Compare(*Parse("t.a = 1")));
  EXPECT_FALSE(Parse("a = 1")->Compare(*Parse("a = 2")));
  EXPECT_FALSE(Parse("a = 1")->Compare(*Parse("a = '1'")));
  EXPECT_FALSE(Parse("a = 1")->Compare(*Parse("a <> 1")));
  EXPECT_FALSE(Parse("COALESCE(a, b)")->Compare(*Parse("COALESCE(a, b, c)")));
}

// The word of a registered custom function calls it with exactly its
// number of arguments.
TEST(ExpressionParser, CallsRegisteredCustomFunctions) {
  auto definitions = [](void*, uint16_t& count, std::vector<TFunctionDefinition>& list, uint16_t) {
    TFunctionDefinition twice;
    twice.Name = "Twice";
    twice.ResultType = dtInteger;
    twice.ParamCount = 2;
    list = {twice};
    count = 1;
    return true;
  };
  TDataEngine& engine = Engine();
  engine.SetGetFunctionsCallback(nullptr, definitions);
  engine.Initialize("cairn.lck");
  EXPECT_EQ(Described("twice(a, b + 1) + twice(1, 2)"), "(ADD (Twice a (ADD b 1)) (Twice 1 2))");
  auto node = Parse("TWICE(1, 2)");
  EXPECT_EQ(node->FTokenOperator, eoCUSTOMFUNC);
  EXPECT_EQ(node->FDataType, dtInteger);
  EXPECT_EQ(node->FFunctionDefinition, engine.GetFunctionDefinitionByName("twice"));
  EXPECT_EQ(Raised([] { Parse("Twice(1)"); }).Message,
            "Expected , but instead found ) in SQL statement");
  EXPECT_EQ(Raised([] { Parse("Twice(1, 2, 3)"); }).Message,
            "Expected ) but instead found , in SQL statement");
  EXPECT_EQ(Described("[Twice]"), "Twice");
  engine.Reset();
  engine.SetGetFunctionsCallback(nullptr, nullptr);
  EXPECT_EQ(Described("Twice"), "Twice");
}

}  // namespace
}  // namespace cairn
