// Navigation under filters, filters switched and dropped, filters kept
// current through the cursor's changes, callback filters, ResetFilter, and
// Locate through a filter.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "tests/engine/cursor/filter_fixture.h"

namespace cairn::test {
namespace {

class CursorFilterNavigation : public TFilterTest {
 protected:
  // N 1 to 10, K = 10 N, names "n1" to "n10".
  void MakeTen(const std::string& name = "rows") {
    std::vector<TRow> rows;
    for (int i = 1; i <= 10; ++i) rows.push_back({i, 10 * i, "n" + std::to_string(i)});
    MakeRows(name, rows);
  }
  int32_t CurrentN(TDataCursor& c) { return N(c, Current(c)); }
  TBytes Sought(TDataCursor& c, const TRow& row) {
    TBytes r = Buffer(c);
    Put(c.DataTable(), r, row);
    return r;
  }
};

TEST_F(CursorFilterNavigation, EveryOrderVisitsOnlyTheVisibleRecords) {
  MakeTen();
  TDataCursor& c = OpenCursor("rows");
  const TFilterHandle h = Add(c, "N >= 3 AND N <= 7 AND N <> 5");
  c.ActivateFilter(h);
  for (const int order : {0, 2, kPhysicalOrder, 4}) {
    c.SetIndexPos(order);
    SCOPED_TRACE(order);
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{3, 4, 6, 7}));
    EXPECT_EQ(BackwardN(c), (std::vector<int32_t>{7, 6, 4, 3}));
    EXPECT_EQ(c.RecordCount(), 4);
    ASSERT_TRUE(c.SetToRecordNumber(2));
    EXPECT_EQ(CurrentN(c), 4);
    EXPECT_EQ(c.RecordNumber(), 2);
    // A bookmark of a visible record leads back to it.
    TBytes mark(c.BookmarkSize());
    c.GetBookmark(mark.data());
    c.SetToEnd();
    ASSERT_TRUE(c.SetToBookmark(mark, false));
    EXPECT_EQ(CurrentN(c), 4);
    TBytes r = Buffer(c);
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(N(c, r), 6);
    EXPECT_EQ(c.RecordNumber(), 3);
    EXPECT_FALSE(c.SetToRecordNumber(5));
  }
  // A search: a hidden key lands on the next visible one.
  c.SetIndexName("ixK");
  EXPECT_FALSE(c.Find(false, Sought(c, {0, 50}).data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 6);
  EXPECT_TRUE(c.Find(false, Sought(c, {0, 40}).data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 4);
  // A range and the filter together.
  c.SetRange(false, Sought(c, {0, 20}).data(), 0, Sought(c, {0, 60}).data(), 0);
  EXPECT_EQ(c.RecordCount(), 3);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{3, 4, 6}));
  c.DeactivateFilter(h);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{2, 3, 4, 5, 6}));
  c.ResetRange();
  c.ActivateFilter(h);
  EXPECT_EQ(c.RecordCount(), 4);
  c.DropFilter(h);
  EXPECT_EQ(c.RecordCount(), 10);
}

TEST_F(CursorFilterNavigation, TheCursorStaysOnItsRecordWhenItIsStillVisible) {
  MakeTen();
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  ASSERT_TRUE(c.SetToRecordNumber(6));
  const TFilterHandle even = Add(c, "N / 2 * 2 = N");
  c.ActivateFilter(even);
  EXPECT_EQ(CurrentN(c), 6);
  c.DeactivateFilter(even);
  ASSERT_TRUE(c.SetToRecordNumber(5));
  // Hidden now: the next visible record.
  c.ActivateFilter(even);
  EXPECT_EQ(CurrentN(c), 6);
  // Nothing visible.
  const TFilterHandle none = Add(c, "N > 100");
  c.ActivateFilter(none);
  EXPECT_EQ(c.RecordCount(), 0);
  TBytes r = Buffer(c);
  EXPECT_EQ(c.GetCurrentRecord(r.data()), CAIRN_NOCURRREC);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
}

