#include "platform/text.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

TEST(Text, NamesCompareTrimmedAndIgnoringCase) {
  const struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"itzarn", "itzarn", true},
      {"ItZarn", "ITZARN", true},
      {"  itzarn ", "itzarn", true},
      {"\titzarn\n", " ITZARN", true},
      {"", "   ", true},
      {"it zarn", "itzarn", false},  // only the ends are trimmed
      {"itzarn", "itzarn2", false},
      {"itzarn_", "itzarn", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameName(c.A, c.B), c.Same) << "'" << c.A << "' '" << c.B << "'";
    EXPECT_EQ(SameName(c.B, c.A), c.Same) << "'" << c.B << "' '" << c.A << "'";
  }
}

}  // namespace
}  // namespace cairn
