#include "app/configuration.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "platform/system.h"

namespace cairn {

TCairnOptions& CairnOptions() {
  static TCairnOptions options;
  return options;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

TCairnOptions ReadConfigurationFile(const std::string& iniFileName) {
  TIniFile ini(iniFileName);
  TCairnOptions options;
  options.DataPath = IncludeTrailingDelimiter(ini.ReadString("Databases", "DataPath", "data"));
  options.HelpPath = IncludeTrailingDelimiter(ini.ReadString("Databases", "Help", "help"));
  return options;
}

void ReadConfiguration() {
  CairnOptions() = ReadConfigurationFile(ExecutableDirectory() + "cairn.ini");
}

}  // namespace cairn