TEST_F(CursorFilterNavigation, AFilterOnEarlierBitmapsIsBuiltAgainWhenOneGoes) {
  MakeTen();
  for (const bool drop : {false, true}) {
    TDataCursor& c = OpenCursor("rows");
    const TFilterHandle large = Add(c, "N > 5");
    c.ActivateFilter(large);
    TFilterParams params;
    params.FilterExpr = "Name LIKE '%1%'";
    params.UseExisting = true;
    const TFilterHandle ones = c.AddFilter(std::move(params));
    c.ActivateFilter(ones);
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{10}));
    EXPECT_EQ(c.GetFilter(ones).FilterBitmap().TotalBitsSet(), 1);
    if (drop) {
      c.DropFilter(large);
    } else {
      c.DeactivateFilter(large);
    }
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1, 10}));
    c.Free();
  }
}

TEST_F(CursorFilterNavigation, CallbackFilters) {
  MakeTen();
  TDataCursor& c = OpenCursor("rows");
  struct TEven {
    int Calls = 0;
    static bool Passes(void* data, const uint8_t* record) {
      auto& self = *static_cast<TEven*>(data);
      ++self.Calls;
      return LoadLE<int32_t>(record + kFirstFieldOffset + 1) % 2 == 0;
    }
  } even;
  const TFilterHandle large = Add(c, "N > 5");
  c.ActivateFilter(large);
  TFilterParams params;
  params.ClientData = &even;
  params.FilterCallback = &TEven::Passes;
  params.UseExisting = true;
  const TFilterHandle h = c.AddFilter(std::move(params));
  EXPECT_TRUE(c.GetFilter(h).IsCallbackFilter());
  EXPECT_EQ(c.GetFilter(h).OptimizeLevel(), olNone);
  c.ActivateFilter(h);
  // Asked only about the records the filter before it lets through.
  EXPECT_EQ(even.Calls, 5);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{6, 8, 10}));
  EXPECT_EQ(c.FilterOptimizeLevel(), olPartial);
}

TEST_F(CursorFilterNavigation, ChangesKeepTheFiltersCurrent) {
  for (const int order : {2, kPhysicalOrder}) {
    const std::string name = "rows" + std::to_string(order);
    MakeTen(name);
    TDataCursor& c = OpenCursor(name);
    c.SetIndexPos(order);
    SCOPED_TRACE(order);
    c.ActivateFilter(Add(c, "N > 8 OR Name = 'new'"));
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{9, 10}));
    AppendRow(c, {20, 200});
    AppendRow(c, {3, 300, "new"});
    AppendRow(c, {4, 400});
    EXPECT_EQ(c.RecordCount(), 4);
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{9, 10, 20, 3}));
    // A change that hides the record, and one that shows it.
    TBytes r = First(c);
    ASSERT_EQ(N(c, r), 9);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    SetInt(c, r, kN, 1);
    ASSERT_TRUE(c.ModifyRecord(r.data()));
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{10, 20, 3}));
    // Deleting a visible record.
    r = First(c);
    ASSERT_EQ(N(c, r), 10);
    ASSERT_TRUE(c.DeleteRecord(r.data()));
    EXPECT_EQ(c.RecordCount(), 2);
    EXPECT_EQ(CurrentN(c), 20);
    EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{20, 3}));
  }
}

