#!/usr/bin/env bash
# bench-compare.sh [--quick] [--sizes "N ..."] [--runs N] [--data DIR]
#                  [--access shared|exclusive] [--cache-bytes BYTES] [--batch N]
# Builds the comparison harness (bench/harness/README.md) and runs every
# engine program in it at 10,000, 100,000 and 1,000,000 rows (--quick: only
# the first two; --sizes: the sizes given), N times each (default 5), the
# runs of the engines interleaved, and the floors once per run. Then prints the medians and
# Cairn's time to each peer's as Markdown (bench/harness/report.py).
#
# Plain configurations run with synchronous commits (full) and without
# (normal), encrypted ones without. --data names the directory the tables
# are made in (default build/bench-data): its file system is the one measured,
# fdatasync included. --access, --cache-bytes and --batch are handed to every
# engine program. The raw results and the report stay in
# build/bench-results/TIME/.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(10000 100000 1000000)
runs=5
data=build/bench-data
passed=()
while (($#)); do
  case "$1" in
    --quick) sizes=(10000 100000); shift ;;
    --sizes) read -r -a sizes <<<"$2"; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --access|--cache-bytes|--batch) passed+=("$1" "$2"); shift 2 ;;
    *) echo "bench-compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
mkdir -p build
log=build/bench.log
if ! scripts/build.sh bench >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench-compare.sh: the build failed; its log is $log" >&2
  exit 1
fi

bin=build/bench/bench/harness
out=build/bench-results/$(date +%Y%m%d-%H%M%S)
results=$out/results.tsv
mkdir -p "$out" "$data"
scratch=
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT

# Every engine program with its configurations, one "program config sync"
# triple per line.
runlist=()
for program in "$bin"/harness_*; do
  [ "$program" = "$bin/harness_floors" ] && continue
  while IFS=$'\t' read -r _ config _ encrypted _; do
    if [ "$encrypted" = 1 ]; then syncs=(normal); else syncs=(normal full); fi
    for sync in "${syncs[@]}"; do runlist+=("$program $config $sync"); done
  done < <("$program" --list)
done

{
  printf 'machine\tcpu\t%s, %s cores\n' "$(lscpu | sed -n 's/^Model name: *//p')" "$(nproc)"
  printf 'machine\tmemory\t%s GiB\n' "$(awk '/MemTotal/ {printf "%.0f", $2 / 1048576}' /proc/meminfo)"
  printf 'machine\tsystem\t%s, %s\n' "$(. /etc/os-release && echo "$PRETTY_NAME")" "$(uname -sr)"
  printf 'machine\tdata file system\t%s\n' "$(df -T "$data" | awk 'NR == 2 {print $2 " on " $1}')"
  printf 'machine\tcompiler\t%s, Release\n' "$(c++ --version | head -1)"
  printf 'machine\tload average at start\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf 'machine\tdate\t%s\n' "$(date -u +%Y-%m-%d)"
} >"$results"

for ((run = 1; run <= runs; run++)); do
  echo "floors, run $run/$runs" >&2
  "$bin/harness_floors" --dir "$data" >>"$results"
done
for rows in "${sizes[@]}"; do
  for ((run = 1; run <= runs; run++)); do
    for entry in "${runlist[@]}"; do
      read -r program config sync <<<"$entry"
      echo "$rows rows, run $run/$runs: $config/$sync" >&2
      scratch=$(mktemp -d "$data/run.XXXXXX")
      "$program" --config "$config" --sync "$sync" --rows "$rows" --dir "$scratch/table" \
        "${passed[@]}" >>"$results"
      rm -rf "$scratch"
      scratch=
    done
  done
done

python3 bench/harness/report.py "$results" | tee "$out/report.md"
echo "bench-compare.sh: results in $out" >&2
