#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

TEST(IniFile, ReadsValuesCaseInsensitivelyAndTrimmed) {
  TIniFile ini = TIniFile::FromText(
      "; a comment\r\n"
      "[Other]\n"
      "DataPath=elsewhere\n"
      "  [ databases ]  \n"
      "  datapath  =  C:\\Data\\Zarn  \n"
      "# another comment\n"
      "Help=\n");
  EXPECT_EQ(ini.ReadString("Databases", "DataPath", "data"), "C:\\Data\\Zarn");
  EXPECT_EQ(ini.ReadString("DATABASES", "HELP", "help"), "");
  EXPECT_EQ(ini.ReadString("Databases", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "DataPath", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Other", "DataPath", "dflt"), "elsewhere");
}

TEST(IniFile, KeysBeforeTheFirstSectionAndMissingFiles) {
  TIniFile ini = TIniFile::FromText("\xEF\xBB\xBFkey=value\nnot a pair\n=no key\n[s]\nk=a=b\n");
  EXPECT_EQ(ini.ReadString("", "key", ""), "value");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "a=b");
  test::TTempDir dir;
  EXPECT_EQ(TIniFile(dir.File("absent.ini")).ReadString("s", "k", "dflt"), "dflt");
}

}  // namespace
}  // namespace cairn
