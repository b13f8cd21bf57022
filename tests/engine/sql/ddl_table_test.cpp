// CREATE TABLE and ALTER TABLE by statement.
#include <gtest/gtest.h>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

class DdlTable : public TStatementTest {
 protected:
  // t(id, v) with two rows.
  void MakeT() {
    Run("CREATE TABLE t (id INTEGER, v INTEGER)");
    AddRows("t", {{{"id", 1}, {"v", 10}}, {{"id", 2}, {"v", 20}}});
  }

  // Field names in position order and index names by slot of a table.
  std::vector<std::string> FieldNames(const std::string& table) {
    TDataTable& t = Open(Db(), table);
    std::vector<std::string> names;
    for (const TFieldDefinition& f : t.FieldDefinitions()) names.push_back(f.FieldName);
    Close(Db(), t);
    return names;
  }
  std::vector<TIndexDefinition> Indexes(const std::string& table) {
    TDataTable& t = Open(Db(), table);
    std::vector<TIndexDefinition> indexes;
    for (int i = 0; i <= t.IndexCount(); ++i) indexes.push_back(t.GetIndexDefinition(i));
    Close(Db(), t);
    return indexes;
  }
};

TEST_F(DdlTable, CreateTableMakesTheColumnsKeysAndOptions) {
  EXPECT_EQ(Run("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                "name VARCHAR(40) DESCRIPTION 'Full name' CHARCASE UPPER, "
                "age SMALLINT DEFAULT 18 MIN 0 MAX 150, notes MEMO, "
                "CONSTRAINT byname PRIMARY KEY (name DESC, id) NOKEYSTATS "
                "TEXT INDEX (notes) DESCRIPTION 'The people' USER MAJOR VERSION 3)"),
            0);
  EXPECT_TRUE(Sound("people"));
  TDataTable& t = Open(Db(), "people");
  ASSERT_EQ(t.FieldDefinitions().size(), 4u);
  const TFieldDefinition& name = t.FieldDefinitions()[1];
  EXPECT_EQ(name.FieldNum, 2);
  EXPECT_EQ(name.Description, "Full name");
  EXPECT_EQ(name.CharCase, fcUpperCase);
  EXPECT_TRUE(t.FieldDefinitions()[0].Required);
  EXPECT_EQ(t.FieldDefinitions()[2].Default, "18");
  EXPECT_EQ(t.FieldDefinitions()[2].Maximum, "150");
  EXPECT_EQ(t.Description(), "The people");
  EXPECT_EQ(t.UserMajorVersion(), 3);
  EXPECT_EQ(t.UserMinorVersion(), 0);
  EXPECT_EQ(t.IndexPageSize(), 4096);
  // The column-level key is the primary index, the table-level key the
  // secondary index named after its constraint.
  EXPECT_FALSE(t.AutoPrimaryIndex());
  EXPECT_EQ(t.GetIndexDefinition(0).KeyFields[0], 1);
  ASSERT_EQ(t.IndexCount(), 1);
  const TIndexDefinition& byName = t.GetIndexDefinition(1);
  EXPECT_EQ(byName.IndexName, "byname");
  EXPECT_TRUE(byName.KeyUnique);
  EXPECT_TRUE(byName.KeyDescendingFields[0]);
  EXPECT_FALSE(byName.KeyDescendingFields[1]);
  EXPECT_TRUE(byName.NoKeyStatistics);
  EXPECT_EQ(t.GetIndexDefinition(kFullTextIndexPos).KeyFields[0], 4);
  Close(Db(), t);

  // Without key clauses: the automatic primary index.
  Run("CREATE TABLE plain (a INTEGER)");
  EXPECT_TRUE(Indexes("plain")[0].IsAutoPrimary());
  EXPECT_TRUE(Sound("plain"));
}

