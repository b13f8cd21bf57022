#include "toolkit/error_report.h"

#include <cstdio>

#include "toolkit/exceptions.h"

namespace cairn {

TErrorReportHook& ErrorReport() {
  static TErrorReportHook hook([](const std::exception& e) {
    std::fputs(e.what(), stderr);
    std::fputc('\n', stderr);
  });
  return hook;
}

void ReportError(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e) == nullptr) ErrorReport()(e);
}

void HandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ReportError(e);
  } catch (...) {
    ReportError(EError("An unknown error occurred"));
  }
}

}  // namespace cairn
