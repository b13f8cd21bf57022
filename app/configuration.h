// The password book's configuration: cairn.ini beside the executable.
//
// The section "Databases" holds "DataPath" (default "data") and "Help"
// (default "help"); the section "Security" holds "LockMinutes", the minutes
// without input after which the book locks (default 10, 0 never; a value
// that is not a whole number from 0 to 1440 gives the default). A missing
// file, section or key gives the default and is not reported, and so does a
// key set empty: an empty DataPath would otherwise name the working
// directory, or with the delimiter added the root.
// Each value is written with "/" as its delimiter ("\" is accepted and turned
// into "/") and gets one trailing "/". A relative DataPath stays relative: it
// is found from the working directory, not from the executable's directory.
#pragma once

#include <string>

namespace cairn {

struct TCairnOptions {
  static constexpr int kDefaultLockMinutes = 10;
  static constexpr int kMaxLockMinutes = 24 * 60;

  std::string DataPath;
  std::string HelpPath;
  int LockMinutes = kDefaultLockMinutes;
};

// The application-wide options, filled once at start-up by ReadConfiguration.
TCairnOptions& CairnOptions();

// Reads the options from the INI file at iniFileName.
TCairnOptions ReadConfigurationFile(const std::string& iniFileName);

// Reads cairn.ini beside the executable into CairnOptions().
void ReadConfiguration();

}  // namespace cairn
