#include "engine/core/lock_file_list.h"

#include <gtest/gtest.h>

#include <limits>

namespace cairn {
namespace {

TEST(LockFileList, EncodesCountSizeAndEntriesLeastSignificantByteFirst) {
  const std::string image = EncodeLockFileList(0x01020304, {"a", "bc"});
  const std::string expected("\x04\x03\x02\x01"  // update count
                             "\x09\x00\x00\x00"  // list size: 4 + 2 + 3
                             "\x01" "a"
                             "\x02" "bc",
                             13);
  EXPECT_EQ(image, expected);
  EXPECT_EQ(DecodeUpdateCount(image), 0x01020304);
  EXPECT_EQ(DecodeListSize(image), 9);
  std::vector<std::string> names;
  ASSERT_TRUE(DecodeLockFileEntries(std::string_view(image).substr(8), names));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "bc"}));
}

TEST(LockFileList, LongNamesAreCutOnACharacterBoundary) {
  // 127 two-byte characters and one more: 256 bytes, cut to 254.
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\xC3\xA9";
  const std::string image = EncodeLockFileList(1, {name});
  EXPECT_EQ(static_cast<uint8_t>(image[8]), 254);
  EXPECT_EQ(DecodeListSize(image), 4 + 1 + 254);
}

TEST(LockFileList, UpdateCountWrapsToOne) {
  EXPECT_EQ(NextUpdateCount(1), 2);
  EXPECT_EQ(NextUpdateCount(std::numeric_limits<int32_t>::max()), 1);
}

TEST(LockFileList, ListSizeMustFitTheRulesAndTheFile) {
  struct {
    int32_t ListSize;
    int64_t FileSize;
    bool Valid;
  } cases[] = {
      {4, 8, true},                          // empty list
      {3, 8, false},                         // below the size word itself
      {-5, 100, false},                      // wild negative size
      {9, 13, true},                         // exactly the file
      {9, 12, false},                        // list runs past the end of the file
      {kMaxLockFileListSize, 8 + kMaxLockFileListSize, true},
      {kMaxLockFileListSize + 1, 1LL << 40, false},
      {std::numeric_limits<int32_t>::max(), 1LL << 40, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidLockFileListSize(c.ListSize, c.FileSize), c.Valid)
        << c.ListSize << " in " << c.FileSize;
}

TEST(LockFileList, EntriesMustLieInsideTheListAndNumberAtMost4096) {
  std::vector<std::string> names;
  EXPECT_TRUE(DecodeLockFileEntries("", names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(DecodeLockFileEntries(std::string("\x05" "abc", 4), names));  // entry past the end
  EXPECT_FALSE(DecodeLockFileEntries(std::string("\x01" "a" "\x01", 3), names));

  std::string entries;
  for (int i = 0; i < kMaxLockFileTables; ++i) entries += std::string("\x01") + "t";
  EXPECT_TRUE(DecodeLockFileEntries(entries, names));
  EXPECT_EQ(names.size(), 4096u);
  entries += std::string("\x01") + "u";
  EXPECT_FALSE(DecodeLockFileEntries(entries, names));
}

}  // namespace
}  // namespace cairn
