#!/bin/sh
# Runs PROGRAM [ARGS...] under the openbox window manager on the current X display (inside
# desktop_session.sh), and ends the window manager afterwards. Its status is the program's.
set -eu
log=$(mktemp)
openbox > "$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -f "$log"' EXIT
# Ready once it names itself on the root window; 30 s at most.
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ "$i" -gt 300 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not come up:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
"$@" || status=$?
exit "$status"
