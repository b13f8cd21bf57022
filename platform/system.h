// Process and system services: the private temporary directory, the
// executable's directory, GUIDs and the local date and time.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

// The calling user's private temporary directory, ending with "/": a
// directory of mode 0700 owned by the user under $TMPDIR (or /tmp), never the
// shared directory itself. Created on first use. An existing directory of
// that name that is not a real directory owned by the user with no access for
// others is not used; a fresh private one is made instead.
// Returns an empty text when no private directory can be made.
std::string GetTempDirectory();

// The directory of the running executable, ending with "/".
std::string ExecutableDirectory();

// The process's current directory, ending with "/".
std::string CurrentDirectory();

// A new random GUID as text with braces, upper-case hexadecimal:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string CreateGuidText();

struct TLocalDateTime {
  int Year = 0;
  int Month = 0;  // 1 to 12
  int Day = 0;    // 1 to 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// The local date and time now.
TLocalDateTime LocalDateTime();

}  // namespace cairn
