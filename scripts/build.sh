#!/usr/bin/env bash
# build.sh KIND: configures and builds into build/KIND.
#   release  optimised build of the programs
#   asan     the test build, with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the test build under ThreadSanitizer
#   bench    optimised build with the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DCAIRN_TESTS=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DCAIRN_SANITIZE=ON) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DCAIRN_TSAN=ON) ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DCAIRN_TESTS=OFF -DCAIRN_BENCH=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$kind" -j "$(nproc)"
