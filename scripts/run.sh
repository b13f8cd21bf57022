#!/usr/bin/env bash
# Installs what is needed, builds and starts the program. The install and the
# build say nothing unless they fail; then their log is shown.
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
exec build/release/tools/cairn-info "$@"
