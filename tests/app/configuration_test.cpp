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

TEST(Configuration, ReadsTheLockMinutes) {
  const struct {
    const char* IniText;
    int Minutes;
  } cases[] = {
      {"", 10},
      {"[Security]\nLockMinutes=5\n", 5},
      {"[security]\nlockminutes = 0\n", 0},
      {"[Security]\nLockMinutes=1440\n", 1440},
      {"[Security]\nLockMinutes=1441\n", 10},
      {"[Security]\nLockMinutes=-1\n", 10},
      {"[Security]\nLockMinutes=+5\n", 10},
      {"[Security]\nLockMinutes=5 min\n", 10},
      {"[Security]\nLockMinutes=2.5\n", 10},
      {"[Security]\nLockMinutes=\n", 10},
      {"[Security]\nLockMinutes=99999999999999999999\n", 10},
      {"[Databases]\nLockMinutes=3\n", 10},
  };
  for (const auto& c : cases) {
    test::TTempDir dir;
    const std::string ini = dir.File("cairn.ini");
    test::WriteFileBytes(ini, c.IniText);
    EXPECT_EQ(ReadConfigurationFile(ini).LockMinutes, c.Minutes) << c.IniText;
  }
}

}  // namespace
}  // namespace cairn
