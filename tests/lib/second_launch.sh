#!/bin/sh
# The application program as a user starts it twice: the first launch runs (its tray up, its
# single-instance socket listening); the second tells the first and ends with status 0 at once,
# while the first keeps running. After the first quits, its home holds nothing but the private
# data directory: the web views keep their storage inside it. Run inside
# tests/support/desktop_session.sh. Usage: second_launch.sh PATH_TO_CORVANE
set -eu
program=$1
. "$(dirname "$0")/../support/processes.sh"
logs=$(mktemp -d)
on_exit 'rm -rf "$logs"'
fail() {
  echo "FAIL: $*"
  echo "--- the first launch's output:"
  cat "$logs/first.log"
  exit 1
}
socket="$XDG_RUNTIME_DIR/sh.zarqo.velloth/instance"
data="${XDG_DATA_HOME:-$HOME/.local/share}/sh.zarqo.velloth"

"$program" > "$logs/first.log" 2>&1 &
first=$!
track "$first"
running_and() { alive "$first" || fail "the first launch ended"; "$@"; }
listening() { [ -S "$socket" ]; }
wait_for 120 "the first launch's socket $socket" running_and listening || fail "never listened"
has_hub() { xwininfo -root -tree 2>/dev/null | grep -q '"Corvane"'; }
wait_for 120 "the hub window on the display" running_and has_hub || fail "no hub window"
timeout 300 "$program" || fail "the second launch did not end cleanly (status $?)"
alive "$first" || fail "the first launch ended after the second"
kill -TERM "$first"
status=0
wait_tracked || status=$?
[ "$status" -eq 0 ] || fail "the first launch ended with status $status on SIGTERM"

# Everything the runs wrote under the home directory lies in the data directory.
outside=$(find "$HOME" -mindepth 1 | while read -r path; do
  case "$path" in
    "$data" | "$data"/*) ;;
    *) case "$data" in "$path"/*) ;; *) echo "$path" ;; esac ;;
  esac
done)
[ -z "$outside" ] || fail "the run wrote outside its data directory: $outside"
cat "$logs/first.log"
echo "second launch handed over to the running instance"
