#!/usr/bin/env bash
# xvfb_book.sh QEVZARN SCREENSHOT_TOOL CAIRN_TOOL ARTEFACT_DIR
# Drives the real program on a virtual X display with typed keys (xdotool):
# the first run creates a book, adds three entries, filters, searches,
# edits one and deletes one, and quits with Ctrl+Q; the second run asks for
# the master password, finds the edited entry, is photographed (kept as
# ARTEFACT_DIR/qevzarn-window.png), changes the master password through
# File > Change password (typed twice, the question, the prompt for the new
# password; the success message is photographed as
# ARTEFACT_DIR/qevzarn-password-changed.png) and ends with status 0 through
# its window's close on SIGTERM. The book is then read back with the cairn
# tool: with the new password, not with the old one, and without the backup
# files of the old contents.
set -euo pipefail
program=$1 screenshot=$2 cairn=$3 artefacts=$4
support=$(cd "$(dirname "$0")" && pwd)/xvfb_support.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artefacts"
shot=$artefacts/qevzarn-window.png
changed=$artefacts/qevzarn-password-changed.png
rm -f "$shot" "$changed"
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -s -- "$support" "$program" "$screenshot" \
  "$shot" "$changed" <<'INNER'
set -euo pipefail
source "$1"
program=$2 screenshot=$3 shot=$4 changed=$5
master='e2e master'
renewed="new'pw;1:x"

"$program" &
pid=$!
await 'qevZarn'                 # the offer of a new book; No is the default
key alt+y
await 'New password book'
type "$master"; key Tab; type "$master"; key Return
await "qevZarn - $PWD/data"
for entry in golf:gina alpha:al zeta:zed; do
  key ctrl+n; type "${entry%%:*}"; key Tab; type "${entry#*:}"
done
key ctrl+f; type 'go%'          # posts zeta, shows golf alone
key ctrl+a BackSpace Escape     # every entry again, back in the list
type 'ze'                       # the search finds zeta
key alt+u End; type ' edited'   # a key in the user-name box starts the edit
key ctrl+f Escape; type 'al'    # moving to alpha posts the edit
key Delete
await 'Confirm'
key alt+y
await "qevZarn - $PWD/data"
key ctrl+q
ended "$pid"

"$program" &
pid=$!
await 'Enter password'
type "$master"; key Return
await "qevZarn - $PWD/data"
type 'ze'
"$screenshot" "$shot"
key alt+f c                     # File > Change password
await 'fmNewPassword'
type "$renewed"; key Tab; type "$renewed"; key Return
await 'qevZarn'                 # the question
key alt+y
await 'Enter password'          # the book opens again with the new password
type "$master"; key Return      # the old one is refused
sleep 1
await 'Enter password'
type "$renewed"; key Return
await 'qevZarn'                 # the success message
"$screenshot" "$changed"
key Return
await "qevZarn - $PWD/data"
kill -TERM "$pid"
ended "$pid"
INNER
[ -s "$shot" ] && [ -s "$changed" ] || { echo "no screenshot" >&2; exit 1; }
[ -s "$XDG_CONFIG_HOME/qevzarn/form.ini" ] || { echo "the window's close did not run" >&2; exit 1; }
if printf '%s\n' 'e2e master' | "$cairn" dump data itzarn --password-stdin >/dev/null 2>&1; then
  echo "the old master password still opens the book" >&2
  exit 1
fi
leftovers=$(ls data | grep -v -x -e 'itzarn.dat' -e 'itzarn.idx' -e 'itzarn.blb' -e 'cairn.lck' || true)
[ -z "$leftovers" ] || { echo "left beside the book: $leftovers" >&2; exit 1; }
book=$(printf '%s\n' "new'pw;1:x" | "$cairn" dump data itzarn --password-stdin)
echo "$book"
grep -q 'golf.*gina' <<<"$book" || { echo "golf is missing" >&2; exit 1; }
grep -q 'zeta.*zed edited' <<<"$book" || { echo "the edit of zeta is missing" >&2; exit 1; }
! grep -q 'alpha' <<<"$book" || { echo "alpha was not deleted" >&2; exit 1; }
echo "xvfb book: created, added, filtered, searched, edited, deleted, reopened and given a new"
echo "master password; see $shot and $changed"
