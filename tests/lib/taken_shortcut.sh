#!/bin/sh
# The application program started while another X client holds its default shortcut, Alt+Space,
# as openbox, xfwm4, metacity and mutter do: it starts all the same (its hub on the display), says
# on standard error which shortcut is taken, and ends with status 0 on SIGTERM. Run inside
# tests/support/desktop_session.sh. Usage: taken_shortcut.sh PATH_TO_CORVANE PATH_TO_HOLD_SHORTCUT
set -eu
program=$1
hold=$2
. "$(dirname "$0")/../support/processes.sh"
logs=$(mktemp -d)
holder=
on_exit 'if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi; rm -rf "$logs"'
fail() {
  echo "FAIL: $*"
  echo "--- the application's output:"
  cat "$logs/app.log" 2>/dev/null || true
  exit 1
}

"$hold" > "$logs/holder.out" 2>&1 &
holder=$!
holder_alive() { alive "$holder" || fail "the other client ended: $(cat "$logs/holder.out")"; }
holding() { holder_alive && grep -qx held "$logs/holder.out"; }
wait_for 60 "the other client to hold Alt+Space" holding || fail "Alt+Space was not held"

"$program" > "$logs/app.log" 2>&1 &
app=$!
track "$app"
ended() {
  status=0
  wait_tracked || status=$?
  fail "the application ended with status $status"
}
running_and() { alive "$app" || ended; "$@"; }
hub_shown() { xdotool search --onlyvisible --name '^Corvane$' > /dev/null 2>&1; }
wait_for 120 "the hub window shown on the display" running_and hub_shown || fail "no hub window"
told() { grep -q "the shortcut Alt+Space is already taken by another application" "$logs/app.log"; }
wait_for 30 "the notice of the taken shortcut on standard error" running_and told || fail "nothing said"
if grep -q "Failed to setup app" "$logs/app.log"; then fail "the setup reported a failure"; fi
holder_alive
kill -TERM "$app"
status=0
wait_tracked || status=$?
[ "$status" -eq 0 ] || fail "the application ended with status $status on SIGTERM"
cat "$logs/app.log"
echo "the application started with Alt+Space held by another client"
