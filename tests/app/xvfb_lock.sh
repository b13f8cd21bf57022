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
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -s -- "$work/bin/qevzarn" "$screenshot" \
  "$artefacts" "$master" <<'INNER'
set -euo pipefail
program=$1 screenshot=$2 artefacts=$3 master=$4

# Waits (up to $2 seconds) for a window of that exact title, then gives it
# the keyboard (there is no window manager to do so).
await() {
  if ! timeout "${2:-60}" xdotool search --sync --onlyvisible --name "^$1\$" windowfocus --sync; then
    echo "no window \"$1\" came; the windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
    exit 1
  fi
  sleep 0.5
}
type() { xdotool type --delay 30 -- "$1"; sleep 0.3; }
key() { xdotool key --delay 50 "$@"; sleep 0.3; }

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
tries=0
while kill -0 "$pid" 2>/dev/null && ((tries++ < 300)); do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "qevzarn did not end" >&2; kill -KILL "$pid"; exit 1; }
wait "$pid"
INNER
for shot in qevzarn-generator.png qevzarn-locked.png; do
  [ -s "$artefacts/$shot" ] || { echo "no screenshot $shot" >&2; exit 1; }
done
book=$(printf '%s\n' "$master" | "$cairn" dump data itzarn --password-stdin)
echo "$book"
grep -q '^[0-9]*,golf,gina,' <<<"$book" || { echo "the entry left unposted was not posted by the lock" >&2; exit 1; }
grep -q '^[0-9]*,golf,gina,,' <<<"$book" && { echo "the generated password was not filled in" >&2; exit 1; }
echo "xvfb lock: generated a password, locked after a minute, posted first, asked again"
