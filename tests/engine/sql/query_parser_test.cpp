#include "engine/sql/data_query.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/expression_description.h"
#include "engine/sql/query_description.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;

std::unique_ptr<TDataQuery> Parse(const std::string& text, int32_t line = 1, int32_t column = 1) {
  TExpressionParser parser;
  BeginStatement(parser, text, line, column, "data");
  auto query = std::make_unique<TDataQuery>();
  query->ParseQuery(parser);
  return query;
}

// The description lines joined with " | ", or the error raised.
std::string Described(const std::string& text) {
  std::string out;
  try {
    for (const std::string& line : DescribeQuery(*Parse(text))) {
      out += (out.empty() ? "" : " | ") + line;
    }
  } catch (const ECairnEngineError& e) {
    return e.what();
  }
  return out;
}

const std::string kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

TEST(QueryParser, ParsesEveryStatementKindWithItsOptions) {
  struct TCase {
    const char* Text;
    const char* Description;
  } cases[] = {
      {"SELECT * FROM t", "SELECT | column: * | from: t"},
      {"select distinct a AS x, b y, t.c FROM t1 AS t, [u 2] u2 exclusive WHERE a = 1 "
       "GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY a DESC, b ASC NOCASE TOP 10 LOCALE ANSI "
       "ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       "SELECT | distinct | column: a AS x | column: b AS y | column: t.c | from: t1 AS t | "
       "from: u 2 AS u2 EXCLUSIVE | where: (EQ a 1) | group by: a | group by: 2 | "
       "having: (GT (COUNT *) 1) | order by: a DESC | order by: b | order by nocase | top: 10 | "
       "locale: 0 | encrypted with: '***' | no join optimizations | join optimize costs"},
      {"SELECT ALL a, t.* INTO Memory\\r FROM t ORDER BY 1 DESCENDING, 2 ASCENDING",
       "SELECT | column: a | column: t.* | into: Memory\\r | from: t | order by: 1 DESC | "
       "order by: 2"},
      {"SELECT @@IDENTITY", "SELECT | @@IDENTITY"},
      {"SELECT a FROM t JOIN u ON t.id = u.id INNER JOIN v ON v.x = u.x "
       "LEFT OUTER JOIN w ON w.y = v.y RIGHT JOIN x ON 1 = 1",
       "SELECT | column: a | from: t | from: u | from: v | from: w | from: x | "
       "join: INNER u ON (EQ t.id u.id) | join: INNER v ON (EQ v.x u.x) | "
       "join: LEFT OUTER w ON (EQ w.y v.y) | join: RIGHT OUTER x ON (EQ 1 1)"},
      {"SELECT a FROM ((t JOIN u ON t.a = u.a) LEFT JOIN v ON v.b = u.b), (w)",
       "SELECT | column: a | from: t | from: u | from: v | from: w | "
       "join: INNER u ON (EQ t.a u.a) | join: LEFT OUTER v ON (EQ v.b u.b)"},
      {"(SELECT a FROM t) UNION (SELECT b FROM u) UNION ALL SELECT c FROM v "
       "INTERSECT DISTINCT SELECT d FROM w EXCEPT ALL SELECT e FROM x",
       "SELECT | column: a | from: t | UNION: |   SELECT |   column: b |   from: u | "
       "UNION ALL: |   SELECT |   column: c |   from: v | INTERSECT: |   SELECT |   column: d |"
       "   from: w | EXCEPT ALL: |   SELECT |   column: e |   from: x"},
      {"(SELECT a FROM t INTERSECT ALL SELECT b FROM u EXCEPT SELECT c FROM v)",
       "SELECT | column: a | from: t | INTERSECT ALL: |   SELECT |   column: b |   from: u | "
       "EXCEPT: |   SELECT |   column: c |   from: v"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d NOT IN (SELECT e FROM v) "
       "AND f = ?",
       "SELECT | column: a | from: t | where: (AND (AND (SUBIN a <SELECT b FROM u WHERE c = ?>) "
       "(NOTSUBIN d <SELECT e FROM v>)) (EQ f ?)) | parameters: 2 | sub-query 1: |   SELECT |"
       "   column: b |   from: u |   where: (EQ c ?) | sub-query 2: |   SELECT |   column: e |"
       "   from: v"},
      {"INSERT INTO t VALUES (1, 'x', ?)",
       "INSERT | into: t | value: 1 | value: 'x' | value: ? | parameters: 1"},
      {"INSERT INTO t AS x EXCLUSIVE (a, [b c]) VALUES (1 + 2, NULL) COMMIT INTERVAL 100 FLUSH",
       "INSERT | into: t AS x EXCLUSIVE | column: a | column: b c | value: (ADD 1 2) | "
       "value: NULL | commit interval: 100 | commit flush"},
      {"INSERT INTO t (a) SELECT b FROM u COMMIT FLUSH",
       "INSERT | into: t | column: a | commit flush | select: |   SELECT |   column: b |"
       "   from: u"},
      {"INSERT INTO t (SELECT b FROM u)",
       "INSERT | into: t | select: |   SELECT |   column: b |   from: u"},
      {"UPDATE t x SET a = a + 1, b = ? FROM u WHERE x.id = u.id COMMIT INTERVAL 5 "
       "NOJOINOPTIMIZE",
       "UPDATE | table: t AS x | set: a = (ADD a 1) | set: b = ? | from: u | "
       "where: (EQ x.id u.id) | commit interval: 5 | no join optimizations | parameters: 1"},
      {"UPDATE t EXCLUSIVE SET a = NULL", "UPDATE | table: t EXCLUSIVE | set: a = NULL"},
      {"DELETE FROM t, u WHERE t.id = u.id JOINOPTIMIZECOSTS",
       "DELETE | from: t | from: u | where: (EQ t.id u.id) | join optimize costs"},
      {"DELETE FROM t COMMIT FLUSH", "DELETE | from: t | commit flush"},
      {"CREATE TABLE IF NOT EXISTS db\\t (id AUTOINC NOT NULL PRIMARY KEY, "
       "name VARCHAR(40) DESCRIPTION 'Name' NULLABLE UNIQUE DEFAULT 'x' MIN 'a' MAXIMUM 'z' "
       "CHARCASE UPPER COMPRESS 0, amount DECIMAL(10,2) DEFAULT -1.5 MINIMUM +0 MAX 1e3, "
       "born DATE DEFAULT CURRENT_DATE, notes MEMO COMPRESS 6, "
       "CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (name DESC, id ASCENDING) COMPRESS FULL "
       "NOKEYSTATS TEXT INDEX (notes, name) STOP WORDS ' a  the ' SPACE CHARS ' -' + #9 "
       "INCLUDE CHARS '_' DESCRIPTION 'People' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 "
       "LOCALE CODE 0 ENCRYPTED WITH 'pw' USER MAJOR VERSION 2 USER MINOR VERSION 3 "
       "LAST AUTOINC 100)",
       "CREATE TABLE | if not exists | table: db\\t | column: id AUTOINC NOT NULL | "
       "column: name VARCHAR(40) DESCRIPTION 'Name' NULLABLE DEFAULT 'x' MIN 'a' MAX 'z' "
       "CHARCASE UPPER COMPRESS 0 | column: amount DECIMAL(scale 2) DEFAULT '-1.5' MIN '+0' "
       "MAX '1e3' | column: born DATE DEFAULT 'CURRENT_DATE' | column: notes MEMO COMPRESS 6 | "
       "index: (id) UNIQUE | index: name (name) UNIQUE | "
       "index: CONSTRAINT pk (name DESC, id) UNIQUE NOCASE COMPRESS FULL NOKEYSTATS | "
       "text index: (notes, name) | stop words: 'a the' | space chars: ' -\t' | "
       "include chars: '_' | description: 'People' | index page size: 8192 | "
       "blob block size: 1024 | locale: 0 | encrypted with: '***' | user major version: 2 | "
       "user minor version: 3 | last autoinc: 100"},
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 4096)",
       "CREATE TABLE | table: t | column: a INTEGER | index page size: 4096"},
      {"CREATE TABLE t (a INT IDENTITY, b INT,)",
       "CREATE TABLE | table: t | column: a AUTOINC | column: b INTEGER"},
      {"CREATE TABLE t (a GUID, USER MINOR VERSION 1 USER MAJOR VERSION 4)",
       "CREATE TABLE | table: t | column: a GUID | user major version: 4 | "
       "user minor version: 1"},
      {"CREATE TABLE t (a CHAR(2) TEXT INDEX () DESCRIPTION d)",
       "CREATE TABLE | table: t | column: a CHAR(2) | text index: () | description: 'd'"},
      {"ALTER TABLE t ADD COLUMN IF NOT EXISTS c VARCHAR(10) AT 2 NOT NULL, "
       "REDEFINE b bb INTEGER AT 1, REDEFINE IF EXISTS d WORD, REDEFINE e DESCRIPTION 'x', "
       "REDEFINE f [DATE], DROP COLUMN IF EXISTS f, DROP g, ADD CONSTRAINT k PRIMARY KEY (c), "
       "REDEFINE NOCASE PRIMARY KEY (c, bb), DROP CONSTRAINT k PRIMARY KEY, DROP PRIMARY KEY, "
       "LAST AUTOINC 7 NOBACKUP",
       "ALTER TABLE | table: t | add column: c VARCHAR(10) AT 2 NOT NULL IF NOT EXISTS | "
       "redefine column: b AS bb INTEGER AT 1 | redefine column: d WORD IF EXISTS | "
       "redefine column: e DESCRIPTION 'x' | redefine column: f AS DATE | "
       "drop column: f IF EXISTS | drop column: g | add primary key: CONSTRAINT k (c) UNIQUE | "
       "redefine primary key: (c, bb) UNIQUE NOCASE | drop primary key CONSTRAINT k | "
       "drop primary key | last autoinc: 7 | no backups"},
      {"ALTER TABLE itzarn ENCRYPTED WITH 'it''s'",
       "ALTER TABLE | table: itzarn | encrypted with: '***'"},
      {"ALTER TABLE itzarn ENCRYPTED WITH ''", "ALTER TABLE | table: itzarn | not encrypted"},
      {"ALTER TABLE IF EXISTS t", "ALTER TABLE | if exists | table: t"},
      {"ALTER TABLE t ADD x INT UNIQUE",
       "ALTER TABLE | table: t | add column: x INTEGER | "
       "index: x (x) UNIQUE"},
      {"ALTER TABLE t DROP a, DESCRIPTION 'd' BLOB BLOCK SIZE 2048 LOCALE ansi",
       "ALTER TABLE | table: t | drop column: a | description: 'd' | blob block size: 2048 | "
       "locale: 0"},
      {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a, b DESCENDING) COMPRESS DUPBYTE",
       "CREATE INDEX | if not exists | table: t | index: ix (a, b DESC) UNIQUE NOCASE "
       "COMPRESS DUPBYTE"},
      {"CREATE INDEX ix ON t (a) COMPRESS TRAILBYTE NOKEYSTATS",
       "CREATE INDEX | table: t | index: ix (a) COMPRESS TRAILBYTE NOKEYSTATS"},
      {"create nocase index ix on t (a desc) compress none",
       "CREATE INDEX | table: t | index: ix (a DESC) NOCASE"},
      {"DROP INDEX IF EXISTS t.ix", "DROP INDEX | if exists | table: t | index: ix"},
      {"DROP INDEX t", "DROP INDEX | table: t | index: PRIMARY"},
      {"DROP TABLE IF EXISTS Memory\\t", "DROP TABLE | if exists | table: Memory\\t"},
      {"EMPTY TABLE t", "EMPTY TABLE | table: t"},
      {"VERIFY TABLE IF EXISTS t", "VERIFY TABLE | if exists | table: t"},
      {"UPGRADE TABLE t", "UPGRADE TABLE | table: t"},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE | table: t | force index rebuild"},
      {"OPTIMIZE TABLE t ON ix NOBACKUP", "OPTIMIZE TABLE | table: t | on: ix | no backups"},
      {"RENAME TABLE IF EXISTS t TO u", "RENAME TABLE | if exists | table: t | to: u"},
      {"EXPORT TABLE t EXCLUSIVE TO \"out.csv\" DELIMITER #9 WITH HEADERS COLUMNS (a, b) "
       "DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','",
       "EXPORT TABLE | table: t | exclusive | file: out.csv | delimiter: '\t' | with headers | "
       "column: a | column: b | date format: 'dd.mm.yyyy' | time format: 'hh:mm' | "
       "decimal separator: ','"},
      {"IMPORT TABLE t FROM [in.txt] DELIMITER ';'",
       "IMPORT TABLE | table: t | file: in.txt | delimiter: ';' | date format: 'yyyy-mm-dd' | "
       "time format: 'hh:mm:ss.zzz ampm' | decimal separator: '.'"},
      {"START TRANSACTION WITH a, db\\b", "START TRANSACTION | table: a | table: db\\b"},
      {"start transaction", "START TRANSACTION"},
      {"ROLLBACK WORK", "ROLLBACK"},
      {"COMMIT WORK FLUSH", "COMMIT | flush"},
      {"COMMIT;", "COMMIT"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Described(c.Text), c.Description) << c.Text;
}

