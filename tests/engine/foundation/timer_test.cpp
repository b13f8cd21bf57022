#include "engine/foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace cairn {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds; false after two seconds.
template <class TCondition>
bool Eventually(TCondition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// No event runs for a while: the count stays at expected.
void ExpectCallsStayAt(const std::atomic<int>& calls, int expected) {
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls, expected);
}

TEST(TimerTest, FiresOnItsOwnThreadUntilDisabled) {
  std::atomic<int> calls{0};
  std::atomic<std::thread::id> firedOn{};
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(2);
  timer.SetOnTimer([&] {
    firedOn = std::this_thread::get_id();
    ++calls;
  });
  ASSERT_TRUE(Eventually([&] { return calls >= 3; }));
  EXPECT_NE(firedOn.load(), std::this_thread::get_id());

  timer.SetEnabled(false);  // joins: no event runs after this returns
  const int stopped = calls;
  ExpectCallsStayAt(calls, stopped);

  timer.SetEnabled(true);
  ASSERT_TRUE(Eventually([&] { return calls > stopped; }));
  timer.SetInterval(0);
  ExpectCallsStayAt(calls, calls);
}

TEST(TimerTest, WithoutAnEventOrWhenDisabledNothingRuns) {
  std::atomic<int> calls{0};
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetEnabled(false);
  timer.SetOnTimer([&] { ++calls; });
  ExpectCallsStayAt(calls, 0);
}

TEST(TimerTest, EventMayStopAndRestartItsOwnTimer) {
  std::atomic<int> calls{0};
  TThreadTimer timer;
  timer.SetInterval(1);
  // The first event stops the timer from its own thread (no join possible)
  // and starts it again with another interval; the second disables it.
  timer.SetOnTimer([&] {
    const int call = ++calls;
    if (call == 1) timer.SetInterval(2);
    if (call == 2) timer.SetEnabled(false);
  });
  ASSERT_TRUE(Eventually([&] { return calls >= 2; }));
  ExpectCallsStayAt(calls, 2);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 2u);
}

TEST(TimerTest, EventMayDestroyItsTimer) {
  std::atomic<int> calls{0};
  // Owned by its own event from here on; main never touches it again.
  auto* timer = new TThreadTimer;
  timer->SetInterval(1);
  timer->SetOnTimer([&calls, timer] {
    ++calls;
    delete timer;
  });
  ASSERT_TRUE(Eventually([&] { return calls >= 1; }));
  ExpectCallsStayAt(calls, 1);
}

TEST(TimerTest, ThrowingEventKeepsTheTimerRunning) {
  std::atomic<int> calls{0};
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&] {
    ++calls;
    throw std::runtime_error("keep-alive failed");
  });
  EXPECT_TRUE(Eventually([&] { return calls >= 3; }));
}

}  // namespace
}  // namespace cairn
