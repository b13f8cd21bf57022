#!/usr/bin/env bash
# fuzz.sh [-j JOBS] [SECONDS [TARGET...]]
#   Builds the libFuzzer targets of fuzz/ with clang and runs each of them
#   (default: all) for SECONDS (default 60), JOBS targets at a time (default
#   1), each from a copy of its corpus in build/fuzz/corpus/TARGET. The log of
#   a run, with its final statistics, is build/fuzz/TARGET.log. Inputs that
#   fail are written to build/fuzz as crash-*, timeout-*, oom-* or leak-*
#   files; once mended, a reproducer belongs in fuzz/corpus/TARGET.
# fuzz.sh --merge [TARGET...]
#   Merges what the runs found into fuzz/corpus/TARGET, keeping only the
#   inputs that reach code the corpus does not reach yet (edges, not hit
#   counts, so that the committed corpus stays small; build/fuzz/corpus
#   keeps everything for the next run).
# fuzz.sh --sweep
#   The damaged-file sweep over every byte of every file of the sample
#   table (the ordinary test run flips every header byte and a sample of the
#   rest), in the AddressSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
all=(statement filter delimited stream table table_data table_index table_blob lock_file compression backup ini)

if [ "${1:-}" = --sweep ]; then
  scripts/build.sh asan
  CAIRN_FULL_SWEEP=1 build/asan/tests/table_tests --gtest_filter='*DamagedTable*'
  exit
fi

mode=run
parallel=1
case "${1:-}" in
  --merge) mode=merge; shift ;;
  -j) parallel=$2; shift 2 ;;
esac
seconds=60
if [ "$mode" = run ] && [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

scripts/install-deps.sh fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAIRN_TESTS=OFF -DCAIRN_WERROR=OFF -DCAIRN_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/fuzz --target fuzz_seeds "${targets[@]/%/_fuzzer}"
build/fuzz/fuzz/fuzz_seeds fuzz/corpus

# Per target: its input bound and dictionary. Every target stops on an
# allocation of 256 MB or more at once, 2 GB in all, or an input that takes
# over 10 seconds.
options() {
  case $1 in
    statement | filter) echo "-max_len=20000 -dict=$root/fuzz/sql.dict" ;;
    ini) echo "-max_len=4096 -dict=$root/fuzz/ini.dict" ;;
    *) echo "-max_len=65536" ;;
  esac
}
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256)

fuzz_one() {
  local target=$1 work=build/fuzz/corpus/$1
  mkdir -p "$work"
  cp -n fuzz/corpus/"$target"/* "$work"/
  # shellcheck disable=SC2046
  (cd build/fuzz && ./fuzz/"$target"_fuzzer -max_total_time="$seconds" "${limits[@]}" \
    $(options "$target") -print_final_stats=1 "corpus/$target" >"$target.log" 2>&1) ||
    echo "$target: failed, see build/fuzz/$target.log" >&2
  grep -h 'stat::number_of_executed_units' "build/fuzz/$target.log" | sed "s/^/$target: /"
}

merge_one() {
  local target=$1
  # shellcheck disable=SC2046
  ./build/fuzz/fuzz/"$target"_fuzzer -merge=1 -use_counters=0 "${limits[@]}" $(options "$target") \
    fuzz/corpus/"$target" build/fuzz/corpus/"$target" >"build/fuzz/$target.merge.log" 2>&1
  echo "$target: $(find fuzz/corpus/"$target" -type f | wc -l) inputs"
}

for target in "${targets[@]}"; do
  if [ "$mode" = merge ]; then
    merge_one "$target"
    continue
  fi
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
  fuzz_one "$target" &
done
wait
