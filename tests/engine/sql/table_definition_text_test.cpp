// The text that creates a table again: run, it gives a table described as
// the first one.
#include <gtest/gtest.h>

#include <tuple>

#include "engine/cursor/table_copy.h"
#include "engine/sql/statement_text.h"
#include "engine/sql/table_definition_text.h"
#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

class TableDefinitionText : public TStatementTest {
 protected:
  TTableDescription Describe(const std::string& table) {
    TDataTable& t = Open(Db(), table);
    TTableDescription d = DescribeTableCopy(t, false, true);
    Close(Db(), t);
    return d;
  }
  // Creates `copy` from the text of `table`; the text.
  std::string Recreate(const std::string& table, const std::string& copy) {
    const std::string text = cairn::TableDefinitionText(copy, Describe(table));
    for (const TScriptStatement& s : SplitScript(text)) Run(s.Text);
    return text;
  }
};

void ExpectSameStructure(const TTableDescription& a, const TTableDescription& b) {
  const auto options = [](const TTableDescription& d) {
    return std::tie(d.LocaleID, d.UserMajorVersion, d.UserMinorVersion, d.Encrypted, d.Description,
                    d.IndexPageSize, d.BlobBlockSize, d.IndexCount, d.TextIndexParams);
  };
  EXPECT_TRUE(options(a) == options(b));
  ASSERT_EQ(a.Fields.size(), b.Fields.size());
  for (size_t i = 0; i < a.Fields.size(); ++i) {
    const auto stated = [](const TFieldDefinition& f) {
      return std::tie(f.FieldName, f.Description, f.DataType, f.SubType, f.Length, f.Decimals,
                      f.Required, f.CharCase, f.Default, f.Minimum, f.Maximum, f.Compression);
    };
    EXPECT_TRUE(stated(a.Fields[i]) == stated(b.Fields[i])) << a.Fields[i].FieldName;
  }
  const auto indexes = {0, 1, 2, 3, kFullTextIndexPos};
  for (int i : indexes) {
    const auto stated = [](const TIndexDefinition& x) {
      return std::tie(x.IndexName, x.KeyUnique, x.KeyCaseInsensitive, x.KeyCompressionType,
                      x.KeyFieldCount, x.KeyFields, x.KeyDescendingFields, x.NoKeyStatistics);
    };
    EXPECT_TRUE(stated(a.Indexes[i]) == stated(b.Indexes[i])) << "index " << i;
  }
}

TEST_F(TableDefinitionText, CreatesATableWithTheSameColumnsIndexesAndOptions) {
  Run("CREATE TABLE t ("
      " id AUTOINC,"
      " \"first name\" VARCHAR(40) DESCRIPTION 'it''s the name' NOT NULL CHARCASE UPPER,"
      " code CHAR(3) DEFAULT 'ab''c' MIN 'a' MAX 'zzz',"
      " wide WIDECHAR(20), g GUID, amount DECIMAL(10, 2) DEFAULT -1.5, m MONEY,"
      " f FLOAT MIN -1E5 MAX +2.5e3, s SMALLINT DEFAULT 7, w WORD, big LARGEINT,"
      " d DATE DEFAULT CURRENT_DATE, tm TIME, ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
      " ok BOOLEAN DEFAULT TRUE, b BYTES(8), vb VARBYTES(16), bl BLOB COMPRESS 6,"
      " memo MEMO, pic GRAPHIC, \"Index\" INTEGER,"
      " NOCASE PRIMARY KEY (\"first name\", id DESC) COMPRESS FULL NOKEYSTATS"
      " TEXT INDEX (memo, \"first name\") STOP WORDS 'the a' SPACE CHARS ' -' + #9"
      " DESCRIPTION 'people' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024"
      " USER MAJOR VERSION 3 USER MINOR VERSION 4)");
  Run("CREATE UNIQUE NOCASE INDEX \"by code\" ON t (code DESC, s) COMPRESS DUPBYTE");
  Run("CREATE INDEX byw ON t (w) NOKEYSTATS");
  const std::string text = Recreate("t", "u");
  ExpectSameStructure(Describe("t"), Describe("u"));
  EXPECT_NE(text.find("CREATE TABLE \"u\" ("), std::string::npos) << text;

  // A table with only the automatic key and no options, and its text.
  Run("CREATE TABLE plain (a INTEGER)");
  EXPECT_EQ(cairn::TableDefinitionText("plain", Describe("plain")),
            "CREATE TABLE \"plain\" (\n  \"a\" INTEGER\n);\n");
}

TEST_F(TableDefinitionText, NeverShowsThePasswordOfAnEncryptedTable) {
  Run("CREATE TABLE secret (a INTEGER ENCRYPTED WITH 'hush-hush')");
  FSession.AddPassword("hush-hush");
  const std::string text = cairn::TableDefinitionText("secret", Describe("secret"));
  EXPECT_EQ(text.find("hush-hush"), std::string::npos);
  EXPECT_EQ(text.find("WITH '"), std::string::npos);
  EXPECT_EQ(text.rfind("-- encrypted", 0), 0u) << text;
}

}  // namespace
}  // namespace cairn::test
