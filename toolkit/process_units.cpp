#include "toolkit/process_units.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "toolkit/error_report.h"

namespace cairn {
namespace {

// The units in registration order and the names of the started ones in start
// order. The lock is held only to read and change the lists, never while a
// step runs, so that a step may register further units.
struct TRegistry {
  std::mutex Mutex;
  std::vector<TProcessUnit> Units;
  std::vector<std::string> Started;
  bool Running = false;  // between a start and the next shutdown
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

bool IsStarted(const TRegistry& r, const std::string& name) {
  return std::find(r.Started.begin(), r.Started.end(), name) != r.Started.end();
}

// The next registered unit that is not started; false when there is none.
bool NextToStart(TProcessUnit& unit) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  for (const TProcessUnit& u : r.Units) {
    if (!IsStarted(r, u.Name)) {
      unit = u;
      return true;
    }
  }
  return false;
}

void MarkStarted(const std::string& name) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  r.Started.push_back(name);
}

// Takes the unit of that name off the started list and finalizes it.
void Stop(const std::string& name) {
  TRegistry& r = Registry();
  TProcessUnit unit;
  {
    std::lock_guard<std::mutex> lock(r.Mutex);
    r.Started.erase(std::find(r.Started.begin(), r.Started.end(), name));
    for (const TProcessUnit& u : r.Units) {
      if (u.Name == name) unit = u;
    }
  }
  try {
    if (unit.Finalize) unit.Finalize();
  } catch (...) {
    HandleException();
  }
}

}  // namespace

void RegisterProcessUnit(TProcessUnit unit) {
  TRegistry& r = Registry();
  bool startNow;
  {
    std::lock_guard<std::mutex> lock(r.Mutex);
    for (const TProcessUnit& u : r.Units) {
      if (u.Name == unit.Name) return;
    }
    r.Units.push_back(std::move(unit));
    startNow = r.Running;
  }
  if (startNow) StartProcessUnits();
}

void StartProcessUnits() {
  std::vector<std::string> startedHere;
  TProcessUnit unit;
  while (NextToStart(unit)) {
    try {
      if (unit.Initialize) unit.Initialize();
    } catch (...) {
      for (auto it = startedHere.rbegin(); it != startedHere.rend(); ++it) Stop(*it);
      throw;
    }
    MarkStarted(unit.Name);
    startedHere.push_back(unit.Name);
  }
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  r.Running = true;
}

void ShutdownProcessUnits() {
  TRegistry& r = Registry();
  for (;;) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(r.Mutex);
      r.Running = false;
      if (r.Started.empty()) return;
      name = r.Started.back();
    }
    Stop(name);
  }
}

bool ProcessUnitStarted(const std::string& name) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  return IsStarted(r, name);
}

}  // namespace cairn
