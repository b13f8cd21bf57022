#include "app/configuration.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "platform/path.h"
#include "platform/system.h"

namespace cairn {

TCairnOptions& CairnOptions() {
  static TCairnOptions options;
  return options;
}

namespace {

// A directory as cairn.ini gives it, with "\" accepted as the delimiter; an
// empty value counts as missing.
std::string ConfiguredDirectory(const TIniFile& ini, const char* key, const char* defaultValue) {
  std::string path = ini.ReadString("Databases", key, "");
  if (path.empty()) path = defaultValue;
  std::replace(path.begin(), path.end(), '\\', '/');
  return WithTrailingDelimiter(path);
}

}  // namespace

TCairnOptions ReadConfigurationFile(const std::string& iniFileName) {
  TIniFile ini(iniFileName);
  TCairnOptions options;
  options.DataPath = ConfiguredDirectory(ini, "DataPath", "data");
  options.HelpPath = ConfiguredDirectory(ini, "Help", "help");
  return options;
}

void ReadConfiguration() {
  CairnOptions() = ReadConfigurationFile(ExecutableDirectory() + "cairn.ini");
}

}  // namespace cairn
