#include "app/startup.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

namespace cairn {

bool HasDisplay(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

const char* NoDisplayMessage() {
  return "qevzarn: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): start it on a "
         "desktop or with \"xvfb-run scripts/run.sh\", create a book with \"qevzarn --init\", "
         "or work on a book with the \"cairn\" tool";
}

int DisableCoreDumps() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) return errno;
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return errno;
  return 0;
}

}  // namespace cairn
