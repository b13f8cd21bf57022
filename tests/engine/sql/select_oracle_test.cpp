// The differential test of SELECT: a few hundred statements over seeded
// tables with blanks, duplicates and deleted records, run here and in
// SQLite (in memory) over the same rows, compared as bags of rows.
//
// Each statement is written once per dialect. The dialects differ where
// this engine's rules are its own (docs/sql.md), and the SQLite text is
// written to follow them:
// - An empty string is NULL here: no empty string is stored or written.
// - = is true for two NULLs and <> false for them: SQLite's IS and IS NOT.
//   This holds for join conditions too.
// - A comparison with a NULL operand is false, never NULL, so NOT of it is
//   true: each comparison is COALESCE(comparison, 0) in SQLite.
// - In < <= > >= a NULL text is the empty text: COALESCE(s, '') in SQLite.
// - LIKE compares case-sensitively: SQLite runs with case_sensitive_like.
// - AVG of integers is cut toward zero: CAST(AVG(x) AS INTEGER).
// - TOP n is LIMIT n; it is only used with an ORDER BY over a unique
//   column, so that the rows kept are the same in both.
// - INTERSECT ALL and EXCEPT ALL, which SQLite lacks, are left to the
//   unit tests.
// Floats compare to nine significant digits.
// The changes (INSERT, UPDATE, DELETE) are compared by the rows they leave
// in both tables and the rows they report changed, after these rules too:
// - DELETE FROM t2, t1 WHERE <join> deletes the t2 rows that have a
//   matching t1 row: SQLite's DELETE ... WHERE EXISTS (SELECT ...).
// - UPDATE ... FROM is used only where each target row meets at most one
//   joined row (SQLite then gives the same changes).
// - COMMIT INTERVAL, which SQLite lacks, is given to some changes here; it
//   changes when the rows are committed, not which.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/select_fixture.h"

namespace cairn::test {
namespace {

// A statement in both dialects; Ordered: its rows are compared in order.
struct TDual {
  std::string Ours;
  std::string Lite;
  bool Ordered = false;
};

TDual operator+(const TDual& a, const TDual& b) {
  return {a.Ours + b.Ours, a.Lite + b.Lite, a.Ordered || b.Ordered};
}
TDual Same(const std::string& text) {
  return {text, text};
}

// A value text in a form both sides agree on: floats to nine digits.
std::string Normal(const TCell& cell) {
  if (!cell) return "NULL";
  const std::string& text = *cell;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (!text.empty() && end == text.c_str() + text.size() &&
      text.find_first_of(".eE") != std::string::npos) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value == 0 ? 0.0 : value);
    return buffer;
  }
  return text;
}

using TBag = std::vector<std::string>;

TBag BagOf(const TTextRows& rows, bool ordered = false) {
  TBag bag;
  for (const TTextRow& row : rows) {
    std::string line;
    for (const TCell& cell : row) line += Normal(cell) + "|";
    bag.push_back(line);
  }
  if (!ordered) std::sort(bag.begin(), bag.end());
  return bag;
}

class TLite {
 public:
  TLite() {
    sqlite3_open(":memory:", &FDb);
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TLite() { sqlite3_close(FDb); }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error);
    ASSERT_EQ(error, nullptr) << error << " in " << sql;
  }

  // The rows the last INSERT, UPDATE or DELETE changed.
  int Changes() { return sqlite3_changes(FDb); }

  TTextRows Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(FDb) << " in " << sql;
    TTextRows rows;
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      TTextRow row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row.push_back(text == nullptr ? TCell{} : TCell{text});
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