TEST_F(DdlTable, ATableLevelKeyAfterAColumnUniqueIsANamedUniqueSecondaryIndex) {
  Run("CREATE TABLE k (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))");
  EXPECT_TRUE(Sound("k"));
  std::vector<TIndexDefinition> indexes = Indexes("k");
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(indexes[0].KeyFields[0], 1);
  EXPECT_EQ(indexes[1].IndexName, "b");
  EXPECT_TRUE(indexes[1].KeyUnique);
  AddRows("k", {{{"a", 1}, {"b", 5}}});
  const ECairnEngineError e = ErrorRaisedBy([&] { AddRows("k", {{{"a", 2}, {"b", 5}}}); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_EQ(e.ErrorIndexName(), "b");

  // A name taken already gets a number.
  Run("CREATE TABLE k2 (a INTEGER UNIQUE, b INTEGER UNIQUE, PRIMARY KEY (b))");
  indexes = Indexes("k2");
  ASSERT_EQ(indexes.size(), 3u);
  EXPECT_EQ(indexes[1].IndexName, "b");
  EXPECT_EQ(indexes[2].IndexName, "b_1");
  EXPECT_TRUE(Sound("k2"));
}

TEST_F(DdlTable, CreateTableRefusals) {
  Run("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(Failure("CREATE TABLE t (a INTEGER)").ErrorCode(), CAIRN_TABLEEXISTS);
  Run("CREATE TABLE IF NOT EXISTS t (b INTEGER)");
  EXPECT_EQ(FieldNames("t"), std::vector<std::string>{"a"});

  const ECairnEngineError unknown = Failure("CREATE TABLE u (a INTEGER,\n PRIMARY KEY (a, zz))");
  EXPECT_EQ(unknown.ErrorCode(), CAIRN_SQLPARSE);
  EXPECT_EQ(unknown.ErrorMessage(),
            "Expected column name but instead found zz in CREATE TABLE SQL statement");
  EXPECT_EQ(unknown.ErrorLine(), 2);
  EXPECT_EQ(unknown.ErrorColumn(), 18);
  EXPECT_FALSE(Exists("u.dat"));
}

TEST_F(DdlTable, TableNamesStayInsideTheirDatabase) {
  for (const char* name : {"\"../x\"", "\"a/b\"", "\"..\"", "[x\ty]"}) {
    SCOPED_TRACE(name);
    const ECairnEngineError e = Failure(std::string("CREATE TABLE ") + name + " (a INTEGER)");
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLEXEC);
  }
  EXPECT_EQ(Failure("CREATE TABLE \"nowhere\\x\" (a INTEGER)").ErrorMessage(),
            "The database 'nowhere' does not exist");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(FDir.Path()).parent_path() / "x.dat"));

  // The database part: the database's name as opened, "Memory", or a path.
  Run("CREATE TABLE \"db\\named\" (a INTEGER)");
  EXPECT_TRUE(Exists("named.dat"));
  Run("CREATE TABLE \"" + FPrivate.Path() + "\\elsewhere\" (a INTEGER)");
  EXPECT_TRUE(std::filesystem::exists(FPrivate.File("elsewhere.dat")));
  Run("CREATE TABLE \"memory\\m\" (a INTEGER)");
  Run("DROP INDEX \"Memory\\m\"");
}

