#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon for the audio backend tests.
#   pulse_daemon.sh start DIR   daemon with its own runtime directory under DIR, a null sink
#                               "testsink" and a sine source "sine440"; ready when this returns
#   pulse_daemon.sh stop DIR    stops it and removes DIR
# Tests reach it with PULSE_SERVER=unix:DIR/runtime/pulse/native.
set -euo pipefail
. "$(dirname "$0")/../support/processes.sh"
cmd=$1
dir=$2
runtime="$dir/runtime"
export XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime/pulse" HOME="$dir/home"
export PULSE_SERVER="unix:$runtime/pulse/native"
# Ends the daemon recorded in DIR, if any, and waits for it.
stop_daemon() {
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    gone() { ! alive "$pid"; }
    if ! wait_for 30 "the PulseAudio daemon $pid to end" gone; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
}
case "$cmd" in
  start)
    # A repeated start (ctest --repeat runs the fixture's setup again) replaces the daemon.
    stop_daemon
    rm -rf "$dir"
    mkdir -p -m 0700 "$dir" "$runtime" "$runtime/pulse" "$HOME"
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --high-priority=no --realtime=no \
      --log-target=file:"$dir/daemon.log" \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native" \
      >/dev/null 2>&1 &
    echo $! > "$dir/pid"
    answers() { pactl info >/dev/null 2>&1; }
    if ! wait_for 60 "the PulseAudio daemon to answer" answers; then
      cat "$dir/daemon.log" 2>/dev/null || true
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      exit 1
    fi
    pactl load-module module-null-sink sink_name=testsink rate=48000 channels=2 norewinds=1 >/dev/null
    pactl load-module module-sine-source source_name=sine440 frequency=440 rate=48000 >/dev/null
    pactl set-default-source sine440
    ;;
  stop)
    stop_daemon
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
