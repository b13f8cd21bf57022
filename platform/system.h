// Process and system services: the private temporary directory, the
// executable's directory, GUIDs and the local date and time. The directory
// and random-number calls go through OSCalls() (platform/os_calls.h).
#pragma once

#include <cstddef>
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

// What GetTempDirectory gives, found or made anew at every call:
// GetTempDirectory keeps the first result for the life of the process.
std::string MakePrivateTempDirectory();

// The directory of the running executable, ending with "/".
std::string ExecutableDirectory();

// The process's current directory, ending with "/".
std::string CurrentDirectory();

// Fills buffer with count bytes of the kernel's random source, waiting for
// it to be seeded. 0, or the errno of the source when it gives no bytes (EIO
// for one that gives nothing); the buffer's content is then unspecified.
int FillRandom(void* buffer, size_t count);

// A new random GUID (version 4) as text with braces, upper-case
// hexadecimal: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". 0, or the errno of
// the kernel's random source when it gives no bytes (text is then unchanged).
int CreateGuidText(std::string& text);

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

// The two-digit-year window: a year of 0 to 99 becomes the year with those
// last two digits within the 100 years from 50 years before the local year
// now (in 2025: 75 is 1975, 74 is 2074).
int ExpandTwoDigitYear(int year);

}  // namespace cairn
