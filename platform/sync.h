// Threads: critical sections, wake-up events, thread ids and sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cairn {

// A recursive critical section: the thread that holds it may enter it again
// (the engine re-enters its sections from inside), and must leave it as often.
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a critical section for the lifetime of the guard.
class TSectionGuard {
 public:
  explicit TSectionGuard(TCriticalSection& section) : FSection(section) { FSection.Enter(); }
  ~TSectionGuard() { FSection.Leave(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCriticalSection& FSection;
};

// An auto-reset wake-up event: SetEvent wakes one waiter, or the next one to
// wait when nobody waits yet.
class TEvent {
 public:
  void SetEvent();
  // Waits until the event is set or the time runs out; true when it was set.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignalled = false;
};

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// Sleeps the calling thread; 0 only yields.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace cairn
