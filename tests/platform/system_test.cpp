#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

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

TEST(System, GuidsAreBracedUpperHexAndDistinct) {
  std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string g = CreateGuidText();
    EXPECT_TRUE(std::regex_match(g, shape)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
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
