#!/bin/sh
# The application program in a simulated run, as an end-to-end start without a desktop: it says
# what runs, sets up its private data directory and database, reports the failed model
# preparation in one line (no download server here) without leaving a staging directory, keeps
# running while a second simulated run hands over to it, and quits cleanly on SIGTERM; --help and
# unknown arguments start nothing.
# Usage: simulated_run.sh PATH_TO_CORVANE
set -eu
program=$1
. "$(dirname "$0")/../support/processes.sh"
session=$(mktemp -d)
on_exit 'rm -rf "$session"'
fail() {
  echo "FAIL: $*"
  [ -f "$session/run.log" ] && { echo "--- the run's output:"; cat "$session/run.log"; }
  exit 1
}
export HOME="$session/home"
export XDG_DATA_HOME="$session/data"
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 0700 "$HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
data="$XDG_DATA_HOME/sh.zarqo.velloth"

# The usage, and nothing started or created.
"$program" --help >"$session/help.out" 2>&1 || fail "--help ended with status $?"
grep -q -- '--simulated' "$session/help.out" || fail "--help printed no usage: $(cat "$session/help.out")"
if grep -q 'CORVANE_SIMULATED' "$session/help.out"; then fail "the usage names an environment switch"; fi
status=0
"$program" --simulated --frobnicate >"$session/unknown.out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown argument ended with status $status, not 2"
grep -q -- '--frobnicate' "$session/unknown.out" || fail "the unknown argument was not named"
grep -q 'usage:' "$session/unknown.out" || fail "an unknown argument printed no usage"
# Without a display the desktop shell cannot be built: the run says so, points at the simulated
# one, and aborts (status 134), and says nothing else: the single-instance notice belongs to runs
# that go on. An environment variable does not make it simulated.
status=0
env -u XDG_RUNTIME_DIR CORVANE_SIMULATED=1 "$program" >"$session/nodisplay.out" 2>&1 || status=$?
[ "$status" -eq 134 ] || fail "the run without a display ended with status $status, not 134"
grep -q '^Corvane failed to build: no X11 display was found.*--simulated runs without one$' "$session/nodisplay.out" ||
  fail "the run without a display said: $(cat "$session/nodisplay.out")"
# (The shell that ran it may add its own "Aborted" notice.)
[ "$(grep -cv '^Aborted' "$session/nodisplay.out")" -eq 1 ] ||
  fail "the run without a display said more than one line: $(cat "$session/nodisplay.out")"
[ ! -e "$XDG_DATA_HOME" ] || fail "a run that did not start created $XDG_DATA_HOME"

mkdir -p "$data/temporary-audio"
echo leftover > "$data/temporary-audio/old.wav"
CORVANE_TIMINGS=1 "$program" --simulated > "$session/run.log" 2>&1 &
app=$!
track "$app"
set_up() { [ -f "$data/zarqo-velloth.sqlite3" ] && [ ! -e "$data/temporary-audio/old.wav" ]; }
running_and() { alive "$app" || fail "the simulated run ended on its own"; "$@"; }
wait_for 120 "the database and the swept recordings" running_and set_up || fail "no set-up"
prepared() { grep -q "stage=startup_prepare event=end" "$session/run.log"; }
wait_for 120 "the end of the start-up preparation" running_and prepared || fail "no preparation"
alive "$app" || fail "the simulated run ended after its preparation"
# A second simulated run on the same data directory hands over to the first and ends at once,
# without touching the database the first one holds.
status=0
timeout 300 "$program" --simulated >"$session/second.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the second simulated run ended with status $status: $(cat "$session/second.out")"
grep -q "^Corvane already runs with the data directory $data; this launch was handed to it$" \
  "$session/second.out" || fail "the second simulated run said: $(cat "$session/second.out")"
! grep -q "runs simulated" "$session/second.out" || fail "the second simulated run started"
alive "$app" || fail "the first simulated run ended after the second"
kill -TERM "$app"
status=0
wait_tracked || status=$?
[ "$status" -eq 0 ] || fail "the simulated run ended with status $status"

version=$(sqlite3 "$data/zarqo-velloth.sqlite3" "PRAGMA user_version")
[ "$version" = 10 ] || fail "user_version is $version"
grep -q "stage=startup_prepare event=start" "$session/run.log" || fail "no startup_prepare start line"
mode=$(stat -c %a "$data")
[ "$mode" = 700 ] || fail "the data directory has mode $mode"
lines=$(grep -c "^Corvane runs simulated .*data directory $data; Ctrl-C quits$" "$session/run.log" || true)
[ "$lines" = 1 ] || fail "expected one line saying what runs, where its data is and how to quit"
lines=$(grep -c "^Corvane: the speech model is not ready: this build carries no speech model and cannot download one (see the README on building with the published model files) (model_integrity)$" "$session/run.log" || true)
[ "$lines" = 1 ] || fail "expected one line saying why the model preparation failed"
if ls -a "$data/models" 2>/dev/null | grep -q '^\.staging-'; then
  fail "the failed preparation left $(ls -a "$data/models" | grep '^\.staging-')"
fi

# Started with its standard descriptors closed, the program puts /dev/null in their place, and it
# ignores SIGPIPE, so that a write to a pipe whose reader has gone fails instead of ending it.
rm -f "$session/run.log"
"$program" --simulated <&- >&- 2>&- &
app=$!
track "$app"
on_dev_null() {
  for fd in 0 1 2; do [ "$(readlink "/proc/$app/fd/$fd" 2>/dev/null)" = /dev/null ] || return 1; done
}
pipe_ignored() {
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$app/status" 2>/dev/null)
  [ -n "$ignored" ] && [ $((0x$ignored & 0x1000)) -ne 0 ]
}
wait_for 60 "descriptors 0, 1 and 2 on /dev/null" running_and on_dev_null || fail "descriptors"
wait_for 60 "SIGPIPE ignored" running_and pipe_ignored || fail "SIGPIPE is not ignored"
kill -TERM "$app"
status=0
wait_tracked || status=$?
[ "$status" -eq 0 ] || fail "the run without standard descriptors ended with $status"
echo "the simulated run set up and quit on SIGTERM"
