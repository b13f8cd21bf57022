// An installable hook: a process-wide function that a higher layer replaces,
// such as the error report (which the GUI turns into a message box) or the
// password dialog of the sessions.
//
// A hook has a default function, possibly none. Install puts a function in
// its place and returns the one it replaced; installing an empty function
// brings the default back. Calls may come from any thread: the function is
// taken under the hook's lock and called outside it, so a function may
// install another while it runs.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace cairn {

template <class Signature>
class THook;

template <class R, class... Args>
class THook<R(Args...)> {
 public:
  using TFunction = std::function<R(Args...)>;

  explicit THook(TFunction defaultFunction = {}) : FDefault(std::move(defaultFunction)) {}
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;

  TFunction Install(TFunction function) {
    std::lock_guard<std::mutex> lock(FMutex);
    TFunction previous = std::move(FInstalled);
    FInstalled = std::move(function);
    return previous;
  }

  // A function is there to call: an installed one or the default.
  bool Assigned() const { return static_cast<bool>(Current()); }

  // Calls the installed function, or the default. Without either, a hook
  // with a result gives the result's default value and one without does
  // nothing.
  R operator()(Args... args) const {
    TFunction function = Current();
    if (!function) return R();
    return function(std::forward<Args>(args)...);
  }

  // Installs a function for the lifetime of the scope and then puts back the
  // one it replaced: a dialog that lives as long as a window, a test.
  class TScope {
   public:
    TScope(THook& hook, TFunction function)
        : FHook(hook), FPrevious(hook.Install(std::move(function))) {}
    ~TScope() { FHook.Install(std::move(FPrevious)); }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    THook& FHook;
    TFunction FPrevious;
  };

 private:
  TFunction Current() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FInstalled ? FInstalled : FDefault;
  }

  mutable std::mutex FMutex;
  TFunction FInstalled;
  const TFunction FDefault;
};

}  // namespace cairn
