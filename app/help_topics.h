// The help topics shipped with the program: one HTML file per help context,
// in one directory.
#pragma once

#include <QString>

namespace cairn {

enum THelpContext : int {
  hcLicence = 100,      // "End User Licence Agreement"
  hcMainWindow = 102,   // "Help", and F1 in the main window
  hcSupport = 104,      // "Support"
  hcNewPassword = 105,  // F1 in the new-password dialog
};

// The topic file of a context ("main.html" for 102), empty for a context
// that has no topic.
QString HelpTopicFile(int context);

// The directory that holds the topics, ending with "/": the configured one
// when it holds them (a relative one is found from the working directory),
// else the one of that name beside the program, else the installed one
// (share/qevzarn/help beside the program's bin directory). When none holds
// them, the configured one, so that the help window names where it looked.
QString FindHelpDirectory(const QString& configured, const QString& executableDirectory);

}  // namespace cairn