TEST_F(CursorFilterNavigation, ResetFilterTakesTheValuesOfAnotherRecord) {
  MakeTen();
  TDataCursor& c = OpenCursor("rows");
  // K = ?, the parameter holding the field V of another record.
  struct TOther final : public TExpressionSource {
    int32_t V = 0;
    bool GetFieldValue(TExpToken& field) override {
      field.SetDataSize(4);
      StoreLE<int32_t>(field.FValue.data(), V);
      return true;
    }
    TExpTextIndex TextIndexOf(const TExpToken&) override { return {}; }
  } other;
  std::unique_ptr<TExpToken> tree = ParseFilterExpression("K = 0", "rows");
  TExpressionVerifier verifier;
  verifier.SetFieldCallback(&c, [](void*, TExpToken& field) {
    field.FFieldNumber = kK;
    field.FDataType = dtInteger;
    field.FDataSize = 4;
    return true;
  });
  verifier.VerifyExpression(*tree, true, true);
  TExpToken& parameter = *tree->FRightExpToken;
  parameter.FIsParameter = true;
  auto v = std::make_unique<TExpToken>(etFIELD, eoFIELD);
  v->FFieldName = "V";
  v->FDataType = dtInteger;
  v->FDataSize = 4;
  parameter.SetParam(std::move(v));
  TFilterParams params;
  params.OwnedTokens = std::move(tree);
  const TFilterHandle h = c.AddFilter(std::move(params));
  EXPECT_EQ(c.GetFilter(h).OptimizeLevel(), olFull);
  c.ActivateFilter(h);
  EXPECT_EQ(c.RecordCount(), 0);
  for (const int32_t k : {30, 70, 75}) {
    other.V = k;
    c.ResetFilter(h, &other, 0);
    EXPECT_EQ(ForwardN(c), k == 75 ? std::vector<int32_t>{} : std::vector<int32_t>{k / 10});
  }
}

// A filter reset with value after value (hits, misses, values the field
// cannot hold, NULL, patterns an index answers fully, in part or not at
// all) lets through what a filter of that constant lets through, at its
// level: what the value before allowed must not stand for the next.
// (A NULL of the parameter keeps its type, the literal NULL has none: only
// their rows compare.)
TEST_F(CursorFilterNavigation, ResetFilterAgreesWithAFilterOfEachValue) {
  MakeTen();
  TDataCursor& c = OpenCursor("rows");
  // The filters of the constants, on a cursor of their own.
  TDataCursor& oracle = OpenCursor("rows");
  struct TValueSource final : public TExpressionSource {
    std::optional<std::string> Text;
    std::optional<double> Number;
    bool GetFieldValue(TExpToken& field) override {
      if (field.FDataType == dtFloat && Number) {
        field.SetDataSize(8);
        StoreLE<double>(field.FValue.data(), *Number);
        return true;
      }
      if (field.FDataType == dtString && Text) {
        field.SetStringValue(*Text);
        return true;
      }
      return false;
    }
    TExpTextIndex TextIndexOf(const TExpToken&) override { return {}; }
  } source;
  // The filter `text` with its constant made a parameter holding V.
  const auto parameterised = [&](std::string_view text, uint8_t type, bool caseInsensitive) {
    std::unique_ptr<TExpToken> tree = ParseFilterExpression(text, "rows");
    TExpressionVerifier verifier;
    verifier.SetFieldCallback(&c, [](void* cursor, TExpToken& field) {
      const TFieldDefinition* definition =
          static_cast<TDataCursor*>(cursor)->DataTable().GetFieldDefinitionByName(field.FFieldName);
      if (definition == nullptr) return false;
      field.FFieldNumber = definition->FieldNum;
      field.FDataType = definition->DataType;
      field.FDataSize = definition->DataSize;
      return true;
    });
    verifier.VerifyExpression(*tree, true, true);
    tree->FCaseInsensitive = caseInsensitive;
    TExpToken& parameter =
        tree->FRightExpToken ? *tree->FRightExpToken : *tree->FArgumentExpTokens[1];
    parameter.FIsParameter = true;
    auto v = std::make_unique<TExpToken>(etFIELD, eoFIELD);
    v->FFieldName = "V";
    v->FDataType = type;
    v->SetDataSize(type == dtFloat ? 8 : 21);
    parameter.SetParam(std::move(v));
    TFilterParams params;
    params.OwnedTokens = std::move(tree);
    return c.AddFilter(std::move(params));
  };
  const TFilterHandle byK = parameterised("K = 0.5", dtFloat, false);
  c.ActivateFilter(byK);
  for (const std::optional<double> k :
       std::vector<std::optional<double>>{30, 30.5, 70, 75, std::nullopt, 1e12, -1e12, 100, 30}) {
    const std::string constant = k ? std::to_string(*k) : "NULL";
    SCOPED_TRACE(constant);
    source.Number = k;
    c.ResetFilter(byK, &source, 0);
    const TOptimizeLevel level = c.GetFilter(byK).OptimizeLevel();
    std::vector<int32_t> reset = ForwardN(c);
    std::sort(reset.begin(), reset.end());
    TOptimizeLevel expected = olNone;
    EXPECT_EQ(reset, Filtered(oracle, "K = " + constant, &expected));
    if (k) {
      EXPECT_EQ(level, expected);
    }
  }
  c.DropFilter(byK);
  const TFilterHandle byName = parameterised("Name LIKE 'x'", dtString, true);
  c.ActivateFilter(byName);
  for (const std::optional<std::string>& pattern : std::vector<std::optional<std::string>>{
           "N1%", "%0", "n_", std::nullopt, "n3%", "zz%", "%", "n1"}) {
    const std::string constant = pattern ? "'" + *pattern + "'" : "NULL";
    SCOPED_TRACE(constant);
    source.Text = pattern;
    c.ResetFilter(byName, &source, 0);
    const TOptimizeLevel level = c.GetFilter(byName).OptimizeLevel();
    std::vector<int32_t> reset = ForwardN(c);
    std::sort(reset.begin(), reset.end());
    TOptimizeLevel expected = olNone;
    EXPECT_EQ(reset, Filtered(oracle, "Name LIKE " + constant, &expected, true));
    if (pattern) {
      EXPECT_EQ(level, expected);
    }
  }
}

