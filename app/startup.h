// What the program settles about its process before it shows a window.
#pragma once

#include <functional>

namespace cairn {

// Whether there is a display to show the window on: DISPLAY or
// WAYLAND_DISPLAY set and not empty, or a platform named in QT_QPA_PLATFORM
// (such as "offscreen"). getenv is the environment to look in.
bool HasDisplay(const std::function<const char*(const char*)>& getenv);

// The one line said instead of the platform plug-in's error when there is
// no display: it names the ways to go on.
const char* NoDisplayMessage();

// Turns core dumps off for the process (not dumpable, core size limit 0),
// so that deciphered pages and the session's passwords never reach a core
// file. 0 or the errno of the call that failed.
int DisableCoreDumps();

}  // namespace cairn
