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
# robustness.sh --book-kills [KILLS]
#   KILLS (default 50) master-password changes of the password book, made
#   through the book's own code in another process, each killed with
#   SIGKILL at a random moment; the book must open afterwards with the old
#   or the new password and hold every entry. The ordinary test run kills
#   three times.
# All run in the AddressSanitizer build, which they make when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build/asan ] || scripts/build.sh asan
case "${1:-}" in
  --faults | --kills)
    cmake --build build/asan --target cursor_tests -j "${CAIRN_JOBS:-4}" >/dev/null
    ;;
  --book-kills)
    cmake --build build/asan --target password_change_qtest -j "${CAIRN_JOBS:-4}" >/dev/null
    ;;
esac
case "${1:-}" in
  --faults)
    CAIRN_FAULT_LOOP=full build/asan/tests/cursor_tests --gtest_filter='FaultInjection.*'
    ;;
  --kills)
    CAIRN_CRASH_KILLS=${2:-300} CAIRN_CRASH_SEED=${3:-} \
      build/asan/tests/cursor_tests --gtest_filter='CrashSafety.*'
    ;;
  --book-kills)
    CAIRN_BOOK_KILLS=${2:-50} QT_QPA_PLATFORM=offscreen \
      LSAN_OPTIONS=suppressions=$PWD/tests/app/lsan.supp \
      build/asan/tests/app/password_change_qtest KilledChangeLeavesTheOldOrTheNewBook
    ;;
  *)
    sed -n '2,20p' "$0" >&2
    exit 2
    ;;
esac
