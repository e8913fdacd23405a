#!/usr/bin/env bash
# The idle-cpu benchmark inside its desktop session (bench/idle-cpu.sh): PROGRAM SECONDS.
set -euo pipefail
program=$1 seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/processes.sh"
work=$(mktemp -d)
corvane_pid="" silent_pid=""
cleanup() {
  for pid in $corvane_pid $silent_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $corvane_pid $silent_pid; do wait "$pid" 2>/dev/null || true; done
  bash "$root/tests/audio/pulse_daemon.sh" stop "$work/pulse" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset NO_AT_BRIDGE
ticks_per_second=$(getconf CLK_TCK)

# The process and every process below it.
tree_of() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_of "$child"; done
}
# User and system clock ticks of PID ("own") and of its whole tree ("all").
cpu_ticks() {
  local top=$1 own=0 all=0 pid ticks
  for pid in $(tree_of "$top"); do
    # utime and stime: the 12th and 13th fields after the name.
    ticks=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }') || continue
    [ -n "$ticks" ] || continue
    all=$((all + ticks))
    [ "$pid" != "$top" ] || own=$ticks
  done
  echo "$own $all"
}
# Its windows on the screen but the floating bar, which stays as a panel does.
visible_windows() {
  local wid
  for wid in $(xdotool search --onlyvisible --pid "$corvane_pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "Corvane Bar" ] || echo "$wid"
  done
}
has_window() { [ -n "$(visible_windows)" ]; }
no_window() { [ -z "$(visible_windows)" ]; }
# Every window closed as its user closes it: made active, then the window manager's Alt+F4.
close_windows() {
  local wid
  for wid in $(visible_windows); do
    xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
  done
  no_window
}

figures=""
measure() {
  local name=$1 home="$work/$1"
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" CORVANE_TIMINGS=1 "$program" > "$work/$name.log" 2>&1 &
  corvane_pid=$!
  wait_for 180 "the hub window ($name)" has_window || { cat "$work/$name.log"; exit 1; }
  prepared() { grep -q "stage=startup_prepare event=end" "$work/$name.log"; }
  wait_for 180 "the start-up preparation ($name)" prepared || { cat "$work/$name.log"; exit 1; }
  wait_for 60 "every window closed ($name)" close_windows || {
    echo "still shown: $(visible_windows | while read -r w; do xdotool getwindowname "$w"; done)"
    exit 1
  }
  # Whatever the closing started has run.
  sleep 3
  read -r own0 all0 <<< "$(cpu_ticks "$corvane_pid")"
  sleep "$seconds"
  read -r own1 all1 <<< "$(cpu_ticks "$corvane_pid")"
  alive "$corvane_pid" || { echo "Corvane ended ($name)"; cat "$work/$name.log"; exit 1; }
  kill -TERM "$corvane_pid" 2>/dev/null || true
  wait "$corvane_pid" 2>/dev/null || true
  corvane_pid=""
  local own all
  own=$(awk -v t=$((own1 - own0)) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')
  all=$(awk -v t=$((all1 - all0)) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')
  printf '%-10s program %6s s   with its web processes %6s s   in %s s\n' "$name" "$own" "$all" "$seconds"
  figures="$figures ${name}_s=$own ${name}_all_s=$all"
}

unset PULSE_SERVER
export PULSE_SERVER="unix:$work/no-server/native"
measure none

bash "$root/tests/audio/pulse_daemon.sh" start "$work/pulse" pulseaudio sink-only
export PULSE_SERVER="unix:$work/pulse/runtime/pulse/native"
measure sink_only
bash "$root/tests/audio/pulse_daemon.sh" stop "$work/pulse"

# Connections wait in the socket's backlog: connected, never read from or answered.
mkdir -p "$work/silent"
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(64)
while True: time.sleep(60)' "$work/silent/native" &
silent_pid=$!
wait_for 30 "the silent socket" test -S "$work/silent/native"
export PULSE_SERVER="unix:$work/silent/native"
measure silent

echo "idle-cpu:$figures seconds=$seconds"