TEST(QueryParser, StatementTextsAndParametersFollowTheText) {
  auto query = Parse(
      "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b > ?) AND c = ?\n"
      "UNION SELECT d FROM v WHERE d = ?;  'text after the statement is not read");
  EXPECT_EQ(query->FStatementText,
            "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b > ?) AND c = ?\n"
            "UNION SELECT d FROM v WHERE d = ?");
  ASSERT_EQ(query->FSubQueries.size(), 1u);
  EXPECT_EQ(query->FSubQueries[0]->FStatementText, "SELECT b FROM u WHERE b > ?");
  EXPECT_EQ(query->FSubQueries[0]->FParentQuery, query.get());
  EXPECT_EQ(query->FSubQueries[0]->FSubSelectType, TSubSelectType::stSubSelect);
  ASSERT_EQ(query->FMergeQueries.size(), 1u);
  EXPECT_EQ(query->FMergeQueries[0]->FStatementText, "SELECT d FROM v WHERE d = ?");
  EXPECT_EQ(query->FMergeQueries[0]->FMergeType, mtUnion);
  const TExpToken& in = *query->FWhereExpressionTokens->FLeftExpToken;
  EXPECT_EQ(in.FArgumentExpTokens[1]->FSourceObject, query->FSubQueries[0].get());
  // The parameters in the order they appear, wherever they stand.
  ASSERT_EQ(query->FConstantParameters.size(), 3u);
  EXPECT_EQ(query->FConstantParameters[0]->FColumn, 55);
  EXPECT_EQ(query->FConstantParameters[1]->FColumn, 66);
  EXPECT_EQ(query->FConstantParameters[2]->FLine, 2);
  EXPECT_EQ(query->FConstantParameters[1],
            query->FWhereExpressionTokens->FRightExpToken->FRightExpToken.get());
  EXPECT_EQ(query->FResultFields[0].FExpressionLiteral, "a");
  EXPECT_EQ(query->FSourceTables[0]->FColumn, 15);
}

