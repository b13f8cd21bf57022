# Sourced by the scripts that drive the real program on a virtual X display
# with typed keys (xdotool); there is no window manager there.

# Waits (up to $2 seconds, 60 by default) for a window of that exact title,
# then gives it the keyboard.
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

# Waits for the program of that process id to end, and fails unless it ended
# with status 0 within 30 seconds.
ended() {
  local status=0 tries=0
  while kill -0 "$1" 2>/dev/null && ((tries++ < 300)); do sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { echo "qevzarn did not end" >&2; kill -KILL "$1"; exit 1; }
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || { echo "qevzarn ended with status $status" >&2; exit 1; }
}
