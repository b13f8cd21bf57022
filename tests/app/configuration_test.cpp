#include "app/configuration.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

struct TConfigCase {
  const char* Name;
  const char* IniText;  // nullptr: no file at all
  const char* DataPath;
  const char* HelpPath;
};

TEST(Configuration, ReadsCairnIni) {
  const TConfigCase cases[] = {
      {"no file", nullptr, "data/", "help/"},
      {"no section", "[Other]\nDataPath=x\n", "data/", "help/"},
      {"no key", "[Databases]\nUnrelated=1\n", "data/", "help/"},
      {"values", "[Databases]\nDataPath=/srv/zarn\nHelp=/usr/share/zarn\n", "/srv/zarn/",
       "/usr/share/zarn/"},
      {"delimiter added once", "[Databases]\nDataPath=/srv/zarn/\nHelp=doc\\\n", "/srv/zarn/",
       "doc/"},
      {"backslashes", "[Databases]\nDataPath=C:\\Zarn\\Data\n", "C:/Zarn/Data/", "help/"},
      {"relative stays relative", "[Databases]\nDataPath=data\n", "data/", "help/"},
      {"empty counts as missing, never the root", "[Databases]\nDataPath=\nHelp=  \n", "data/",
       "help/"},
  };
  for (const TConfigCase& c : cases) {
    test::TTempDir dir;
    std::string ini = dir.File("cairn.ini");
    if (c.IniText != nullptr) test::WriteFileBytes(ini, c.IniText);
    TCairnOptions options = ReadConfigurationFile(ini);
    EXPECT_EQ(options.DataPath, c.DataPath) << c.Name;
    EXPECT_EQ(options.HelpPath, c.HelpPath) << c.Name;
  }
}

}  // namespace
}  // namespace cairn
