#!/usr/bin/env bash
# build.sh KIND: configures and builds into build/KIND.
#   release  optimised build of the programs
#   asan     the test build, with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the test build under ThreadSanitizer
#   bench    optimised build with the benchmarks
# Warnings are errors in the test and benchmark builds; the release build is
# what users make, and a newer compiler's new warning must not stop it.
# The sanitizer builds precompile their shared headers and carry line tables
# only (-g1): a sanitizer's report names every frame's function, file and
# line from them, and full debug information would cost compile and link
# time on every unit.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DCAIRN_TESTS=OFF -DCAIRN_WERROR=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCAIRN_PCH=ON
                 -DCAIRN_SANITIZE=ON -DCAIRN_WERROR=ON) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCAIRN_PCH=ON
                 -DCAIRN_TSAN=ON -DCAIRN_WERROR=ON) ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DCAIRN_TESTS=OFF -DCAIRN_BENCH=ON -DCAIRN_WERROR=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$kind" -j "$(nproc)"
