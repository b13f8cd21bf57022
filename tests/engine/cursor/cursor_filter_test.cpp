// Filters: the rows they let through with an index and without one, their
// levels, the reordering of AND chains, their handles and limits.
#include <string>
#include <vector>

#include "tests/engine/cursor/filter_fixture.h"

namespace cairn::test {
namespace {

struct TCase {
  TCase(std::string filter, TIds rows, TOptimizeLevel level = olNone)
      : Filter(std::move(filter)), Rows(std::move(rows)), Level(level) {}
  std::string Filter;
  TIds Rows;
  TOptimizeLevel Level;  // with the indexes
};

class CursorFilter : public TFilterTest {
 protected:
  // Each case on the table with its indexes (rows and level) and on the
  // same table without any (rows, not optimized).
  void Check(const std::string& indexed, const std::string& plain,
             const std::vector<TCase>& cases) {
    TDataCursor& withIndex = OpenCursor(indexed);
    TDataCursor& without = OpenCursor(plain);
    for (const TCase& c : cases) {
      TOptimizeLevel level = olNone;
      EXPECT_EQ(Filtered(withIndex, c.Filter, &level), c.Rows) << c.Filter;
      EXPECT_EQ(level, c.Level) << c.Filter;
      EXPECT_EQ(Filtered(without, c.Filter, &level), c.Rows) << c.Filter << " without an index";
      EXPECT_EQ(level, olNone) << c.Filter;
    }
  }

