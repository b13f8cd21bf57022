#!/usr/bin/env bash
# xvfb_smoke.sh QEVZARN SCREENSHOT_TOOL ARTEFACT_DIR
# Runs the real program on a virtual X display: it must come up with its
# window, be photographed (kept as ARTEFACT_DIR/qevzarn-window.png), and end
# with status 0 through its window's close when it gets SIGTERM.
set -euo pipefail
program=$1 screenshot=$2 artefacts=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artefacts"
shot=$artefacts/qevzarn-window.png
rm -f "$shot"
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -s -- "$program" "$screenshot" "$shot" <<'INNER'
set -euo pipefail
program=$1 screenshot=$2 shot=$3
"$program" &
pid=$!
# SIGTERM is caught once the program has set up its window's close route.
for _ in $(seq 300); do
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 )) && break
  sleep 0.1
done
"$screenshot" "$shot"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "qevzarn ended with status $status" >&2; exit 1; }
INNER
[ -s "$shot" ] || { echo "no screenshot" >&2; exit 1; }
[ -s "$XDG_CONFIG_HOME/qevzarn/form.ini" ] || { echo "the window's close did not run" >&2; exit 1; }
echo "xvfb smoke: the window came up, is in $shot, and closed on SIGTERM"
