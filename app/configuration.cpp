#include "app/configuration.h"

#include <algorithm>
#include <charconv>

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

// A whole number of minutes from 0 to the most; anything else, or nothing,
// is the default.
int ConfiguredMinutes(const TIniFile& ini) {
  const std::string text = ini.ReadString("Security", "LockMinutes", "");
  int minutes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  if (text.empty() || error != std::errc() || stop != end || minutes < 0 ||
      minutes > TCairnOptions::kMaxLockMinutes) {
    return TCairnOptions::kDefaultLockMinutes;
  }
  return minutes;
}

}  // namespace

TCairnOptions ReadConfigurationFile(const std::string& iniFileName) {
  TIniFile ini(iniFileName);
  TCairnOptions options;
  options.DataPath = ConfiguredDirectory(ini, "DataPath", "data");
  options.HelpPath = ConfiguredDirectory(ini, "Help", "help");
  options.LockMinutes = ConfiguredMinutes(ini);
  return options;
}

void ReadConfiguration() {
  CairnOptions() = ReadConfigurationFile(ExecutableDirectory() + "cairn.ini");
}

}  // namespace cairn
