#!/usr/bin/env bash
# idle-cpu: the processor time Corvane takes while idle for 60 s (IDLE_SECONDS), started afresh
# (its hub opens on the onboarding) and then with every window but the floating bar closed as the user closes it, under
# openbox with the session's accessibility bus. Three sound servers, none of which lists a
# microphone, so that the microphone reads as not granted: none at all, a PulseAudio server with
# outputs only, and a socket that takes connections and never answers. The figures are seconds of
# CPU of the program's own process (none_s, sink_only_s, silent_s) and with its web processes
# (none_all_s, ...). IDLE_CPU_PROGRAM measures another build's program instead. Run it with
# scripts/bench idle-cpu.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench idle-cpu}
if [ -z "${IDLE_CPU_PROGRAM:-}" ]; then
  cmake --build "$build" -j3 --target corvane-whole-app >/dev/null
fi
program=${IDLE_CPU_PROGRAM:-$build/whole-app/bin/Corvane}
tests/support/desktop_session.sh tests/support/with_openbox.sh \
  bash bench/idle_cpu_session.sh "$program" "${IDLE_SECONDS:-60}"