// ---- Locate ----

TEST_F(CursorFilterNavigation, LocateWithoutAnIndexComparesValuesNotText) {
  MakeRows("rows", {{1, 10, "Smith"}, {2, 20, "O'Brien"}, {3, 30, "Jones"}},
           Describe({{"N", dtInteger},
                     {"K", dtInteger},
                     {"Name", dtString, 20},
                     {"Memo", dtBlob, 0, stMemo},
                     {"M", dtInteger}}));
  TDataCursor& c = OpenCursor("rows");
  const std::vector<uint16_t> byName{kName};
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "O'Brien"}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
  ASSERT_TRUE(c.SetToRecordNumber(3));
  EXPECT_FALSE(c.Locate(byName, Sought(c, {0, 0, "x' OR 'a'='a"}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 3);
  EXPECT_EQ(c.RecordNumber(), 3);
  ASSERT_TRUE(c.Locate(byName, Sought(c, {0, 0, "o'brien"}).data(), true, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
  // Several fields, a partial last one, a blank one matching blank.
  const std::vector<uint16_t> two{kK, kName};
  ASSERT_TRUE(c.Locate(two, Sought(c, {0, 20, "O'B"}).data(), false, 3, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
  EXPECT_FALSE(c.FiltersInEffect());
  EXPECT_EQ(c.RecordCount(), 3);
  EXPECT_FALSE(c.Locate(byName, Sought(c, {0, 0, ""}).data(), false, 0, nullptr));
  EXPECT_EQ(CurrentN(c), 2);
}

TEST_F(CursorFilterNavigation, LocateFindsOnlyVisibleRecords) {
  MakeRows("rows", {{1, 10, "a"}, {2, 20, "b"}, {3, 30, "a"}, {4, 40, "b"}});
  TDataCursor& c = OpenCursor("rows");
  c.SetIndexName("ixK");
  const TFilterHandle h = Add(c, "N > 1");
  c.ActivateFilter(h);
  // Through the case-insensitive index on Name, and through a filter.
  for (const bool caseInsensitive : {true, false}) {
    SCOPED_TRACE(caseInsensitive);
    ASSERT_TRUE(c.SetToRecordNumber(3));
    ASSERT_TRUE(c.Locate(std::vector<uint16_t>{kName}, Sought(c, {0, 0, "a"}).data(),
                         caseInsensitive, 0, nullptr));
    EXPECT_EQ(CurrentN(c), 3);
    EXPECT_EQ(c.RecordNumber(), 2);
    EXPECT_EQ(c.RecordCount(), 3);
  }
  // The filters in effect stay as they were.
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_FALSE(c.Locate(std::vector<uint16_t>{kN}, Sought(c, {1, 0}).data(), false, 0, nullptr));
}

}  // namespace
}  // namespace cairn::test
