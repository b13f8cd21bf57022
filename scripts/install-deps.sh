#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Packages already present are not fetched again, so repeated runs are quick.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config python3
  zlib1g-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
