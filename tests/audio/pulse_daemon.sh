#!/usr/bin/env bash
# Starts or stops a private sound server that speaks the PulseAudio protocol, for the audio
# backend tests.
#   pulse_daemon.sh start DIR [SERVER [sink-only]]
#       a server with its own runtime directory under DIR, a null sink "testsink" (the default
#       sink) and a sine source "sine440" at 440 Hz (the default source); ready when this
#       returns. SERVER is "pulseaudio" (the default) or "pipewire": PipeWire with WirePlumber and
#       pipewire-pulse, as Debian's desktops run it, on a private D-Bus of its own. With
#       "sink-only" there is no sine source: the machine has outputs only, and the default source
#       is the sink's monitor.
#   pulse_daemon.sh stop DIR    stops it and removes DIR
# Tests reach it with PULSE_SERVER=unix:DIR/runtime/pulse/native. Neither server touches the
# machine's own sound devices.
set -euo pipefail
. "$(dirname "$0")/../support/processes.sh"
cmd=$1
dir=$2
server=${3:-pulseaudio}
devices=${4:-}
runtime="$dir/runtime"
export XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime/pulse" HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.state"
export PULSE_SERVER="unix:$runtime/pulse/native"
unset PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY
# Ends the programs recorded in DIR/pids, last started first, and waits for each.
stop_daemon() {
  [ -f "$dir/pids" ] || return 0
  local pid
  for pid in $(tac "$dir/pids"); do
    kill "$pid" 2>/dev/null || true
    gone() { ! alive "$pid"; }
    if ! wait_for 30 "the sound server's process $pid to end" gone; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  rm -f "$dir/pids"
}
# Starts PROGRAM ARGS... in the background with its output in DIR/NAME.log, recorded for stop.
launch() {
  local name=$1
  shift
  "$@" >"$dir/$name.log" 2>&1 &
  echo $! >> "$dir/pids"
}
fail_start() {
  echo "pulse_daemon.sh: $1" >&2
  tail -n 20 "$dir"/*.log >&2 2>/dev/null || true
  stop_daemon
  exit 1
}
answers() { pactl info >/dev/null 2>&1; }
default_is() { [ "$(pactl "get-default-$1" 2>/dev/null)" = "$2" ]; }
socket_exists() { [ -S "$1" ]; }
tone_plays() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }

start_pulseaudio() {
  # Audio goes through the socket, not shared memory: on a loaded machine PulseAudio 16 now and
  # then aborts on its own count of blocks imported from clients ("stat.n_imported > 0" in
  # memblock.c) as a client leaves, and every later test of the run then finds no server.
  launch daemon pulseaudio --daemonize=no -n --exit-idle-time=-1 --high-priority=no \
    --realtime=no --disable-shm=yes --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native"
  wait_for 60 "the PulseAudio daemon to answer" answers || fail_start "PulseAudio never answered"
  pactl load-module module-null-sink sink_name=testsink rate=48000 channels=2 norewinds=1 >/dev/null
  if [ "$devices" != sink-only ]; then
    pactl load-module module-sine-source source_name=sine440 frequency=440 rate=48000 >/dev/null
  fi
}

start_pipewire() {
  # WirePlumber needs a session bus; the machine's own is never used.
  launch dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
  wait_for 30 "the private D-Bus" socket_exists "$runtime/bus" || fail_start "no private D-Bus"
  # No hardware: the session manager leaves sound cards, cameras and Bluetooth alone.
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
  printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
    'libcamera_monitor.enabled = false' > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-no-devices.lua"
  echo 'bluez_monitor.enabled = false' > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/90-no-devices.lua"
  launch pipewire pipewire
  wait_for 30 "PipeWire's socket" socket_exists "$runtime/pipewire-0" || fail_start "PipeWire never started"
  launch wireplumber wireplumber
  launch pipewire-pulse pipewire-pulse
  wait_for 60 "pipewire-pulse to answer" answers || fail_start "pipewire-pulse never answered"
  pactl load-module module-null-sink sink_name=testsink rate=48000 channels=2 norewinds=1 >/dev/null
  if [ "$devices" != sink-only ]; then
    # pipewire-pulse has no sine source module, and PipeWire's own test source stalls when the
    # graph around it changes. A microphone here is what a real one is, a source with a device
    # that clocks it: the monitor of a sink of its own, remapped so that it is no monitor, where a
    # tone plays for as long as the server runs.
    pactl load-module module-null-sink sink_name=sinesink rate=48000 channels=1 norewinds=1 >/dev/null
    pactl load-module module-remap-source master=sinesink.monitor source_name=sine440 channels=1 \
      master_channel_map=mono channel_map=mono >/dev/null
    # Debian's own Python starts at once; a version manager's shim earlier on PATH may take
    # seconds.
    python=$(command -v /usr/bin/python3 || command -v python3)
    launch tone "$python" -c '
import math, struct, subprocess
rate = 48000
# 25 ms: exactly 11 periods of 440 Hz, at half scale.
block = b"".join(struct.pack("<f", 0.5 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(rate // 40))
player = subprocess.Popen(["pacat", "--playback", "--device=sinesink", "--raw", "--format=float32le",
                           "--rate=48000", "--channels=1", "--latency-msec=40"], stdin=subprocess.PIPE)
try:
    while True:
        player.stdin.write(block * 40)
except BrokenPipeError:
    pass
'
    wait_for 60 "the tone to play" tone_plays || fail_start "the tone never played"
  fi
}

case "$cmd" in
  start)
    # A repeated start (ctest --repeat runs the fixture's setup again) replaces the server.
    stop_daemon
    rm -rf "$dir"
    mkdir -p -m 0700 "$dir" "$runtime" "$runtime/pulse" "$HOME"
    case "$server" in
      pulseaudio) start_pulseaudio ;;
      pipewire) start_pipewire ;;
      *) echo "pulse_daemon.sh: unknown server \"$server\"" >&2; exit 2 ;;
    esac
    pactl set-default-sink testsink
    wait_for 60 "the null sink to be the default output" default_is sink testsink ||
      fail_start "the null sink never became the default output"
    if [ "$devices" != sink-only ]; then
      pactl set-default-source sine440
      wait_for 60 "the sine source to be the default input" default_is source sine440 ||
        fail_start "the sine source never became the default input"
    fi
    ;;
  stop)
    stop_daemon
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 start DIR [pulseaudio|pipewire [sink-only]] | stop DIR" >&2; exit 2 ;;
esac
