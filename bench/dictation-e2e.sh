#!/usr/bin/env bash
# Measures: key release to the text in another application's entry, the whole application.
# dictation-e2e: key release to the text in another application's entry for a 5 s utterance, the
# whole application as a user runs it (the Corvane program with the tiny model, its worker, a
# private PulseAudio daemon and X server, a window manager and a tray host): total_ms and the stage split of the application's own
# timing lines (capture_stop, transcription, correction, insertion, persistence), each the median
# of 10 runs after one warm-up. The entry itself tells when the shortcut's key was let go (as the
# server reports it to every client) and when its text changed. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench dictation-e2e}
cmake --build "$build" -j4 --target corvane-whole-app entry_window write-tiny-input screen-text >/dev/null
tests/support/desktop_session.sh bench/dictation_e2e_session.sh 10 5 \
  "$build/whole-app/bin/Corvane" "$build/tests/entry_window" "$build/tests/write-tiny-input" \
  "$build/screenshots/e2e" "$build/tests/screen-text" \
  > "$build/dictation-e2e.log" 2>&1 || {
  tail -40 "$build/dictation-e2e.log"
  echo "dictation-e2e failed: $build/dictation-e2e.log"
  exit 1
}
# The session's programs may write to the log after the figures (an X client told the server
# went away): the figures are the line that names the benchmark.
grep "^dictation-e2e: " "$build/dictation-e2e.log" | tail -1
