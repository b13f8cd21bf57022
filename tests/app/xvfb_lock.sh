#!/usr/bin/env bash
# xvfb_lock.sh QEVZARN SCREENSHOT_TOOL CAIRN_TOOL ARTEFACT_DIR
# The real program on a virtual X display, from a copy of its own beside a
# cairn.ini that sets LockMinutes=1: a new entry gets a generated primary
# password (Ctrl+G, photographed as ARTEFACT_DIR/qevzarn-generator.png) and
# is left unposted; a minute without input locks the book, which posts the
# entry and asks for the master password again (photographed as
# ARTEFACT_DIR/qevzarn-locked.png). The book is then read back with the
# cairn tool.
set -euo pipefail
program=$1 screenshot=$2 cairn=$3 artefacts=$4
support=$(cd "$(dirname "$0")" && pwd)/xvfb_support.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artefacts" "$work/bin"
rm -f "$artefacts/qevzarn-generator.png" "$artefacts/qevzarn-locked.png"
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
cp "$program" "$work/bin/qevzarn"
printf '[Databases]\nDataPath=%s/data\n[Security]\nLockMinutes=1\n' "$work" >"$work/bin/cairn.ini"
master='lock master'
printf '%s\n%s\n' "$master" "$master" | "$work/bin/qevzarn" --init >/dev/null

cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -s -- "$support" "$work/bin/qevzarn" \
  "$screenshot" "$artefacts" "$master" <<'INNER'
set -euo pipefail
source "$1"
program=$2 screenshot=$3 artefacts=$4 master=$5

"$program" &
pid=$!
await 'Enter password'
type "$master"; key Return
await "qevZarn - $PWD/data"
key ctrl+n; type 'golf'; key Tab; type 'gina'
key alt+r ctrl+g                # the generator, for the primary password
await 'Generate password'
"$screenshot" "$artefacts/qevzarn-generator.png"
key alt+f                       # Fill; the new entry stays unposted
await "qevZarn - $PWD/data"
started=$SECONDS
await 'Enter password' 150      # the lock, after a minute without input
waited=$((SECONDS - started))
"$screenshot" "$artefacts/qevzarn-locked.png"
[ "$waited" -ge 50 ] || { echo "locked after $waited seconds, not after a minute" >&2; exit 1; }
type "$master"; key Return
await "qevZarn - $PWD/data"
key ctrl+q
ended "$pid"
INNER
for shot in qevzarn-generator.png qevzarn-locked.png; do
  [ -s "$artefacts/$shot" ] || { echo "no screenshot $shot" >&2; exit 1; }
done
book=$(printf '%s\n' "$master" | "$cairn" dump data itzarn --password-stdin)
echo "$book"
grep -q '^[0-9]*,golf,gina,' <<<"$book" || { echo "the entry left unposted was not posted by the lock" >&2; exit 1; }
grep -q '^[0-9]*,golf,gina,,' <<<"$book" && { echo "the generated password was not filled in" >&2; exit 1; }
echo "xvfb lock: generated a password, locked after a minute, posted first, asked again"
