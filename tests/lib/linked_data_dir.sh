#!/bin/sh
# The application program started with its data directory a symbolic link to another directory:
# setup refuses to start, and nothing lands in the link's target (no web storage, no cache, no
# database). Run inside tests/support/desktop_session.sh. Usage: linked_data_dir.sh PATH_TO_CORVANE
#
# WebKit's own writes come from its network process, which a web context starts and which
# ends with the program: on a loaded machine a program that refuses at once can end before that
# process has written anything, so an empty target alone would not show a web context made before
# setup's checks. The program runs under strace, and a WebKit helper process started before the
# refusal fails the test whatever the timing.
set -eu
program=$1
. "$(dirname "$0")/../support/processes.sh"
work=$(mktemp -d)
group=""
# The program and WebKit's helpers run in strace's process group, which ends with the test.
on_exit 'if [ -n "$group" ]; then kill -KILL "-$group" 2>/dev/null || true; fi; rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  echo "--- the application's output:"
  cat "$work/app.log"
  exit 1
}
data="${XDG_DATA_HOME:-$HOME/.local/share}/sh.zarqo.velloth"
mkdir -p "$(dirname "$data")" "$work/elsewhere"
ln -s "$work/elsewhere" "$data"

# LeakSanitizer cannot stop the threads of a traced program: it is left out of this run.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  setsid strace -f -qq -e trace=execve -e signal=none -o "$work/trace" "$program" > "$work/app.log" 2>&1 &
app=$!
group=$app
track "$app"
ended() { ! alive "$app"; }
wait_for 120 "the application to refuse its start" ended || fail "the application kept running"
status=0
wait_tracked || status=$?
[ "$status" -ne 0 ] || fail "the application started over a linked data directory"
grep -q "Failed to setup app" "$work/app.log" || fail "the application did not say that setup failed"
helpers=$(grep -o 'execve("[^"]*WebKit[A-Za-z]*Process"' "$work/trace" || true)
[ -z "$helpers" ] || fail "a web context was made before setup refused the directory: $helpers"
left=$(find "$work/elsewhere" -mindepth 1)
[ -z "$left" ] || fail "the application wrote into the link's target: $left"
echo "setup refused the linked data directory, started no web helper and wrote nothing through it"
