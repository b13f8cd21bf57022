// The structural check of an open table (engine/table/table_check.h) as one
// call for tests: EXPECT_TRUE(test::TableIsSound(table)) fails the test with
// every problem line the check finds. Header-only, so that only the tests
// that use it link the table layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/data_table.h"
#include "engine/table/table_check.h"

namespace cairn::test {

// The problems the check finds, one line each, in the order found.
inline std::vector<std::string> TableProblems(TDataTable& table) {
  std::vector<std::string> problems;
  CheckTableStructure(table, [&](const std::string& line) { problems.push_back(line); });
  return problems;
}

inline ::testing::AssertionResult TableIsSound(TDataTable& table) {
  const std::vector<std::string> problems = TableProblems(table);
  if (problems.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the table '" << table.ProperTableName() << "' has " << problems.size()
          << " structural problem(s):";
  for (const std::string& line : problems) failure << "\n  " << line;
  return failure;
}

}  // namespace cairn::test
