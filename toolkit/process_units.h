// Explicit start-up and shutdown of the process-wide components.
//
// A layer that keeps process-wide objects (the component layer's default
// engine and session) registers them as a unit: a name, the step that makes
// them and the step that frees them. Nothing is made by a static
// constructor: the program (or a test) starts the registered units when it
// is ready, in registration order, and shuts them down before it ends, last
// started first.
//
// A unit registered while the units are started is started at once. The
// units may be started and shut down more than once (tests do).
#pragma once

#include <functional>
#include <string>

namespace cairn {

struct TProcessUnit {
  std::string Name;
  std::function<void()> Initialize;
  std::function<void()> Finalize;
};

// Registers a unit. A second registration of the same name does nothing.
void RegisterProcessUnit(TProcessUnit unit);

// Starts every registered unit that is not started, in registration order.
// When a start-up step fails, the units this call started are finalized,
// last first, and the error is raised again.
void StartProcessUnits();

// Finalizes the started units, last started first. A failing finalize step
// goes to the error report and the shutdown goes on.
void ShutdownProcessUnits();

bool ProcessUnitStarted(const std::string& name);

// Starts the units for its lifetime: the first object of main() and of a
// test fixture that needs the process-wide components.
class TProcessUnitsScope {
 public:
  TProcessUnitsScope() { StartProcessUnits(); }
  ~TProcessUnitsScope() { ShutdownProcessUnits(); }
  TProcessUnitsScope(const TProcessUnitsScope&) = delete;
  TProcessUnitsScope& operator=(const TProcessUnitsScope&) = delete;
};

}  // namespace cairn