TEST(QueryParser, KeepsThePasswordAndTheKeywordRules) {
  auto query = Parse("ALTER TABLE itzarn\r\nENCRYPTED WITH 'it''s'");
  EXPECT_TRUE(query->FEncryptedSet);
  EXPECT_TRUE(query->FEncrypted);
  EXPECT_EQ(query->FEncryptionPassword, "it's");
  query = Parse("ALTER TABLE itzarn ENCRYPTED WITH ''");
  EXPECT_TRUE(query->FEncryptedSet);
  EXPECT_FALSE(query->FEncrypted);
  EXPECT_EQ(query->FEncryptionPassword, "");
  // Bracketed and quoted words are names, never keywords.
  EXPECT_EQ(Described("CREATE TABLE [TABLE] (\"TABLE\" INT, [Text] MEMO, \"Left\" CHAR(1))"),
            "CREATE TABLE | table: TABLE | column: TABLE INTEGER | column: Text MEMO | "
            "column: Left CHAR(1)");
  EXPECT_EQ(Described("sElEcT [Left] FrOm t wHeRe \"Left\" LiKe 'a%'"),
            "SELECT | column: Left | from: t | where: (LIKE Left 'a%')");
}

TEST(QueryParser, ReportsSyntaxErrorsAtTheOffendingToken) {
  struct TCase {
    const char* Text;
    std::string Message;
    int32_t Line;
    int32_t Column;
  } cases[] = {
      {"alter table itzarn encrypted with secret",
       "Expected String but instead found secret in ALTER TABLE SQL statement", 1, 35},
      {"ALTER\r\nTABLE t ENCRYPTED WITH x",
       "Expected String but instead found x in ALTER TABLE SQL statement", 2, 24},
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 4096)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
      {"SELEC 1", "Expected " + kStatementWords + " but instead found SELEC in SQL statement", 1,
       1},
      {"  -- nothing\n", "Missing " + kStatementWords + " in SQL statement", 2, 1},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      {"ALTER [TABLE] t", "Expected TABLE but instead found [TABLE] in SQL statement", 1, 7},
      {"CREATE UNIQUE TABLE t",
       "Expected INDEX but instead found TABLE in CREATE INDEX SQL statement", 1, 15},
      {"SELECT a FROM t alias x",
       "Expected end of statement but instead found x in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t WHERE a = b = c",
       "Expected end of statement but instead found = in SELECT SQL statement", 1, 29},
      {"SELECT 1", "Missing FROM in SELECT SQL statement", 1, 9},
      {"SELECT @ IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement", 1, 10},
      {"SELECT a FROM t UNION DELETE FROM t",
       "Expected SELECT but instead found DELETE in SELECT SQL statement", 1, 23},
      {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
      {"SELECT Left FROM t", "Expected ( but instead found FROM in SELECT SQL statement", 1, 13},
      {"SELECT a FROM t WHERE b = 'abc", "Missing ' in SELECT SQL statement", 1, 31},
      {"SELECT a FROM t ORDER BY COUNT(*)",
       "Invalid expression COUNT found in SELECT SQL statement", 1, 26},
      {"SELECT a FROM t GROUP BY ?", "Invalid expression ? found in SELECT SQL statement", 1, 26},
      {"SELECT ? FROM t", "Invalid expression ? found in SELECT SQL statement", 1, 8},
      {"SELECT a FROM t JOIN u ON a = (SELECT 1)",
       "Expected ) but instead found 1 in SELECT SQL statement", 1, 39},
      {"SELECT a FROM t FULL JOIN u ON a = b",
       "Invalid expression FULL found in SELECT SQL statement", 1, 17},
      {"SELECT a FROM (t JOIN u ON a = b", "Missing ) in SELECT SQL statement", 1, 33},
      {"SELECT a FROM t LEFT u ON a = b",
       "Expected JOIN but instead found u in SELECT SQL statement", 1, 22},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u", "Missing ) in SELECT SQL statement", 1, 44},
      {"DELETE FROM t WHERE a IN (SELECT FROM u) OR",
       "Expected FROM but instead found ) in SELECT SQL statement", 1, 40},
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) OR",
       "Missing expression in DELETE SQL statement", 1, 46},
      {"INSERT INTO t SET a = 1",
       "Expected VALUES or SELECT but instead found SET in INSERT SQL statement", 1, 15},
      {"INSERT INTO t VALUES (?, 1) COMMIT",
       "Missing INTERVAL and/or FLUSH in INSERT SQL statement", 1, 35},
      {"INSERT INTO t VALUES (a IN (SELECT b FROM u))",
       "Invalid expression SELECT found in INSERT SQL statement", 1, 29},
      {"UPDATE t SET a = 1 COMMIT INTERVAL 0",
       "Expected Integer between 1 and 2147483647 but instead found 0 in UPDATE SQL statement", 1,
       36},
      {"UPDATE t SET t.a = 1", "Expected = but instead found . in UPDATE SQL statement", 1, 15},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 27},
      {"CREATE TABLE t (a WIDECHAR(257))",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 28},
      {"CREATE TABLE t (a VARCHAR(4294967297))",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 27},
      {"CREATE TABLE t (a DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0",
       1, 30},
      {"CREATE TABLE t (a INT USER MAJOR VERSION 65536)",
       "Expected Integer between 0 and 65535 but instead found 65536 in CREATE TABLE SQL "
       "statement",
       1, 42},
      {"ALTER TABLE t USER MINOR VERSION -1",
       "Expected Integer but instead found - in ALTER TABLE SQL statement", 1, 34},
      {"ALTER TABLE t USER VERSION 1",
       "Expected MAJOR or MINOR but instead found VERSION in ALTER TABLE SQL statement", 1, 20},
      {"ALTER TABLE t LAST AUTOINC 4294967296",
       "Expected Integer between 0 and 2147483647 but instead found 4294967296 in ALTER TABLE "
       "SQL statement",
       1, 28},
      {"ALTER TABLE t INDEX PAGE SIZE 99999999999999999999999",
       "Expected Integer between 0 and 2147483647 but instead found 99999999999999999999999 in "
       "ALTER TABLE SQL statement",
       1, 31},
      {"SELECT a FROM t TOP 4294967297",
       "Expected Integer between 0 and 2147483647 but instead found 4294967297 in SELECT SQL "
       "statement",
       1, 21},
      {"ALTER TABLE t ADD c INT AT 4294967297",
       "Expected Integer between 0 and 2147483647 but instead found 4294967297 in ALTER TABLE "
       "SQL statement",
       1, 28},
      {"ALTER TABLE t ADD c MEMO COMPRESS 256",
       "Expected Integer between 0 and 255 but instead found 256 in ALTER TABLE SQL statement", 1,
       35},
      {"ALTER TABLE t ADD c", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
      {"ALTER TABLE t DROP", "Missing column name in ALTER TABLE SQL statement", 1, 19},
      {"EXPORT TABLE t TO f DELIMITER ''",
       "Expected single ASCII character but instead found '' in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO f DELIMITER 'ab'",
       "Expected single ASCII character but instead found 'ab' in EXPORT TABLE SQL statement", 1,
       31},
      {"IMPORT TABLE t FROM f DECIMAL '\xC3\xA9'",
       "Expected single ASCII character but instead found '\xC3\xA9' in IMPORT TABLE SQL "
       "statement",
       1, 31},
      {"EXPORT TABLE t TO f DELIMITER 1",
       "Expected constant text but instead found 1 in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO f DELIMITER ';' + x",
       "Expected constant text but instead found x in EXPORT TABLE SQL statement", 1, 37},
      {"EXPORT TABLE t TO f DELIMITER ';' + #9",
       "Expected single ASCII character but instead found ';' + #9 in EXPORT TABLE SQL statement",
       1, 31},
      {"EXPORT TABLE t TO 'f'",
       "Expected file name but instead found 'f' in EXPORT TABLE SQL statement", 1, 19},
      {"EXPORT TABLE t TO f WITH COLUMNS (a)",
       "Expected HEADERS but instead found COLUMNS in EXPORT TABLE SQL statement", 1, 26},
      {"CREATE TABLE t (a INT LOCALE CODE 1234)",
       "Expected locale code but instead found 1234 in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE t (a INT LOCALE German)",
       "Expected locale constant but instead found German in CREATE TABLE SQL statement", 1, 30},
      {"CREATE TABLE t (a INT DEFAULT x)",
       "Expected default expression but instead found x in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE t (a INT MIN -x)",
       "Expected minimum expression but instead found x in CREATE TABLE SQL statement", 1, 28},
      {"CREATE TABLE t (a INT MAX)",
       "Expected maximum expression but instead found ) in CREATE TABLE SQL statement", 1, 26},
      {"CREATE TABLE t (a INT CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL "
       "statement",
       1, 32},
      {"CREATE TABLE t (a INT NOT KEY)",
       "Expected NULL but instead found KEY in CREATE TABLE SQL statement", 1, 27},
      {"CREATE TABLE t (a INT, PRIMARY KEY (a) COMPRESS ALL)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE TABLE SQL "
       "statement",
       1, 49},
      {"CREATE TABLE t (a INT, UNIQUE KEY (a))",
       "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE t (a INT", "Missing ) in CREATE TABLE SQL statement", 1, 22},
      {"CREATE TABLE t (a INT, b INT c INT)",
       "Expected ) but instead found c in CREATE TABLE SQL statement", 1, 30},
      {"CREATE TABLE t (Text MEMO)",
       "Expected INDEX but instead found MEMO in CREATE TABLE SQL statement", 1, 22},
      {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement", 1, 15},
      {"CREATE TABLE IF EXISTS t (a INT)",
       "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 17},
      {"CREATE INDEX ix t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1,
       17},
      {"DROP INDEX t.'x'", "Expected index name but instead found 'x' in DROP INDEX SQL statement",
       1, 14},
      {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1, 16},
      {"EMPTY TABLE", "Missing table name in EMPTY TABLE SQL statement", 1, 12},
      {"START TRANSACTION WITH a,", "Missing table name in START TRANSACTION SQL statement", 1, 26},
      {"COMMIT WORK NOW", "Expected end of statement but instead found NOW in COMMIT SQL statement",
       1, 13},
  };
  for (const TCase& c : cases) {
    auto raised = Raised([&] { Parse(c.Text); });
    EXPECT_EQ(raised.Code, CAIRN_SQLPARSE) << c.Text;
    EXPECT_EQ(raised.Message, c.Message) << c.Text;
    EXPECT_EQ(raised.Line, c.Line) << c.Text;
    EXPECT_EQ(raised.Column, c.Column) << c.Text;
  }
}

TEST(QueryParser, FormatsTheExactMessagesOfTheEngine) {
  auto raised = Raised([] { Parse("ALTER TABLE itzarn\r\nENCRYPTED WITH secret"); });
  EXPECT_EQ(raised.What,
            "Cairn Engine Error # 11949 SQL parsing error - Expected String but instead found "
            "secret in ALTER TABLE SQL statement at line 2, column 16");
  // The second statement of a script, parsed with its position in the
  // script, reports that position.
  const std::string script = "SELECT * FROM t;\r\n\r\nSELEC 1";
  TExpressionParser parser;
  BeginStatement(parser, script, 1, 1);
  TDataQuery first;
  first.ParseQuery(parser);
  ASSERT_TRUE(parser.CheckToken(';'));
  const TTextPosition next = parser.ScanPosition();
  const std::string expected = "Cairn Engine Error # 11949 SQL parsing error - Expected " +
                               kStatementWords +
                               " but instead found SELEC in SQL statement at line 3, column 1";
  EXPECT_EQ(Raised([&] { Parse(script.substr(next.Offset), next.Line, next.Column); }).What,
            expected);
  EXPECT_EQ(Raised([] { Parse("SELEC 1", 3, 1); }).What, expected);
}

TEST(QueryParser, AFailedParseLeavesNothingBehind) {
  TExpressionParser parser;
  BeginStatement(parser, "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?) AND", 1, 1);
  TDataQuery query;
  EXPECT_EQ(Raised([&] { query.ParseQuery(parser); }).Code, CAIRN_SQLPARSE);
  EXPECT_EQ(query.FQueryType, qtUnknown);
  EXPECT_TRUE(query.FConstantParameters.empty());
  EXPECT_TRUE(query.FSubQueries.empty());
  EXPECT_TRUE(query.FResultFields.empty());
  EXPECT_EQ(parser.FObjectContext, nullptr);
}

// Sub-selects nest through the expression parser; the nesting limit holds
// across them, and long lists are read without recursion.
TEST(QueryParser, BoundsTheNestingOfSubSelects) {
  std::string nested = "SELECT a FROM t";
  for (int i = 0; i < 2000; ++i) nested += " WHERE a IN (SELECT a FROM t";
  auto raised = Raised([&] { Parse(nested); });
  EXPECT_EQ(raised.Message, "Maximum nesting depth of 1000 exceeded in SELECT SQL statement");
  std::string sources =
      "SELECT a FROM " + std::string(100000, '(') + "t" + std::string(100000, ')') + " WHERE a = 1";
  EXPECT_EQ(Described(sources), "SELECT | column: a | from: t | where: (EQ a 1)");
  std::string unions = "SELECT a FROM t";
  for (int i = 0; i < 10000; ++i) unions += " UNION SELECT a FROM t";
  EXPECT_EQ(Parse(unions)->FMergeQueries.size(), 10000u);
}

}  // namespace
}  // namespace cairn
