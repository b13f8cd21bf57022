#include "platform/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace cairn {

void TEvent::SetEvent() {
  {
    std::lock_guard lock(FMutex);
    FSignalled = true;
  }
  FCondition.notify_one();
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  if (!FCondition.wait_for(lock, timeout, [this] { return FSignalled; })) return false;
  FSignalled = false;
  return true;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace cairn
