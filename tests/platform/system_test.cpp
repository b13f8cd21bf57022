#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <set>
#include <vector>

#include "platform/os_calls.h"
#include "platform/text.h"

namespace cairn {
namespace {

TEST(System, TempDirectoryIsPrivateAndNotTheSharedOne) {
  std::string dir = GetTempDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_NE(dir, "/tmp/");
  struct stat st {};
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(GetTempDirectory(), dir);
}

// Faults in the calls that find or make the private directory: the usual
// directory is used only when it can be checked, a fresh one is made when it
// cannot, and nothing is given when no directory can be made at all.
TEST(System, PrivateTempDirectoryUnderFaults) {
  const std::string usual = GetTempDirectory();
  enum TOutcome { kUsual, kFresh, kNone };
  struct {
    std::vector<TFaultInjectingOSCalls::TFault> Faults;
    TOutcome Expected;
  } cases[] = {
      {{}, kUsual},
      {{{TOSCall::MakeDir, 1, EACCES}}, kFresh},
      {{{TOSCall::Stat, 1, EIO}}, kFresh},
      {{{TOSCall::MakeDir, 1, ENOSPC, -1, 0}}, kNone},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TFaultInjectingOSCalls faults;
    for (const auto& fault : cases[i].Faults) faults.Add(fault);
    std::string made;
    {
      TOSCallsScope scope(faults);
      made = MakePrivateTempDirectory();
    }
    switch (cases[i].Expected) {
      case kUsual:
        EXPECT_EQ(made, usual) << i;
        break;
      case kFresh: {
        ASSERT_FALSE(made.empty()) << i;
        EXPECT_NE(made, usual) << i;
        EXPECT_EQ(made.rfind(usual.substr(0, usual.size() - 1) + "-", 0), 0u) << made;
        struct stat st {};
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
        EXPECT_EQ(rmdir(made.c_str()), 0) << made;
        break;
      }
      case kNone:
        EXPECT_EQ(made, "") << i;
        break;
    }
  }
}

TEST(System, GuidsAreBracedUpperHexAndDistinct) {
  std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string g;
    ASSERT_EQ(CreateGuidText(g), 0);
    EXPECT_TRUE(std::regex_match(g, shape)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Interrupted and short draws of the random source are completed; a source
// that fails, or gives nothing, is reported and leaves the text alone.
TEST(System, GuidsFromAnUnreliableRandomSource) {
  struct {
    std::vector<TFaultInjectingOSCalls::TFault> Faults;
    int Expected;
  } cases[] = {
      {{{TOSCall::Random, 1, EINTR}, {TOSCall::Random, 2, 0, 5}}, 0},
      {{{TOSCall::Random, 1, ENOSYS, -1, 0}}, ENOSYS},
      {{{TOSCall::Random, 1, 0, 0, 0}}, EIO},
  };
  for (const auto& c : cases) {
    TFaultInjectingOSCalls faults;
    for (const auto& fault : c.Faults) faults.Add(fault);
    TOSCallsScope scope(faults);
    std::string g = "unchanged";
    EXPECT_EQ(CreateGuidText(g), c.Expected);
    EXPECT_EQ(g.size(), c.Expected == 0 ? 38u : 9u) << g;
  }
}

TEST(System, DirectoriesEndWithDelimiter) {
  EXPECT_EQ(ExecutableDirectory().back(), '/');
  EXPECT_EQ(CurrentDirectory().back(), '/');
  TLocalDateTime now = LocalDateTime();
  EXPECT_GE(now.Year, 2024);
  EXPECT_TRUE(now.Month >= 1 && now.Month <= 12);
  EXPECT_TRUE(now.Millisecond >= 0 && now.Millisecond < 1000);
}

TEST(Text, Utf8CutNeverSplitsACharacter) {
  std::string s = "ab\xC3\xA4\xE2\x82\xAC";  // "abä€": 2 + 2 + 3 bytes
  struct {
    size_t max;
    size_t expected;
  } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {50, 7}};
  for (auto c : cases) {
    std::string t = s;
    TruncateUtf8(t, c.max);
    EXPECT_EQ(t.size(), c.expected) << "max " << c.max;
  }
  EXPECT_EQ(CompareText("Name", "nAME"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_EQ(Trim("  x y \t"), "x y");
}

}  // namespace
}  // namespace cairn
