#!/usr/bin/env bash
# robustness.sh --faults
#   The whole fault-injection loop: for every kind of failing call (an I/O
#   error, a full disk, a short write, ...), once and persisting, every N
#   from 1 up to the last call of that kind the change workload makes. The
#   ordinary test run tries a sample of N. Prints a line of counts per kind
#   and mode, with the problems the structural check found.
# robustness.sh --kills [KILLS [SEED]]
#   KILLS (default 300) runs of the change workload in a child process, each
#   killed with SIGKILL at a random moment; prints how many tables were
#   intact afterwards, how many kills landed in each kind of step, and the
#   problems found. SEED repeats a series. The ordinary test run kills six
#   times.
# Both run in the AddressSanitizer build, which they make when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build/asan ] || scripts/build.sh asan
cmake --build build/asan --target cursor_tests -j "${CAIRN_JOBS:-4}" >/dev/null
case "${1:-}" in
  --faults)
    CAIRN_FAULT_LOOP=full build/asan/tests/cursor_tests --gtest_filter='FaultInjection.*'
    ;;
  --kills)
    CAIRN_CRASH_KILLS=${2:-300} CAIRN_CRASH_SEED=${3:-} \
      build/asan/tests/cursor_tests --gtest_filter='CrashSafety.*'
    ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
