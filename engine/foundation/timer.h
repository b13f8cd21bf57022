// A timer that fires on a background thread.
//
// While the timer is enabled, has a non-zero interval and an event, one
// TTimerThread runs: it waits on its wake-up event with the interval as the
// time-out and calls the event at each time-out. Changing the interval, the
// enabled flag or the event stops a running thread and, when the conditions
// still hold, starts a new one.
//
// Stopping from another thread signals the thread and joins it, so once a
// setter (or the destructor) returns the old event is not called again.
// Stopping from inside the event, on the timer's own thread, cannot join: the
// thread is detached instead, finishes the event it is in and ends without
// touching the timer again, so the event may even destroy the timer.
//
// An exception thrown by the event is dropped; the timer keeps running.
// The properties may be read and set from the owner's thread and from inside
// the event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace cairn {

class TTimerThread;

class TThreadTimer {
 public:
  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  // Milliseconds between two events; 0 stops the timer. Default 1,000.
  uint32_t Interval() const;
  void SetInterval(uint32_t milliseconds);
  // Default true.
  bool Enabled() const;
  void SetEnabled(bool enabled);
  // The event; an empty function stops the timer.
  std::function<void()> OnTimer() const;
  void SetOnTimer(std::function<void()> onTimer);

 private:
  // Applies change; when it reports a change, stops a running thread, then
  // starts one when the conditions hold.
  void UpdateTimer(const std::function<bool()>& change);

  mutable std::mutex FMutex;  // guards the fields below
  uint32_t FInterval = 1000;
  bool FEnabled = true;
  std::function<void()> FOnTimer;
  std::shared_ptr<TTimerThread> FThread;
};

}  // namespace cairn
