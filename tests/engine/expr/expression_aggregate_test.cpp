#include "engine/expr/expression_aggregate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/expr/expression_rules.h"
#include "engine/storage/data_file_fields.h"
#include "tests/engine/expr/expression_test_support.h"
#include "tests/engine/expr/parse_test_support.h"

namespace cairn {
namespace {

using test::Raised;
using test::TTestTable;

TTestTable Rows() {
  TTestTable t({{"ID", dtInteger},
                {"I", dtInteger},
                {"W", dtWord},
                {"L", dtLargeInt},
                {"B", dtBCD, 0, 0, 2},
                {"F", dtFloat},
                {"D", dtDate},
                {"Name", dtString, 0, 10}});
  t.AddRow({"1", "1", "65535", "9223372036854775807", "1.25", "1.5", "2024-01-01", "pear"});
  t.AddRow({"2", "2", "65535", "1", "2.50", "2.5", "2024-01-03", "apple"});
  t.AddRow({"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt});
  t.AddRow({"4", "4", "1", "0", "1.00", "5", "2024-01-08", "fig"});
  return t;
}

// The aggregate over the rows of the table.
std::string Aggregated(TTestTable& t, std::string_view expression, size_t rows = 0) {
  auto tree = t.Prepare(expression);
  TExpAggregate aggregate(*tree, t.Evaluator);
  for (size_t row = 0; row < (rows == 0 ? t.RowCount() : rows); ++row) {
    t.SelectRow(row);
    t.Evaluator.Evaluate(*tree);
    aggregate.Add(*tree);
  }
  TExpToken result;
  SetNodeType(result, TypeOfNode(*tree));
  aggregate.Result(result);
  return test::ValueText(result);
}

TEST(ExpressionAggregate, AccumulatesInTheWidenedTypes) {
  TTestTable t = Rows();
  struct TCase {
    const char* Expression;
    const char* Value;
  } cases[] = {
      {"SUM(I)", "7"},
      {"SUM(W)", "131071"},  // words add up beyond 65535
      {"AVG(I)", "2"},       // cut toward zero
      {"AVG(B)", "1.58"},
      {"SUM(B)", "4.75"},
      {"SUM(F)", "9"},
      {"AVG(F)", "3"},
      {"AVG(D)", "2024-01-04"},
      {"COUNT(I)", "3"},
      {"COUNT(*)", "4"},
      {"MIN(I)", "1"},
      {"MAX(I)", "4"},
      {"MIN(Name)", "apple"},
      {"MAX(Name)", "pear"},
      {"MIN(D)", "2024-01-01"},
      {"LIST(Name)", "pear,apple,fig"},
      {"LIST(Name, '; ')", "pear; apple; fig"},
      {"LIST(D)", "2024-01-01,2024-01-03,2024-01-08"},
      {"SUM(I * 2)", "14"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Aggregated(t, c.Expression), c.Value) << c.Expression;
  EXPECT_NEAR(std::stod(Aggregated(t, "STDDEV(I)")), std::sqrt((21.0 - 49.0 / 3.0) / 2.0), 1e-12);
  EXPECT_EQ(Aggregated(t, "STDDEV(I)", 1), "0");
}

TEST(ExpressionAggregate, GivesNullWithoutValuesAndCountsZero) {
  TTestTable t = Rows();
  t.SelectRow(2);
  for (const char* expression : {"SUM(I)", "AVG(I)", "MIN(Name)", "STDDEV(F)", "LIST(Name)"}) {
    auto tree = t.Prepare(expression);
    TExpAggregate aggregate(*tree, t.Evaluator);
    t.Evaluator.Evaluate(*tree);
    aggregate.Add(*tree);
    TExpToken result;
    SetNodeType(result, TypeOfNode(*tree));
    aggregate.Result(result);
    EXPECT_TRUE(result.FIsNull) << expression;
  }
  auto count = t.Prepare("COUNT(I)");
  TExpAggregate none(*count, t.Evaluator);
  TExpToken result;
  SetNodeType(result, TypeOfNode(*count));
  none.Result(result);
  EXPECT_EQ(test::ValueText(result), "0");
}

TEST(ExpressionAggregate, RaisesWhenASumLeavesItsType) {
  TTestTable t = Rows();
  const auto raised = Raised([&] { Aggregated(t, "SUM(L)"); });
  EXPECT_EQ(raised.Code, CAIRN_INVALIDFILTER);
  EXPECT_EQ(raised.Message, "Numeric overflow computing SUM(L) in filter expression");
  EXPECT_EQ(Aggregated(t, "SUM(L)", 1), "9223372036854775807");
}

}  // namespace
}  // namespace cairn