class SelectOracle : public TSelectTest {
 protected:
  std::mt19937 FRandom{20261225};

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  template <class T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(static_cast<int>(values.size())))];
  }

  // Values from small sets, so that duplicates and equal join keys are
  // common; one in eight is NULL.
  TCell Maybe(std::string value) {
    if (Pick(8) == 0) return std::nullopt;
    return value;
  }

  // Makes t1(id, a, b, s, f) and t2(id, a, c, s) here, with an index on
  // each a, and in SQLite; every seventh row is deleted after the rows are
  // written, so the tables have free records.
  void Seed(TLite& lite) {
    const std::vector<std::string> words = {"apple", "Apple", "pear", "fig", "figs", "kiwi", "b"};
    TTextRows t1;
    TTextRows t2;
    for (int id = 1; id <= 60; ++id) {
      t1.push_back({std::to_string(id), Maybe(std::to_string(Pick(7) - 2)),
                    Maybe(std::to_string(Pick(20) - 5)), Maybe(OneOf(words)),
                    Maybe(std::to_string((Pick(40) - 10) / 4.0))});
    }
    for (int id = 1; id <= 40; ++id) {
      t2.push_back({std::to_string(id), Maybe(std::to_string(Pick(9) - 3)),
                    Maybe(std::to_string(Pick(10))), Maybe(OneOf(words))});
    }
    TTableDescription d1 = Describe({{"id", dtInteger},
                                     {"a", dtInteger},
                                     {"b", dtInteger},
                                     {"s", dtString, 8},
                                     {"f", dtFloat}});
    AddSecondary(d1, "ixA", {2}, false);
    TTableDescription d2 =
        Describe({{"id", dtInteger}, {"a", dtInteger}, {"c", dtInteger}, {"s", dtString, 8}});
    AddSecondary(d2, "ixA", {2}, false);
    MakeTable("t1", {}, t1, d1);
    MakeTable("t2", {}, t2, d2);
    DeleteEverySeventh("t1");
    DeleteEverySeventh("t2");
    lite.Exec("CREATE TABLE t1 (id INTEGER, a INTEGER, b INTEGER, s TEXT, f REAL)");
    lite.Exec("CREATE TABLE t2 (id INTEGER, a INTEGER, c INTEGER, s TEXT)");
    for (auto [name, rows] : {std::pair{"t1", &t1}, std::pair{"t2", &t2}}) {
      for (const TTextRow& row : *rows) {
        if (std::stoi(*row[0]) % 7 == 0) continue;
        std::string values;
        for (size_t i = 0; i < row.size(); ++i) {
          values +=
              (i == 0 ? "" : ", ") + (row[i] ? (i == 3 ? "'" + *row[i] + "'" : *row[i]) : "NULL");
        }
        lite.Exec(std::string("INSERT INTO ") + name + " VALUES (" + values + ")");
      }
    }
  }

  void DeleteEverySeventh(const std::string& name) {
    TDataCursor& cursor = TDataCursor::Create(Dir());
    cursor.SetTableName(name);
    cursor.OpenCursor();
    cursor.SetIndexPos(kPhysicalOrder);
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<int32_t> doomed;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      uint8_t id[4] = {};
      cursor.GetField(1, record.data(), id);
      if (LoadLE<int32_t>(id) % 7 == 0) doomed.push_back(cursor.PhysicalRecordNumber());
    }
    for (int32_t number : doomed) {
      cursor.SetCurrentRecord(number);
      ASSERT_EQ(cursor.GetCurrentRecord(record.data()), 0);
      cursor.DeleteRecord(record.data());
    }
    cursor.CloseCursor();
    cursor.Free();
  }

  // ---- Statement pieces ----

  // A comparison, two-valued in both dialects.
  TDual Compare(const std::string& column, bool text, const std::string& op,
                const std::string& value) {
    if (op == "=") return {column + " = " + value, "COALESCE(" + column + " IS " + value + ", 0)"};
    if (op == "<>") {
      return {column + " <> " + value, "COALESCE(" + column + " IS NOT " + value + ", 0)"};
    }
    const std::string lite = text ? "COALESCE(" + column + ", '')" : column;
    return {column + " " + op + " " + value, "COALESCE(" + lite + " " + op + " " + value + ", 0)"};
  }

  // One condition over t1's columns (with the qualifier given); narrow:
  // only over a and s, which t2 has too.
  TDual Atom(const std::string& q, bool narrow) {
    const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
    switch (narrow ? OneOf<int>({0, 3, 6, 8}) : Pick(9)) {
      case 0:
      case 1:
        return Compare(q + "a", false, OneOf(ops), std::to_string(Pick(7) - 2));
      case 2:
        return Compare(q + "b", false, OneOf(ops), std::to_string(Pick(20) - 5));
      case 3:
        return Compare(q + "s", true, OneOf(ops),
                       "'" + OneOf<std::string>({"apple", "b", "fig", "zz", "A"}) + "'");
      case 4:
        return Compare(q + "f", false, OneOf<std::string>({"<", ">", ">="}),
                       std::to_string(Pick(8) - 2) + ".5");
      case 5: {
        const std::string low = std::to_string(Pick(10) - 5);
        const std::string high = std::to_string(Pick(10));
        const std::string text = q + "b BETWEEN " + low + " AND " + high;
        return {text, "COALESCE(" + text + ", 0)"};
      }
      case 6: {
        const std::string text =
            q + "a IN (" + std::to_string(Pick(5) - 2) + ", " + std::to_string(Pick(5)) + ")";
        return {text, "COALESCE(" + text + ", 0)"};
      }
      case 7: {
        const std::string text = q + OneOf<std::string>({"a", "s", "f"}) +
                                 OneOf<std::string>({" IS NULL", " IS NOT NULL"});
        return Same(text);
      }
      default: {
        const std::string text =
            q + "s LIKE '" + OneOf<std::string>({"a%", "%p%", "fi_", "%s"}) + "'";
        return {text, "COALESCE(" + text + ", 0)"};
      }
    }
  }

  TDual Condition(const std::string& q, bool narrow, int depth = 0) {
    switch (depth > 1 ? 0 : Pick(6)) {
      case 0:
      case 1:
      case 2:
        return Atom(q, narrow);
      case 3:
        return Same("(") + Condition(q, narrow, depth + 1) + Same(" AND ") +
               Condition(q, narrow, depth + 1) + Same(")");
      case 4:
        return Same("(") + Condition(q, narrow, depth + 1) + Same(" OR ") +
               Condition(q, narrow, depth + 1) + Same(")");
      default:
        return Same("NOT (") + Condition(q, narrow, depth + 1) + Same(")");
    }
  }

  TDual Where(const std::string& q = "", bool narrow = false) {
    if (Pick(5) == 0) return Same("");
    return Same(" WHERE ") + Condition(q, narrow);
  }

  TDual Aggregate() {
    const std::string column = OneOf<std::string>({"a", "b", "f"});
    switch (Pick(7)) {
      case 0:
        return Same("COUNT(*)");
      case 1:
        return Same("COUNT(" + column + ")");
      case 2:
        return Same("SUM(" + column + ")");
      case 3:
        return Same("MIN(" + OneOf<std::string>({"a", "b", "f", "s"}) + ")");
      case 4:
        return Same("MAX(" + OneOf<std::string>({"a", "b", "f", "s"}) + ")");
      case 5:
        return {"AVG(b)", "CAST(AVG(b) AS INTEGER)"};
      default:
        return Same("AVG(f)");
    }
  }

  TDual Expression() {
    switch (Pick(5)) {
      case 0:
        return Same("a + b");
      case 1:
        return Same("a * 2 - b");
      case 2:
        return Same("f * 2");
      case 3:
        return Same("UPPER(s)");
      default:
        return Same("ABS(b)");
    }
  }

  TDual Statement() {
    switch (Pick(13)) {
      case 0:
        return Same("SELECT id, a, b, s, f FROM t1") + Where();
      case 1:
        return Same("SELECT ") + Expression() + Same(", id FROM t1") + Where();
      case 2:
        return Same("SELECT ") + Aggregate() + Same(", ") + Aggregate() + Same(" FROM t1") +
               Where();
      case 3: {
        const std::string key = OneOf<std::string>({"a", "s", "a, s"});
        TDual having = Same("");
        if (Pick(2) == 0) having = Same(" HAVING COUNT(*) > " + std::to_string(Pick(4)));
        return Same("SELECT " + key + ", ") + Aggregate() + Same(" FROM t1") + Where() +
               Same(" GROUP BY " + key) + having;
      }
      case 4:
        return Same("SELECT DISTINCT " + OneOf<std::string>({"a", "s", "a, s", "b"}) + " FROM t1") +
               Where();
      case 5:
        return TDual{"SELECT t1.id, t2.id, t2.c FROM t1 JOIN t2 ON t1.a = t2.a",
                     "SELECT t1.id, t2.id, t2.c FROM t1 JOIN t2 ON t1.a IS t2.a"} +
               Where("t1.");
      case 6:
        return TDual{"SELECT t1.id, t2.c FROM t1 LEFT OUTER JOIN t2 ON t1.a = t2.a",
                     "SELECT t1.id, t2.c FROM t1 LEFT OUTER JOIN t2 ON t1.a IS t2.a"} +
               Where("t1.");
      case 7: {
        const std::string c = std::to_string(Pick(10));
        return TDual{"SELECT id, a FROM t1 WHERE a IN (SELECT a FROM t2 WHERE c > " + c + ")",
                     "SELECT id, a FROM t1 WHERE a IN (SELECT a FROM t2 WHERE c > " + c +
                         ") OR (a IS NULL AND EXISTS (SELECT 1 FROM t2 WHERE c > " + c +
                         " AND a IS NULL))"};
      }
      case 8: {
        const std::string operation =
            OneOf<std::string>({"UNION", "UNION ALL", "INTERSECT", "EXCEPT"});
        const std::string column = OneOf<std::string>({"a", "s"});
        return Same("SELECT " + column + " FROM t1") + Where() +
               Same(" " + operation + " SELECT " + column + " FROM t2") + Where("", true);
      }
      case 10: {
        // Aggregates only in HAVING, and expressions over aggregates.
        const std::string k = std::to_string(Pick(8) - 2);
        return Same("SELECT a, MAX(b) - MIN(b), COUNT(*) FROM t1") + Where() +
               Same(" GROUP BY a HAVING SUM(b) > " + k);
      }
      case 11: {
        // Ordered by a column with blanks and duplicates, then by the
        // unique id: NULLs come first ascending and last descending in
        // both.
        const std::string column = OneOf<std::string>({"b", "s", "f"});
        const std::string direction = OneOf<std::string>({"", " DESC"});
        TDual ordered = Same("SELECT id, " + column + " FROM t1") + Where() +
                        Same(" ORDER BY " + column + direction + ", id");
        ordered.Ordered = true;
        return ordered;
      }
      case 12:
        return Same("SELECT COUNT(*), SUM(b) FROM t1 WHERE 1 = " + std::to_string(Pick(2)));
      default: {
        const std::string n = std::to_string(Pick(12));
        const std::string order = OneOf<std::string>({"id", "id DESC"});
        return TDual{"SELECT id, s FROM t1", "SELECT id, s FROM t1"} + Where() +
               TDual{" ORDER BY " + order + " TOP " + n, " ORDER BY " + order + " LIMIT " + n};
      }
    }
  }
};

