#!/bin/sh
# The application program started with its data directory a symbolic link to another directory:
# setup refuses to start, and nothing lands in the link's target (no web storage, no cache, no
# database). Run inside tests/support/desktop_session.sh. Usage: linked_data_dir.sh PATH_TO_CORVANE
set -eu
program=$1
. "$(dirname "$0")/../support/processes.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  echo "--- the application's output:"
  cat "$work/app.log"
  exit 1
}
data="${XDG_DATA_HOME:-$HOME/.local/share}/sh.zarqo.velloth"
mkdir -p "$(dirname "$data")" "$work/elsewhere"
ln -s "$work/elsewhere" "$data"

"$program" > "$work/app.log" 2>&1 &
app=$!
track "$app"
ended() { ! alive "$app"; }
wait_for 120 "the application to refuse its start" ended || fail "the application kept running"
status=0
wait_tracked || status=$?
[ "$status" -ne 0 ] || fail "the application started over a linked data directory"
grep -q "Failed to setup app" "$work/app.log" || fail "the application did not say that setup failed"
left=$(find "$work/elsewhere" -mindepth 1)
[ -z "$left" ] || fail "the application wrote into the link's target: $left"
echo "setup refused the linked data directory and wrote nothing through it"
