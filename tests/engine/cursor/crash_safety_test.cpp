// A program killed with SIGKILL while it changes a table: inserts,
// updates and deletes with memos, a column added, the password changed.
// The change workload runs in a child process that writes one byte to a
// pipe after each step is done; the parent kills it at a random moment of
// the run. Afterwards the table opens, every acknowledged step is in it,
// and the step under way is there or not; the structural check tells
// whether that step was cut off half-written, which is counted, not
// refused: a change spans three files, and nothing journals it.
//
// The ordinary run kills a handful of times; CAIRN_CRASH_KILLS=N in the
// environment kills N times (scripts/robustness.sh --kills), CAIRN_CRASH_SEED
// repeats a series.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "tests/engine/cursor/change_workload.h"

namespace cairn::test {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

class CrashSafety : public TChangeWorkloadTest {
 protected:
  CrashSafety() : FPlan(PlanWorkload(2, 5, 40)) {}

  // Runs the plan in a child in directories of their own and kills it
  // after `delay` (never, when it is negative). The steps the child
  // acknowledged.
  size_t RunChild(const std::string& data, const std::string& temp,
                  std::chrono::microseconds delay) {
    fs::create_directories(data);
    fs::create_directories(temp);
    int acks[2];
    EXPECT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(acks[0]);
      alarm(120);
      // Made here and never freed: the child ends with _exit.
      auto* world = new TWorkloadEngine(temp, FPlan.Passwords);
      auto* runner = new TRunner(world->Session, data);
      for (const TStep& step : FPlan.Steps) {
        try {
          runner->Run(step);
        } catch (const ECairnEngineError&) {
          _exit(3);
        }
        if (write(acks[1], "+", 1) != 1) _exit(4);
      }
      _exit(0);
    }
    close(acks[1]);
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the child failed with " << WEXITSTATUS(status);
    size_t acknowledged = 0;
    char bytes[256];
    for (ssize_t n; (n = read(acks[0], bytes, sizeof bytes)) > 0;)
      acknowledged += static_cast<size_t>(n);
    close(acks[0]);
    return acknowledged;
  }

  TWorkloadPlan FPlan;
};

TEST_F(CrashSafety, AKilledProgramKeepsEveryAcknowledgedChange) {
  const int kills = EnvironmentNumber("CAIRN_CRASH_KILLS", 6);
  const unsigned seed =
      static_cast<unsigned>(EnvironmentNumber("CAIRN_CRASH_SEED", std::random_device{}() % 100000));
  SCOPED_TRACE("CAIRN_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  // A run that is not killed does every step; its length is the span the
  // kills are spread over.
  const TClock::time_point start = TClock::now();
  ASSERT_EQ(RunChild(FDir.File("whole"), FPrivate.File("whole"), std::chrono::microseconds(-1)),
            FPlan.Steps.size());
  const auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start).count();
  const TStoredTable whole =
      ReadStored(FDir.File("whole"), FPrivate.File("whole"), FPlan.Passwords);
  ASSERT_EQ(whole.State, FPlan.States.back());
  ASSERT_TRUE(whole.Problems.empty()) << whole.Problems.front();

  int finished = 0, unopened = 0, intact = 0, cutOff = 0, damaged = 0;
  std::map<TStepKind, int> killedDuring, damagedDuring;
  std::set<std::string> problems;
  for (int run = 0; run < kills && !HasFailure(); ++run) {
    const auto delay =
        std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span)(random));
    SCOPED_TRACE("kill " + std::to_string(run) + " after " + std::to_string(delay.count()) + " us");
    const std::string data = FDir.File("kill" + std::to_string(run));
    const std::string temp = FPrivate.File("kill" + std::to_string(run));
    const size_t done = RunChild(data, temp, delay);
    if (done < FPlan.Steps.size()) {
      ++killedDuring[FPlan.Steps[done].Kind];
    } else {
      ++finished;
    }
    const TStoredTable stored = ReadStored(data, temp, FPlan.Passwords);
    if (stored.OpenError != 0) {
      ++unopened;
      // Only a table whose creation was under way may be missing.
      EXPECT_EQ(done, 0u) << "the table does not open (" << stored.OpenError << ") after " << done
                          << " acknowledged steps";
      continue;
    }
    EXPECT_TRUE(KeepsCompletedSteps(FPlan, done, stored.State));
    const bool exact = HoldsCompletedSteps(FPlan, done, stored.State);
    if (exact && stored.Problems.empty()) {
      ++intact;
      continue;
    }
    ++(stored.Problems.empty() ? cutOff : damaged);
    if (done < FPlan.Steps.size()) ++damagedDuring[FPlan.Steps[done].Kind];
    for (const std::string& line : stored.Problems) problems.insert(line.substr(0, 60));
  }
  static const char* const kKinds[] = {"create", "insert",          "update",
                                       "delete", "adding a column", "password change"};
  std::printf(
      "kills %d over runs of %zu steps in %lld us: after the end %d, no table yet %d, intact %d, "
      "step under way read wrong %d, structural problems %d\n",
      kills, FPlan.Steps.size(), static_cast<long long>(span), finished, unopened, intact, cutOff,
      damaged);
  for (const auto& [kind, count] : killedDuring)
    std::printf("  during %s: %d kills, %d not intact\n", kKinds[static_cast<int>(kind)], count,
                damagedDuring[kind]);
  for (const std::string& problem : problems) std::printf("    %s\n", problem.c_str());
}

}  // namespace
}  // namespace cairn::test
