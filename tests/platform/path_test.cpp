#include "platform/path.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

TEST(Path, SplitsAPathIntoItsParts) {
  const struct {
    const char* Path;
    const char* Directory;
    const char* FileName;
    const char* Extension;
    const char* WithoutExtension;
  } cases[] = {
      {"/data/parts.dat", "/data/", "parts.dat", ".dat", "/data/parts"},
      {"parts.dat", "", "parts.dat", ".dat", "parts"},
      {"parts", "", "parts", "", "parts"},
      {"", "", "", "", ""},
      {"/data/", "/data/", "", "", "/data/"},
      {"/parts.dat", "/", "parts.dat", ".dat", "/parts"},
      {"a.b/parts", "a.b/", "parts", "", "a.b/parts"},  // a dot of a directory is no extension
      {"a.b/parts.tar.gz", "a.b/", "parts.tar.gz", ".gz", "a.b/parts.tar"},
      {"/data/parts.", "/data/", "parts.", ".", "/data/parts"},
      {"/data/.hidden", "/data/", ".hidden", ".hidden", "/data/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.Path), c.Directory) << c.Path;
    EXPECT_EQ(FileNamePart(c.Path), c.FileName) << c.Path;
    EXPECT_EQ(FileExtension(c.Path), c.Extension) << c.Path;
    EXPECT_EQ(WithoutExtension(c.Path), c.WithoutExtension) << c.Path;
    EXPECT_EQ(std::string(DirectoryPart(c.Path)) + std::string(FileNamePart(c.Path)), c.Path);
  }
}

TEST(Path, AddsAndRemovesTheTrailingDelimiter) {
  const struct {
    const char* Path;
    const char* With;
    const char* Without;
  } cases[] = {
      {"/data", "/data/", "/data"},
      {"/data/", "/data/", "/data"},
      {"/data//", "/data//", "/data"},
      {"data", "data/", "data"},
      {"/", "/", "/"},  // the root stays the root
      {"//", "//", "/"},
      {"", "", ""},  // no directory: the current one, never the root
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingDelimiter(c.Path), c.With) << c.Path;
    EXPECT_EQ(WithoutTrailingDelimiter(c.Path), c.Without) << c.Path;
  }
}

}  // namespace
}  // namespace cairn