TEST_F(DdlTable, AlterTableThatChangesNothingTouchesNoFile) {
  MakeT();
  const auto before = std::filesystem::last_write_time(FDir.File("t.dat"));
  for (const char* sql :
       {"ALTER TABLE t", "ALTER TABLE t REDEFINE v", "ALTER TABLE t REDEFINE v AT 2",
        "ALTER TABLE t REDEFINE v INTEGER NULLABLE", "ALTER TABLE IF EXISTS missing ADD c INTEGER",
        "ALTER TABLE t ADD IF NOT EXISTS v INTEGER, DROP IF EXISTS zz"}) {
    SCOPED_TRACE(sql);
    Run(sql);
  }
  EXPECT_EQ(std::filesystem::last_write_time(FDir.File("t.dat")), before);
  EXPECT_FALSE(Exists("t.dbk"));
  EXPECT_FALSE(Exists("missing.dat"));

  const ECairnEngineError duplicate = Failure("ALTER TABLE t ADD c INTEGER, ADD V INTEGER");
  EXPECT_EQ(duplicate.ErrorCode(), CAIRN_SQLPARSE);
  EXPECT_EQ(duplicate.ErrorMessage(), "Duplicate V column not allowed");
  EXPECT_EQ(duplicate.ErrorColumn(), 34);
  EXPECT_EQ(Failure("ALTER TABLE t DROP zz").ErrorMessage(),
            "Expected column name but instead found zz in ALTER TABLE SQL statement");
  EXPECT_EQ(std::filesystem::last_write_time(FDir.File("t.dat")), before);
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"id", "v"}));
}

TEST_F(DdlTable, AlterTableAddsMovesRedefinesAndDropsColumns) {
  MakeT();
  Run("ALTER TABLE t ADD c INTEGER AT 1, REDEFINE v value INTEGER AT 1, ADD d INTEGER");
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"value", "c", "id", "d"}));
  EXPECT_EQ(Column("t", "value"), (std::vector<std::optional<int32_t>>{10, 20}));
  EXPECT_EQ(Column("t", "c"), (std::vector<std::optional<int32_t>>{std::nullopt, std::nullopt}));
  EXPECT_TRUE(Sound("t"));
  Run("ALTER TABLE t DROP c, REDEFINE id AT 99 NOBACKUP");
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"value", "d", "id"}));
  EXPECT_EQ(Column("t", "id"), (std::vector<std::optional<int32_t>>{1, 2}));
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlTable, AlterTableWithoutAHandlerRefusesToLoseRecords) {
  MakeT();
  const ECairnEngineError e = Failure("ALTER TABLE t ADD c INTEGER NOT NULL");
  EXPECT_EQ(e.ErrorCode(), CAIRN_REQDERR);
  EXPECT_STREQ(e.what(),
               "Cairn Engine Error # 9732 A value must be provided for the field 'c' in the "
               "table 't'");
  EXPECT_EQ(Column("t", "v"), (std::vector<std::optional<int32_t>>{10, 20}));
  EXPECT_FALSE(Exists("t.dbk"));
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"id", "v"}));
  EXPECT_EQ(Failure("ALTER TABLE t REDEFINE v MAX 15").ErrorCode(), CAIRN_MAXVALERR);
  EXPECT_EQ(Failure("ALTER TABLE t ADD PRIMARY KEY (id), REDEFINE id MIN 2").ErrorCode(),
            CAIRN_MINVALERR);
  AddRows("t", {{{"id", 3}, {"v", 100000}}});
  const ECairnEngineError conversion = Failure("ALTER TABLE t REDEFINE v SMALLINT");
  EXPECT_EQ(conversion.ErrorCode(), CAIRN_SQLEXEC);
  EXPECT_NE(conversion.ErrorMessage().find("'v'"), std::string::npos);
  EXPECT_EQ(Column("t", "v"), (std::vector<std::optional<int32_t>>{10, 20, 100000}));
  EXPECT_TRUE(Sound("t"));

  // Values of a dropped column go without asking.
  Run("ALTER TABLE t DROP v");
  EXPECT_EQ(FieldNames("t"), std::vector<std::string>{"id"});
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlTable, AHandlerThatGoesOnLetsTheRecordsGo) {
  MakeT();
  struct TLog {
    std::vector<uint8_t> Causes;
  } log;
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.SetDataLostCallback(&log,
                                [](void* data, uint8_t cause, std::string_view, bool& go, bool&) {
                                  static_cast<TLog*>(data)->Causes.push_back(cause);
                                  go = true;
                                  return true;
                                });
  statement.PrepareStatement("ALTER TABLE t REDEFINE v MAX 15");
  statement.ExecuteStatement();
  EXPECT_EQ(statement.RowsAffected(), 1);
  EXPECT_EQ(log.Causes, std::vector<uint8_t>{dlValidityCheckFail});
  EXPECT_EQ(Column("t", "v"), std::vector<std::optional<int32_t>>{10});
  EXPECT_TRUE(Sound("t"));

  // A handler that stops: the table stays, and the statement fails.
  statement.SetDataLostCallback(nullptr, [](void*, uint8_t, std::string_view, bool& go, bool&) {
    go = false;
    return true;
  });
  statement.PrepareStatement("ALTER TABLE t REDEFINE v MAX 5");
  EXPECT_EQ(ErrorCodeOf([&] { statement.ExecuteStatement(); }), CAIRN_SQLEXEC);
  EXPECT_EQ(Column("t", "v"), std::vector<std::optional<int32_t>>{10});
  statement.Free();
}

