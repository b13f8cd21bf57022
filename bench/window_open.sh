#!/usr/bin/env bash
# window_open.sh: builds the benchmark build's window_open_bench and runs it
# five times over a book of 100,000 entries; then checks the medians against
# what the window must keep to: the window opens within 1 s, and one filter
# keystroke stays within a 16 ms frame. Exit status 1 when one does not.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d build/bench ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCAIRN_TESTS=OFF \
        -DCAIRN_BENCH=ON -DCAIRN_WERROR=ON >/dev/null
fi
cmake --build build/bench -j4 --target window_open_bench >/dev/null
out=$(build/bench/bench/window_open_bench --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
echo "$out" | grep '_median'
status=0
check() {  # NAME LIMIT_MS
  local ms
  ms=$(echo "$out" | awk -F, -v n="\"$1_median\"" '$1 == n {print $3}')
  if awk -v t="$ms" -v l="$2" 'BEGIN {exit !(t < l)}'; then
    echo "$1: $ms ms, within $2 ms"
  else
    echo "$1: $ms ms, NOT within $2 ms"; status=1
  fi
}
check 'WindowOpen/iterations:5' 1000
check 'FilterKeystroke/MovingTheTable' 16
check 'FilterKeystroke/KeepingTheEntry' 16
exit $status
