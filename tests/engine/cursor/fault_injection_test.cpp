// Operating-system calls that fail during changes and restructuring. The
// change workload runs with the Nth call of one kind made to fail (an I/O
// error, a full disk, a short write, ...), once or from then on, for a set
// of N; afterwards a new program opens the table and finds every change
// that was reported done, the change that failed there or not, and the
// three files holding together.
//
// The ordinary run tries a sample of N for each fault; with
// CAIRN_FAULT_LOOP=full in the environment every N is tried, up to the
// last call of the kind the workload makes (scripts/robustness.sh --faults).
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/os_calls.h"
#include "tests/engine/cursor/change_workload.h"

namespace cairn::test {
namespace {

namespace fs = std::filesystem;

struct TFaultKind {
  const char* What;
  TOSCall Call;
  int Error;
  ssize_t ShortBytes;
};

const TFaultKind kFaults[] = {
    {"open EIO", TOSCall::Open, EIO, -1},       {"read EIO", TOSCall::Read, EIO, -1},
    {"write EIO", TOSCall::Write, EIO, -1},     {"write ENOSPC", TOSCall::Write, ENOSPC, -1},
    {"short write", TOSCall::Write, 0, 7},      {"truncate EIO", TOSCall::Truncate, EIO, -1},
    {"sync EIO", TOSCall::Sync, EIO, -1},       {"stat EIO", TOSCall::Stat, EIO, -1},
    {"lock ENOLCK", TOSCall::Lock, ENOLCK, -1}, {"rename EIO", TOSCall::Rename, EIO, -1},
    {"unlink EIO", TOSCall::Unlink, EIO, -1},   {"close EIO", TOSCall::Close, EIO, -1},
};

// What the runs of one fault and mode came to.
struct TTally {
  int Runs = 0;
  int Reported = 0;  // a step failed with an engine error
  int Absorbed = 0;  // the fault hit, and no step failed
  int Damaged = 0;   // the structural check found problems
  int Unopened = 0;  // the table did not open afterwards
  int CutOff = 0;    // the step under way was read neither as done nor as not done
  std::set<std::string> Problems;
};

class FaultInjection : public TChangeWorkloadTest {
 protected:
  FaultInjection() : FPlan(PlanWorkload(1, 3, 6)) {}

  // One run of the plan in directories of its own with the Nth call of the
  // fault's kind failing, once or from then on. False when the workload
  // made fewer calls of the kind than N, so that the fault never hit.
  bool RunWithFault(const TFaultKind& kind, int nth, bool persisting, TTally& tally) {
    SCOPED_TRACE(std::string(kind.What) + (persisting ? " from call " : " at call ") +
                 std::to_string(nth));
    const std::string name = "run" + std::to_string(++FRuns);
    const std::string data = FDir.File(name);
    const std::string temp = FPrivate.File(name);
    fs::create_directories(data);
    fs::create_directories(temp);

    TFaultInjectingOSCalls calls;
    calls.Add({kind.Call, nth, kind.Error, kind.ShortBytes, persisting ? 0 : 1});
    size_t done = 0;  // steps known to be done
    bool reported = false;
    std::string failure;  // the first failure reported
    std::string found;    // what a new program found then
    {
      TOSCallsScope scope(calls);
      auto world = std::make_unique<TWorkloadEngine>(temp, FPlan.Passwords);
      auto runner = std::make_unique<TRunner>(world->Session, data);
      while (done < FPlan.Steps.size()) {
        try {
          runner->Run(FPlan.Steps[done]);
          ++done;
        } catch (const ECairnEngineError& e) {
          if (persisting) {
            reported = true;
            failure = e.what();
            break;
          }
          if (reported) {
            ADD_FAILURE() << "step " << done << " failed (" << failure
                          << ") and again after the fault: " << e.what() << "; a new program "
                          << found;
            return true;
          }
          reported = true;
          failure = e.what();
          // The fault is spent. The step failed as a whole or was done
          // all the same (its change reached the caches before a later
          // part failed); a new program tells which, and the run goes on.
          runner->Release();
          const TStoredTable now = ReadStored(data, temp, FPlan.Passwords);
          found = now.OpenError != 0 ? "finds " + now.OpenMessage : "opens it";
          if (now.State == FPlan.States[done + 1]) {
            ++done;
          } else if (!(now.State == FPlan.States[done]) && now.OpenError == 0) {
            ADD_FAILURE() << "step " << done << " failed (" << failure << ") and left "
                          << now.State;
            return true;
          }
        }
      }
      // Whatever the closing fails to write stays unwritten, as when a
      // program ends on a failing disk.
      runner.reset();
      world.reset();
    }
    const bool hit = calls.Count(kind.Call) >= nth;
    if (!hit) return false;
    ++tally.Runs;
    ++(reported ? tally.Reported : tally.Absorbed);

    const TStoredTable stored = ReadStored(data, temp, FPlan.Passwords);
    if (stored.OpenError != 0) {
      // Only a table whose creation failed may be missing.
      ++tally.Unopened;
      EXPECT_EQ(done, 0u) << "the table does not open (" << stored.OpenMessage << ") after " << done
                          << " completed steps; the first failure: " << failure;
    } else if (persisting) {
      // The step that met the fault may be cut off half-written: the
      // writes that would put it back fail too.
      EXPECT_TRUE(KeepsCompletedSteps(FPlan, done, stored.State));
      if (!HoldsCompletedSteps(FPlan, done, stored.State)) ++tally.CutOff;
    } else {
      EXPECT_TRUE(HoldsCompletedSteps(FPlan, done, stored.State));
      EXPECT_EQ(done, FPlan.Steps.size());
    }
    if (!stored.Problems.empty()) {
      ++tally.Damaged;
      for (const std::string& line : stored.Problems) tally.Problems.insert(line.substr(0, 60));
      // A fault that goes away leaves nothing half-written behind.
      EXPECT_TRUE(persisting) << stored.Problems.front();
    }
    return true;
  }

  // Every N from 1 up to the last call of the kind (full), or a sample of
  // them: the first few, then a growing stride.
  void Loop(const TFaultKind& kind, bool persisting) {
    const bool full = std::getenv("CAIRN_FAULT_LOOP") != nullptr &&
                      std::string(std::getenv("CAIRN_FAULT_LOOP")) == "full";
    TTally tally;
    int nth = 1, last = 0;  // the last N that hit
    for (; RunWithFault(kind, nth, persisting, tally);
         nth = full || nth < 4 ? nth + 1 : nth + nth / 2 + 3)
      last = nth;
    std::printf(
        "%-13s %-10s N<=%-5d runs %4d reported %4d absorbed %4d unopened %3d cut off %3d "
        "damaged %3d\n",
        kind.What, persisting ? "persisting" : "once", last, tally.Runs, tally.Reported,
        tally.Absorbed, tally.Unopened, tally.CutOff, tally.Damaged);
    for (const std::string& problem : tally.Problems) std::printf("    %s\n", problem.c_str());
  }

  TWorkloadPlan FPlan;
  int FRuns = 0;
};

TEST_F(FaultInjection, AFaultThatGoesAwayLosesNothingAndLeavesTheTableWhole) {
  for (const TFaultKind& kind : kFaults) Loop(kind, false);
}

TEST_F(FaultInjection, APersistingFaultKeepsEveryCompletedChange) {
  for (const TFaultKind& kind : kFaults) Loop(kind, true);
}

}  // namespace
}  // namespace cairn::test