// INSERT, UPDATE and DELETE, each followed by the comparison of both
// tables.
TEST_F(SelectOracle, ChangesLeaveTheRowsSQLiteLeaves) {
  TLite lite;
  Seed(lite);
  int nextId = 100;
  const auto value = [&](const std::string& text) { return Pick(6) == 0 ? "NULL" : text; };
  const auto change = [&](int i) -> TDual {
    const std::string n = std::to_string(Pick(10) - 3);
    const TDual interval =
        Pick(3) == 0 ? TDual{" COMMIT INTERVAL " + std::to_string(Pick(4) + 1), ""} : Same("");
    switch (Pick(10)) {
      case 0:
        return Same("INSERT INTO t1 VALUES (" + std::to_string(nextId++) + ", " +
                    value(std::to_string(Pick(7) - 2)) + ", " +
                    value(std::to_string(Pick(20) - 5)) + ", " +
                    value("'" + OneOf<std::string>({"pear", "Apple", "b"}) + "'") + ", " +
                    value(std::to_string(Pick(9) - 4) + ".25") + ")");
      case 1:
        return Same("INSERT INTO t1 (s, id) VALUES ('kiwi', " + std::to_string(nextId++) + ")");
      case 2:
        return Same("INSERT INTO t2 SELECT id + " + std::to_string(1000 * (i + 1)) +
                    ", a, b, s FROM t1") +
               Where();
      case 3:
        return Same("UPDATE t1 SET b = b + 1") + Where() + interval;
      case 4:
        return Same("UPDATE t1 SET s = 'fig', f = f * 2") + Where() + interval;
      case 5:
        return TDual{"UPDATE t2 SET c = c - 1 WHERE a IN (SELECT a FROM t1 WHERE b > " + n + ")",
                     "UPDATE t2 SET c = c - 1 WHERE a IN (SELECT a FROM t1 WHERE b > " + n +
                         ") OR (a IS NULL AND EXISTS (SELECT 1 FROM t1 WHERE b > " + n +
                         " AND a IS NULL))"} +
               interval;
      case 6:
        return Same("DELETE FROM t1 WHERE ") + Condition("", false) + interval;
      case 7:
        return TDual{
                   "DELETE FROM t2, t1 WHERE t2.a = t1.a AND t1.b > " + n,
                   "DELETE FROM t2 WHERE EXISTS (SELECT 1 FROM t1 WHERE t2.a IS t1.a AND t1.b > " +
                       n + ")"} +
               interval;
      case 8:
        return Same("UPDATE t1 SET b = t2.c FROM t2 WHERE t1.id = t2.id") + interval;
      default:
        return Same("UPDATE t2 SET a = NULL WHERE ") + Condition("", true) + interval;
    }
  };
  int failures = 0;
  int changed = 0;
  for (int i = 0; i < 200 && failures < 10; ++i) {
    const TDual statement = change(i);
    FreeStatement();
    FStatement = &TQueryStatement::Create(Dir());
    FStatement->PrepareStatement(statement.Ours);
    FStatement->ExecuteStatement();
    lite.Exec(statement.Lite);
    EXPECT_EQ(FStatement->RowsAffected(), lite.Changes()) << statement.Ours;
    changed += lite.Changes();
    for (const std::string table : {"t1", "t2"}) {
      const std::string all = "SELECT * FROM " + table;
      const TBag ours = BagOf(Run(all));
      const TBag theirs = BagOf(lite.Rows(all));
      EXPECT_EQ(ours, theirs) << statement.Ours << "\n" << statement.Lite;
      if (ours != theirs) ++failures;
    }
  }
  // The statements did change rows: the comparison is not of empty tables.
  EXPECT_GT(changed, 500);
  EXPECT_FALSE(Run("SELECT * FROM t1").empty());
}

TEST_F(SelectOracle, GivesTheRowsSQLiteGives) {
  TLite lite;
  Seed(lite);
  int compared = 0;
  for (int i = 0; i < 400; ++i) {
    const TDual statement = Statement();
    const TBag ours = BagOf(Run(statement.Ours), statement.Ordered);
    const TBag theirs = BagOf(lite.Rows(statement.Lite), statement.Ordered);
    EXPECT_EQ(ours, theirs) << statement.Ours << "\n" << statement.Lite;
    if (ours != theirs && ++compared > 10) break;
  }
}

}  // namespace
}  // namespace cairn::test
