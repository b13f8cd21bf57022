#!/usr/bin/env bash
# Installs what is needed, builds and starts the password book on its data
# directory (cairn.ini beside the program, else "data" below the working
# directory); on the first run it offers to create the book there. Arguments
# go to the program: `scripts/run.sh --init` creates the book without a
# window. The install and the build say nothing unless they fail; then their
# log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p build
log=build/release.log
if ! scripts/build.sh release >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed; its log is $log" >&2
  exit 1
fi
exec build/release/app/qevzarn "$@"
