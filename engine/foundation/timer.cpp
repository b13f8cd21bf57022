#include "engine/foundation/timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/sync.h"

namespace cairn {

// One run of the timer. The thread holds a reference to its own object, so
// a detached thread keeps what it uses alive until it ends.
class TTimerThread {
 public:
  TTimerThread(uint32_t interval, std::function<void()> onTimer)
      : FInterval(interval), FOnTimer(std::move(onTimer)) {}

  static std::shared_ptr<TTimerThread> Start(uint32_t interval, std::function<void()> onTimer) {
    auto timerThread = std::make_shared<TTimerThread>(interval, std::move(onTimer));
    timerThread->FThread = std::jthread([timerThread] { timerThread->Execute(); });
    return timerThread;
  }

  // Signals the thread to end; joins it, or detaches it when called from the
  // thread itself. Callers order this after Start through the timer's mutex.
  void Stop() {
    FStopped = true;
    FEvent.SetEvent();
    if (std::this_thread::get_id() == FThreadId.load())
      FThread.detach();
    else
      FThread.join();
  }

 private:
  void Execute() {
    FThreadId = std::this_thread::get_id();
    while (!FEvent.WaitFor(std::chrono::milliseconds(FInterval)) && !FStopped) {
      try {
        FOnTimer();
      } catch (...) {
      }
    }
  }

  const uint32_t FInterval;
  const std::function<void()> FOnTimer;
  TEvent FEvent;
  std::atomic<bool> FStopped{false};
  std::atomic<std::thread::id> FThreadId{};
  std::jthread FThread;
};

TThreadTimer::~TThreadTimer() {
  UpdateTimer([this] {
    FEnabled = false;
    return true;
  });
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FInterval;
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FEnabled;
}

std::function<void()> TThreadTimer::OnTimer() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FOnTimer;
}

void TThreadTimer::SetInterval(uint32_t milliseconds) {
  UpdateTimer([&] { return std::exchange(FInterval, milliseconds) != milliseconds; });
}

void TThreadTimer::SetEnabled(bool enabled) {
  UpdateTimer([&] { return std::exchange(FEnabled, enabled) != enabled; });
}

void TThreadTimer::SetOnTimer(std::function<void()> onTimer) {
  UpdateTimer([&] {
    FOnTimer = std::move(onTimer);
    return true;
  });
}

void TThreadTimer::UpdateTimer(const std::function<bool()>& change) {
  std::shared_ptr<TTimerThread> running;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    if (!change()) return;
    running = std::move(FThread);
  }
  // Stopped outside the lock: joining waits for an event that may itself be
  // calling a setter. When this runs inside the event, the event may go on
  // to change or destroy the timer.
  if (running) running->Stop();
  std::lock_guard<std::mutex> guard(FMutex);
  // The new thread is assigned before the lock is released, so an event on
  // it that calls a setter always finds and stops it.
  if (!FThread && FInterval != 0 && FEnabled && FOnTimer)
    FThread = TTimerThread::Start(FInterval, FOnTimer);
}

}  // namespace cairn
