#!/bin/sh
# The application program in a simulated run, as an end-to-end start without a desktop: it sets
# up its private data directory and database, keeps running, and quits cleanly on SIGTERM.
# Usage: simulated_run.sh PATH_TO_CORVANE
set -eu
program=$1
session=$(mktemp -d)
trap 'rm -rf "$session"' EXIT
export HOME="$session/home"
export XDG_DATA_HOME="$session/data"
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 0700 "$HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
data="$XDG_DATA_HOME/sh.zarqo.velloth"
mkdir -p "$data/temporary-audio"
echo leftover > "$data/temporary-audio/old.wav"

CORVANE_TIMINGS=1 "$program" --simulated > "$session/run.log" 2>&1 &
app=$!
i=0
until [ -f "$data/zarqo-velloth.sqlite3" ] && [ ! -e "$data/temporary-audio/old.wav" ]; do
  i=$((i + 1))
  if [ "$i" -gt 300 ] || ! kill -0 "$app" 2>/dev/null; then
    echo "the simulated run did not set up"; cat "$session/run.log"; exit 1
  fi
  sleep 0.1
done
sleep 1
if ! kill -0 "$app" 2>/dev/null; then echo "the simulated run ended on its own"; cat "$session/run.log"; exit 1; fi
kill -TERM "$app"
status=0
wait "$app" || status=$?
cat "$session/run.log"
if [ "$status" -ne 0 ]; then echo "the simulated run ended with status $status"; exit 1; fi
version=$(sqlite3 "$data/zarqo-velloth.sqlite3" "PRAGMA user_version")
if [ "$version" != 10 ]; then echo "user_version is $version"; exit 1; fi
# The start-up preparation ran as its own timed stage (its download fails: no server here).
for event in start end; do
  if ! grep -q "stage=startup_prepare event=$event" "$session/run.log"; then
    echo "no startup_prepare $event line"; exit 1
  fi
done
mode=$(stat -c %a "$data")
if [ "$mode" != 700 ]; then echo "the data directory has mode $mode"; exit 1; fi

# Started with its standard descriptors closed, the program puts /dev/null in their place, and it
# ignores SIGPIPE, so that a write to a pipe whose reader has gone fails instead of ending it.
"$program" --simulated <&- >&- 2>&- &
app=$!
sleep 2
if ! kill -0 "$app" 2>/dev/null; then echo "the run without standard descriptors ended"; exit 1; fi
for fd in 0 1 2; do
  target=$(readlink "/proc/$app/fd/$fd")
  if [ "$target" != /dev/null ]; then echo "descriptor $fd is $target"; kill "$app"; exit 1; fi
done
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$app/status")
if [ $((0x$ignored & 0x1000)) -eq 0 ]; then echo "SIGPIPE is not ignored ($ignored)"; kill "$app"; exit 1; fi
kill -TERM "$app"
status=0
wait "$app" || status=$?
if [ "$status" -ne 0 ]; then echo "the run without standard descriptors ended with $status"; exit 1; fi
echo "the simulated run set up and quit on SIGTERM"
