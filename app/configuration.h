// The password book's configuration: cairn.ini beside the executable.
//
// Only the section "Databases" is read: "DataPath" (default "data") and
// "Help" (default "help"). A missing file, section or key gives the default
// and is not reported, and so does a key set empty: an empty DataPath would
// otherwise name the working directory, or with the delimiter added the root.
// Each value is written with "/" as its delimiter ("\" is accepted and turned
// into "/") and gets one trailing "/". A relative DataPath stays relative: it
// is found from the working directory, not from the executable's directory.
#pragma once

#include <string>

namespace cairn {

struct TCairnOptions {
  std::string DataPath;
  std::string HelpPath;
};

// The application-wide options, filled once at start-up by ReadConfiguration.
TCairnOptions& CairnOptions();

// Reads the options from the INI file at iniFileName.
TCairnOptions ReadConfigurationFile(const std::string& iniFileName);

// Reads cairn.ini beside the executable into CairnOptions().
void ReadConfiguration();

}  // namespace cairn
