// The password book's configuration: cairn.ini beside the executable.
//
// Only the section "Databases" is read: "DataPath" (default "data") and
// "Help" (default "help"). A missing file, section or key gives the default
// and is not reported. Each value is written with "/" as its delimiter ("\"
// is accepted and turned into "/") and gets one trailing "/". A relative
// DataPath stays relative: it is found from the working directory, not from
// the executable's directory.
#pragma once

#include <string>
#include <string_view>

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

// The path with "\" turned into "/" and one trailing "/" added unless it
// already ends with one.
std::string IncludeTrailingDelimiter(std::string_view path);

}  // namespace cairn
