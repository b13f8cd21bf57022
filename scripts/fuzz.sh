#!/usr/bin/env bash
# fuzz.sh [SECONDS [TARGET...]]: builds the libFuzzer targets of fuzz/ with
# clang and runs each of them (default: all four) for SECONDS
# (default 60), starting from a copy of its seed corpus in
# build/fuzz/corpus/TARGET. Inputs that fail are written to build/fuzz as
# crash-*, timeout-* or oom-* files; a fixed one belongs in fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(statement filter delimited stream)

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAIRN_TESTS=OFF -DCAIRN_WERROR=OFF -DCAIRN_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/fuzz --target "${targets[@]/%/_fuzzer}"

for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  cp -n fuzz/corpus/"$target"/* "$work"/
  (cd build/fuzz && ./fuzz/"${target}"_fuzzer -max_total_time="$seconds" -timeout=10 \
    -max_len=20000 -dict=../../fuzz/sql.dict -print_final_stats=1 "corpus/$target")
done
