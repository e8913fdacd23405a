#!/usr/bin/env bash
# Measures: Corvane's resident memory over many dictations (120 by default).
# dictation-soak: Corvane's resident memory over N dictations (default 120, or the first argument)
# into another application's entry, the whole application as a user runs it (the program with
# the tiny model, its worker, a private PulseAudio daemon and X server, a window manager and a
# tray host): the growth per 100 dictations after the first 20 (the slope of the least-squares
# line through the readings after each of them; the log in the build directory lists them), and
# the resident memory after the 20th and after the last. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench dictation-soak}
runs=${1:-120}
cmake --build "$build" -j4 --target corvane-whole-app entry_window write-tiny-input screen-text >/dev/null
tests/support/desktop_session.sh bench/dictation_soak_session.sh "$runs" 2 \
  "$build/whole-app/bin/Corvane" "$build/tests/entry_window" "$build/tests/write-tiny-input" \
  "$build/screenshots/e2e" "$build/tests/screen-text" \
  > "$build/dictation-soak.log" 2>&1 || {
  tail -40 "$build/dictation-soak.log"
  echo "dictation-soak failed: $build/dictation-soak.log"
  exit 1
}
tail -1 "$build/dictation-soak.log"
