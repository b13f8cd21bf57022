// The error report: how an error that no caller handles reaches the user.
//
// The report writes the error's message and a line break to stderr; the GUI
// installs a message box in its place. Places that must not let an error
// escape (a handler called from inside the engine, a destructor that sends a
// change notice, the main loop) hand it to HandleException from their catch
// block. The silent EAbort is never reported.
#pragma once

#include <exception>

#include "toolkit/hook.h"

namespace cairn {

using TErrorReportHook = THook<void(const std::exception&)>;

// The process's error report hook.
TErrorReportHook& ErrorReport();

// Reports e through the hook, unless it is an EAbort.
void ReportError(const std::exception& e);

// Reports the exception being handled; to be called inside a catch block.
// An exception that is no std::exception is reported as "An unknown error
// occurred".
void HandleException();

}  // namespace cairn
