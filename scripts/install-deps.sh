#!/usr/bin/env bash
# install-deps.sh [fuzz]
# Installs every Debian package that building, running and testing need;
# with "fuzz" also clang with libFuzzer (scripts/fuzz.sh). Packages already
# present are not fetched again, so repeated runs are quick. The package
# manager's output is shown only when it fails.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config python3
  # the linker of the sanitizer builds, much quicker over their test programs
  lld
  zlib1g-dev nettle-dev
  # the line editing and history of the interactive shell of `cairn sql`
  libedit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsqlcipher-dev
  # the SQLite shell, whose .import is the import benchmark's peer
  sqlite3
  # the password book's window: Qt Widgets and QtTest, the SVG icon, the X11
  # platform plugin, a font for the offscreen tests, Xvfb for the tests that
  # run the real program on a display, and xdotool, which types into it there
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins fonts-dejavu-core xvfb xauth xdotool
)
if [ "${1:-}" = fuzz ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  # The setting goes through env, as sudo drops the caller's environment: with
  # its output hidden, apt must never stop to ask a question.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  [ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
  echo "Installing ${missing[*]}" >&2
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } \
      >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps.sh: installing the packages failed" >&2
    exit 1
  fi
fi