TEST_F(DdlTable, ColumnKeysInsideAlterTableAreRefusedAtTheirWord) {
  MakeT();
  Run("ALTER TABLE t ADD PRIMARY KEY (id)");
  for (const auto& [sql, column] : std::vector<std::pair<std::string, int32_t>>{
           {"ALTER TABLE t ADD email VARCHAR(60) UNIQUE", 37},
           {"ALTER TABLE t REDEFINE v INTEGER PRIMARY KEY", 34}}) {
    SCOPED_TRACE(sql);
    const ECairnEngineError e = Failure(sql);
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
    EXPECT_EQ(e.ErrorColumn(), column);
  }
  EXPECT_FALSE(Indexes("t")[0].IsAutoPrimary());
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"id", "v"}));

  EXPECT_EQ(Failure("ALTER TABLE t ADD PRIMARY KEY (v)").ErrorMessage(),
            "Cannot REDEFINE an existing primary index using the ADD keyword");
  Run("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (v)");
  EXPECT_EQ(Indexes("t")[0].KeyFields[0], 2);
  Run("ALTER TABLE t DROP PRIMARY KEY");
  EXPECT_TRUE(Indexes("t")[0].IsAutoPrimary());
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlTable, APrimaryKeyOverDuplicatesIsRefusedWithoutAHandler) {
  MakeT();
  AddRows("t", {{{"id", 1}, {"v", 30}}});
  const ECairnEngineError e = Failure("ALTER TABLE t ADD PRIMARY KEY (id)");
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_EQ(e.ErrorTableName(), "t");
  EXPECT_EQ(Column("t", "v"), (std::vector<std::optional<int32_t>>{10, 20, 30}));
  EXPECT_TRUE(Indexes("t")[0].IsAutoPrimary());
  EXPECT_TRUE(Sound("t"));
}

TEST_F(DdlTable, APreparedAlterTableReadsTheTableAtEachExecution) {
  Run("CREATE TABLE t (id INTEGER, v INTEGER, x INTEGER)");
  AddRows("t", {{{"id", 1}, {"v", 10}, {"x", 100}}});
  TQueryStatement& statement = TQueryStatement::Create(Db());
  statement.PrepareStatement("ALTER TABLE t DROP IF EXISTS v, ADD IF NOT EXISTS w INTEGER AT 1");
  statement.ExecuteStatement();
  statement.ExecuteStatement();
  statement.Free();
  EXPECT_EQ(FieldNames("t"), (std::vector<std::string>{"w", "id", "x"}));
  EXPECT_EQ(Column("t", "id"), std::vector<std::optional<int32_t>>{1});
  EXPECT_EQ(Column("t", "x"), std::vector<std::optional<int32_t>>{100});
  EXPECT_EQ(Column("t", "w"), std::vector<std::optional<int32_t>>{std::nullopt});
  EXPECT_TRUE(Sound("t"));
}

}  // namespace
}  // namespace cairn::test
