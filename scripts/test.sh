#!/usr/bin/env bash
# test.sh [asan|tsan] [CTEST ARGUMENTS...]
# Installs what is needed, builds a sanitizer test build and runs every test:
#   asan  AddressSanitizer and UndefinedBehaviorSanitizer (the default)
#   tsan  ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
kind=asan
case "${1:-}" in
  asan|tsan) kind=$1; shift ;;
esac
scripts/install-deps.sh
scripts/build.sh "$kind"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cd "build/$kind"
ctest --output-on-failure -j "$(nproc)" "$@"