  // The same table twice: with the indexes and without.
  void MakeBoth(const std::vector<TFieldSpec>& fields, const std::vector<TIndexSpec>& indexes,
                const std::vector<TValues>& rows, const std::vector<std::string>& deleted = {}) {
    MakeTable("indexed", Table(fields, indexes), rows, deleted);
    MakeTable("plain", Table(fields, {}), rows, deleted);
  }
};

TEST_F(CursorFilter, NullsCompareAsTheEvaluationSays) {
  MakeBoth({{"ID", dtInteger}, {"X", dtInteger}}, {{"ixX", {2}}},
           {{"1", std::nullopt}, {"2", "5"}, {"3", "7"}});
  Check("indexed", "plain",
        {{"X = NULL", {1}, olFull},
         {"X IS NULL", {1}, olFull},
         {"X <> NULL", {2, 3}, olFull},
         {"X IS NOT NULL", {2, 3}, olFull},
         {"NOT (X > 5)", {1, 2}, olPartial},
         {"X IN (NULL, 7)", {1, 3}, olFull},
         {"X NOT BETWEEN 6 AND 8", {1, 2}, olPartial},
         {"X BETWEEN 5 AND 6", {2}, olFull},
         {"X > NULL", {}, olFull},
         {"X + 1 = NULL", {1}},
         {"X + 1 = 6", {2}},
         {"X + 1 = 8", {3}}});
}

TEST_F(CursorFilter, TheEmptyStringIsNull) {
  MakeBoth({{"ID", dtInteger}, {"N", dtString, 10}}, {{"ixN", {2}}},
           {{"1", ""}, {"2", "ab"}, {"3", std::nullopt}});
  Check("indexed", "plain",
        {{"N IS NULL", {1, 3}, olFull},
         {"N = ''", {1, 3}, olFull},
         {"N <> ''", {2}, olFull},
         {"N + 'x' = 'x'", {1, 3}},
         {"N + 'x' = 'abx'", {2}},
         {"LENGTH(N) = 0", {1, 3}},
         {"LENGTH(N) = 2", {2}},
         // A NULL text compares as '': below every other text.
         {"N < 'b'", {1, 2, 3}, olFull},
         {"N <= ''", {1, 3}, olFull},
         {"N > ''", {2}, olFull}});
}

TEST_F(CursorFilter, RowsAndLevelsWithAndWithoutAnIndex) {
  // F = NULL, -1, 0, 5, 10, 5 for IDs 1 to 6, ID 3 deleted; G unindexed.
  MakeBoth({{"ID", dtInteger}, {"F", dtInteger}, {"G", dtString, 4}}, {{"ixF", {2}}},
           {{"1", std::nullopt, "a"},
            {"2", "-1", "x"},
            {"3", "0", "a"},
            {"4", "5", "a"},
            {"5", "10", "a"},
            {"6", "5", "a"}},
           {"3"});
  Check("indexed", "plain",
        {{"F = 5", {4, 6}, olFull},
         {"5 = F", {4, 6}, olFull},
         {"F <> 5", {1, 2, 5}, olFull},
         {"NOT (F = 5)", {1, 2, 5}, olPartial},
         {"F < 5", {2}, olFull},
         {"F >= 5", {4, 5, 6}, olFull},
         {"F = NULL", {1}, olFull},
         {"F = -1", {2}, olFull},
         {"F IN (0, 10)", {5}, olFull},
         {"F = 5 AND G = 'a'", {4, 6}, olPartial},
         {"F = 5 OR G = 'x'", {2, 4, 6}, olNone},
         {"F = 5 OR F = 10", {4, 5, 6}, olFull}});
}

TEST_F(CursorFilter, ConstantsTheFieldCannotHold) {
  MakeBoth(
      {{"ID", dtInteger},
       {"I", dtInteger},
       {"S", dtSmallInt},
       {"Flag", dtBoolean},
       {"Name", dtString, 10},
       {"W", dtWord},
       {"R", dtFloat}},
      {{"ixI", {2}}, {"ixS", {3}}, {"ixFlag", {4}}, {"ixName", {5}}, {"ixW", {6}}, {"ixR", {7}}},
      {{"1", "2", "4464", "True", "abcdefghij", "0", "9007199254740992"},
       {"2", "3", "-5", "False", "abc", "65535", "1.5"},
       {"3", "-1", "100", "True", "abc ", "7", "-0.5"},
       {"4", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
  Check("indexed", "plain",
        {{"I = 2.5", {}, olFull},
         {"I <> 2.5", {1, 2, 3, 4}, olFull},
         {"I < 2.5", {1, 3}, olFull},
         {"I <= 2.5", {1, 3}, olFull},
         {"I > 2.5", {2}, olFull},
         {"I >= 2.5", {2}, olFull},
         {"2.5 < I", {2}, olFull},
         {"I BETWEEN 1.5 AND 3.5", {1, 2}, olFull},
         {"I IN (2.5, 3)", {2}, olFull},
         {"I < 3000000000", {1, 2, 3}, olFull},
         {"I > 3000000000", {}, olFull},
         {"I > -3000000000", {1, 2, 3}, olFull},
         {"I > -1.5", {1, 2, 3}, olFull},
         {"S = 70000", {}, olFull},
         {"S <> 70000", {1, 2, 3, 4}, olFull},
         {"S < 70000", {1, 2, 3}, olFull},
         {"S > -70000", {1, 2, 3}, olFull},
         {"S = 4464", {1}, olFull},
         {"Flag = 2", {}, olFull},
         {"Flag <> 2", {1, 2, 3, 4}, olFull},
         {"Flag = 1", {1, 3}, olFull},
         {"Flag", {1, 3}, olFull},
         {"W < -1", {}, olFull},
         {"W >= -1", {1, 2, 3}, olFull},
         {"W > 65535", {}, olFull},
         {"Name = 'abcdefghijXYZ'", {}, olFull},
         {"Name <> 'abcdefghijXYZ'", {1, 2, 3, 4}, olFull},
         {"Name < 'abcdefghijXYZ'", {1, 2, 3, 4}, olFull},
         {"Name > 'abcdefghijXYZ'", {}, olFull},
         // Stored values lose their trailing blanks; a constant keeps them.
         {"Name = 'abc'", {2, 3}, olFull},
         {"Name = 'abc '", {}, olFull},
         {"Name = 'ABC'", {}, olFull},
         {"Name > NULL", {}, olFull},
         {"R = 9007199254740993", {}, olFull},
         {"R < 9007199254740993", {1, 2, 3}, olFull},
         {"R > 9007199254740991", {1}, olFull},
         {"R = 1.5", {2}, olFull},
         {"R < 0", {3}, olFull},
         {"R > -1", {1, 2, 3}, olFull}});
}

TEST_F(CursorFilter, TheFieldsLetterCaseDoesNotChangeTheKey) {
  // Values of an upper-case field are stored upper-cased; a constant is
  // compared as written.
  TTableDescription d = Table({{"ID", dtInteger}, {"Up", dtString, 10}}, {{"ixUp", {2}}});
  d.Fields[1].CharCase = fcUpperCase;
  MakeTable("indexed", d, {{"1", "abc"}, {"2", "xyz"}});
  d = Table({{"ID", dtInteger}, {"Up", dtString, 10}}, {});
  d.Fields[1].CharCase = fcUpperCase;
  MakeTable("plain", d, {{"1", "abc"}, {"2", "xyz"}});
  Check("indexed", "plain",
        {{"Up = 'abc'", {}, olFull}, {"Up = 'ABC'", {1}, olFull}, {"Up > 'abc'", {}, olFull}});
}

TEST_F(CursorFilter, NotOverAPartialConditionTakesEveryRow) {
  MakeBoth({{"ID", dtInteger}, {"A", dtInteger}, {"B", dtString, 4}}, {{"ixA", {2}}},
           {{"1", "1", "x"}, {"2", "1", "y"}, {"3", "2", "x"}});
  Check("indexed", "plain",
        {{"NOT (A = 1 AND B = 'x')", {2, 3}, olNone},
         {"A = 1 AND B = 'x'", {1}, olPartial},
         {"NOT (A = 1 OR A = 2)", {}, olPartial}});
}

TEST_F(CursorFilter, UpperAndLowerAgainstACaseInsensitiveIndex) {
  MakeBoth({{"ID", dtInteger}, {"Name", dtString, 10}}, {{"ixName", {2}, true}},
           {{"1", "abc"}, {"2", "ABC"}, {"3", "Abc"}, {"4", "b"}, {"5", std::nullopt}});
  Check("indexed", "plain",
        {// The keys are upper-cased; the constant is taken as written.
         {"UPPER(Name) = 'abc'", {}, olFull},
         {"UPPER(Name) = 'ABC'", {1, 2, 3}, olFull},
         {"UPPER(Name) >= 'B'", {4}, olFull},
         {"UPPER(Name) LIKE 'AB%'", {1, 2, 3}, olFull},
         {"UPPER(Name) LIKE 'ab%'", {}, olFull},
         // Lower-cased texts are in another order than the upper-cased keys.
         {"LOWER(Name) < 'B'", {5}, olNone},
         {"LOWER(Name) = 'abc'", {1, 2, 3}, olFull},
         {"LOWER(Name) <> 'abc'", {4, 5}, olFull},
         {"LOWER(Name) = 'ABC'", {}, olNone},
         // Compared case-sensitively, a field is no match for upper-cased
         // keys.
         {"Name = 'abc'", {1}, olNone}});
  // Case-insensitive comparisons use the index directly.
  TDataCursor& c = OpenCursor("indexed");
  TOptimizeLevel level = olNone;
  EXPECT_EQ(Filtered(c, "Name = 'abc'", &level, true), (TIds{1, 2, 3}));
  EXPECT_EQ(level, olFull);
  EXPECT_EQ(Filtered(c, "LOWER(Name) < 'B'", &level, true), (TIds{1, 2, 3, 5}));
  EXPECT_EQ(level, olFull);
}

TEST_F(CursorFilter, LikeWithALeadingConstant) {
  MakeBoth({{"ID", dtInteger}, {"Name", dtString, 20}}, {{"ixName", {2}}},
           {{"1", "google"},
            {"2", "go"},
            {"3", "gmail"},
            {"4", "g_o"},
            {"5", "bet"},
            {"6", "Go"},
            {"7", std::nullopt},
            {"8", "g%x"}});
  Check("indexed", "plain",
        {{"Name LIKE 'go%'", {1, 2}, olFull},
         {"Name LIKE 'go'", {2}, olFull},
         {"Name LIKE 'go%%'", {1, 2}, olFull},
         {"Name LIKE 'g_o%'", {1, 4}, olPartial},
         {"Name LIKE 'go%e'", {1}, olPartial},
         {"Name LIKE '%et%'", {5}, olNone},
         {"Name LIKE 'g!_o' ESCAPE '!'", {4}, olFull},
         {"Name LIKE 'g!%%' ESCAPE '!'", {8}, olFull},
         {"Name NOT LIKE 'go%'", {3, 4, 5, 6, 7, 8}, olPartial},
         {"Name LIKE 'a-very-long-prefix-longer-than-the-field%'", {}, olFull}});
  TDataCursor& c = OpenCursor("indexed");
  TOptimizeLevel level = olNone;
  // Case-insensitive: the index is not.
  EXPECT_EQ(Filtered(c, "Name LIKE 'go%'", &level, true), (TIds{1, 2, 6}));
  EXPECT_EQ(level, olNone);
}

TEST_F(CursorFilter, DescendingAndTwoFieldIndexes) {
  const std::vector<TValues> rows = {{"1", "10", "b", "2024-01-05"},
                                     {"2", "20", "a", "2024-01-06"},
                                     {"3", "30", "c", std::nullopt},
                                     {"4", std::nullopt, "a", "2023-12-31"},
                                     {"5", "20", std::nullopt, "2024-01-06"}};
  MakeBoth({{"ID", dtInteger}, {"A", dtInteger}, {"B", dtString, 4}, {"D", dtDate}},
           {{"ixAB", {2, 3}, false, {true, false}}, {"ixD", {4}, false, {true}}}, rows);
  Check("indexed", "plain",
        {{"A = 20", {2, 5}, olFull},
         {"A > 10", {2, 3, 5}, olFull},
         {"A <= 20", {1, 2, 5}, olFull},
         {"A <> 20", {1, 3, 4}, olFull},
         {"A = NULL", {4}, olFull},
         {"A BETWEEN 15 AND 30", {2, 3, 5}, olFull},
         {"A = 20 AND B = 'a'", {2}, olPartial},
         {"D = '2024-01-06'", {2, 5}, olFull},
         {"D < '2024-01-06'", {1, 4}, olFull},
         {"D >= '2024-01-01'", {1, 2, 5}, olFull},
         {"D > '2024-01-05 12:00'", {2, 5}, olFull},
         {"D <= '2024-01-05 12:00'", {1, 4}, olFull},
         {"D = '2024-01-05 12:00'", {}, olFull},
         {"D IS NULL", {3}, olFull}});
}

TEST_F(CursorFilter, FloatsAndTimesWithNaNsAndNulls) {
  MakeBoth({{"ID", dtInteger}, {"R", dtFloat}, {"T", dtTime}, {"TS", dtTimestamp}},
           {{"ixR", {2}}, {"ixRd", {2}, false, {true}}, {"ixT", {3}}, {"ixTS", {4}}},
           {{"1", "NaN", "10:00", "2024-01-01 10:00"},
            {"2", "1.5", "10:00:01", "2024-01-01"},
            {"3", std::nullopt, std::nullopt, std::nullopt},
            {"4", "-2", "23:59", "2024-01-02"}});
  Check("indexed", "plain",
        // A stored NaN counts as NULL.
        {{"R = NULL", {1, 3}, olFull},
         {"R <> NULL", {2, 4}, olFull},
         {"R > -10", {2, 4}, olFull},
         {"R < 10", {2, 4}, olFull},
         {"R <> 1.5", {1, 3, 4}, olFull},
         {"T > '10:00'", {2, 4}, olFull},
         {"T = '10:00:01'", {2}, olFull},
         {"TS >= '2024-01-01 10:00'", {1, 4}, olFull},
         {"TS < '2024-01-02'", {1, 2}, olFull}});
}

TEST_F(CursorFilter, TextSearchThroughTheFullTextIndex) {
  const std::vector<TFieldSpec> fields = {{"ID", dtInteger}, {"Notes", dtBlob, 0, stMemo}};
  const std::vector<TValues> rows = {{"1", "The quick brown fox"},
                                     {"2", "a quick cat"},
                                     {"3", std::nullopt},
                                     {"4", "Quiet foxes, QUICK ones"}};
  TTableDescription d = Table(fields, {});
  d.Indexes[kFullTextIndexPos].KeyFields[0] = 2;
  MakeTable("indexed", d, rows);
  MakeTable("plain", Table(fields, {}), rows);
  Check("indexed", "plain",
        {{"TEXTSEARCH('quick fox' IN Notes)", {1}, olFull},
         {"TEXTSEARCH('QUICK' IN Notes)", {1, 2, 4}, olFull},
         {"TEXTSEARCH('qui* fox*' IN Notes)", {1, 4}, olFull},
         {"TEXTSEARCH('dog' IN Notes)", {}, olFull},
         {"NOT TEXTSEARCH('cat' IN Notes)", {1, 3, 4}, olPartial}});
}

// ---- Edge cases of optimisation ----

TEST_F(CursorFilter, TheCaseSensitivityOfTheIndexDecides) {
  const std::vector<TValues> rows = {{"1", "x"}, {"2", "X"}, {"3", "y"}};
  MakeTable("cs", Table({{"ID", dtInteger}, {"Name", dtString, 4}}, {{"ixName", {2}}}), rows);
  MakeTable("ci", Table({{"ID", dtInteger}, {"Name", dtString, 4}}, {{"ixName", {2}, true}}), rows);
  for (const bool insensitiveIndex : {false, true}) {
    TDataCursor& c = OpenCursor(insensitiveIndex ? "ci" : "cs");
    for (const bool insensitive : {false, true}) {
      TOptimizeLevel level = olNone;
      EXPECT_EQ(Filtered(c, "Name = 'x'", &level, insensitive),
                (insensitive ? TIds{1, 2} : TIds{1}));
      EXPECT_EQ(level, insensitive == insensitiveIndex ? olFull : olNone);
    }
  }
}

TEST_F(CursorFilter, AnOrIsOptimizedOnlyWhenBothSidesAre) {
  const std::vector<TValues> rows = {{"1", "1", "5"}, {"2", "3", "2"}, {"3", "4", "4"}};
  const std::vector<TFieldSpec> fields = {{"ID", dtInteger}, {"A", dtInteger}, {"B", dtInteger}};
  MakeTable("both", Table(fields, {{"ixA", {2}}, {"ixB", {3}}}), rows);
  MakeTable("one", Table(fields, {{"ixA", {2}}}), rows);
  TOptimizeLevel level = olNone;
  EXPECT_EQ(Filtered(OpenCursor("both"), "A = 1 OR B = 2", &level), (TIds{1, 2}));
  EXPECT_EQ(level, olFull);
  EXPECT_EQ(Filtered(OpenCursor("one"), "A = 1 OR B = 2", &level), (TIds{1, 2}));
  EXPECT_EQ(level, olNone);
}

TEST_F(CursorFilter, TheIndexedConditionIsEvaluatedFirst) {
  MakeTable(
      "t",
      Table({{"ID", dtInteger}, {"Name", dtString, 8}, {"Notes", dtBlob, 0, stMemo}},
            {{"ixName", {2}}}),
      // The memo's whole text, not the 8 bytes in the record.
      {{"1", "x", "0123456789 y"}, {"2", "x", "none"}, {"3", "z", "y"}, {"4", "x", std::nullopt}});
  TDataCursor& c = OpenCursor("t");
  for (const bool costs : {true, false}) {
    for (const std::string text :
         {"Name = 'x' AND Notes LIKE '%y%'", "Notes LIKE '%y%' AND Name = 'x'"}) {
      const TFilterHandle h = Add(c, text, false, costs);
      const TFilter& filter = c.GetFilter(h);
      const TExpToken& first = *filter.FilterTokens()->FLeftExpToken;
      EXPECT_EQ(first.FTokenLiteral, "Name = 'x'") << text;
      EXPECT_EQ(first.FOptimizeLevel, olFull);
      EXPECT_EQ(filter.Rewritten(), text.starts_with("Notes")) << text;
      EXPECT_EQ(filter.OptimizeLevel(), olPartial);
      c.ActivateFilter(h);
      EXPECT_EQ(Ids(c), (TIds{1})) << text;
      c.DropFilter(h);
    }
  }
  // Deeper in a chain too: the cheapest condition of the whole chain comes
  // first.
  const TFilterHandle h = Add(c, "Notes LIKE '%y%' AND (ID > 0 AND Name = 'x')");
  const TExpToken* node = c.GetFilter(h).FilterTokens();
  while (node->FTokenOperator == eoAND) node = node->FLeftExpToken.get();
  EXPECT_EQ(node->FTokenLiteral, "Name = 'x'");
}

TEST_F(CursorFilter, HandlesAndLimits) {
  MakeTable("t", Table({{"ID", dtInteger}}, {}), {{"1"}, {"2"}});
  TDataCursor& c = OpenCursor("t");
  std::vector<TFilterHandle> handles;
  for (size_t i = 0; i < kMaxFilters; ++i) handles.push_back(Add(c, "ID > 0"));
  ExpectEngineError(CAIRN_INTERNALLIMIT, [&] { Add(c, "ID > 0"); });
  EXPECT_EQ(c.FilterOptimizeLevel(), olNone);
  c.DropFilter(handles[0]);
  ExpectEngineError(CAIRN_NOSUCHFILTER, [&] { c.DropFilter(handles[0]); });
  ExpectEngineError(CAIRN_NOSUCHFILTER, [&] { c.ActivateFilter(handles[0]); });
  // A free place again; handles are not reused.
  const TFilterHandle another = Add(c, "ID > 1");
  EXPECT_EQ(std::count(handles.begin(), handles.end(), another), 0);
  c.ActivateFilter(kAllFilters);
  EXPECT_EQ(Ids(c), (TIds{2}));
  c.DeactivateFilter(kAllFilters);
  EXPECT_EQ(Ids(c), (TIds{1, 2}));
  c.DropFilter(kAllFilters);
  EXPECT_FALSE(c.FiltersInEffect());
  ExpectEngineError(CAIRN_NOSUCHFILTER, [&] { c.DropFilter(another); });
}

TEST_F(CursorFilter, BadFilters) {
  MakeTable("t", Table({{"ID", dtInteger}, {"Name", dtString, 8}}, {}), {{"1", "a"}});
  TDataCursor& c = OpenCursor("t");
  ExpectEngineError(CAIRN_INVALIDFILTER, "invalid filter specified",
                    [&] { c.AddFilter(TFilterParams{}); });
  ExpectEngineError(CAIRN_INVALIDFILTER,
                    "filter expression must be a boolean expression at line 1, column 1",
                    [&] { Add(c, "Name"); });
  ExpectEngineError(CAIRN_INVALIDFILTER, "Expected column name but instead found Nope",
                    [&] { Add(c, "Nope = 1"); });
  ExpectEngineError(CAIRN_INVALIDFILTER, "Filter error for the table 't'",
                    [&] { Add(c, "ID = = 1"); });
}

TEST_F(CursorFilter, PartialMatchOfAStarredConstant) {
  MakeBoth({{"ID", dtInteger}, {"Name", dtString, 10}}, {{"ixName", {2}}},
           {{"1", "smith"}, {"2", "smithers"}, {"3", "smi*"}, {"4", "jones"}});
  for (const std::string table : {"indexed", "plain"}) {
    TDataCursor& c = OpenCursor(table);
    for (const bool noPartial : {false, true}) {
      TFilterParams params;
      params.FilterExpr = "Name = 'smi*'";
      params.NoPartialMatch = noPartial;
      const TFilterHandle h = c.AddFilter(std::move(params));
      c.ActivateFilter(h);
      EXPECT_EQ(Ids(c), (noPartial ? TIds{3} : TIds{1, 2, 3})) << table;
      c.DropFilter(h);
    }
  }
}

}  // namespace
}  // namespace cairn::test
