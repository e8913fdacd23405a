#!/usr/bin/env bash
# Measures: the user's stop to the saved history row for a 10 s dictation, the real worker.
# dictation-latency: from the user's stop to the saved history row for a 10 s dictation, with the
# real worker program on the tiny test model, a simulated microphone and desktop, and a fresh
# database: total_ms is the median of 9 runs after one warm-up, and each <stage>_ms the median of
# that stage's span from the stage timing lines (capture_stop: stop and reduction; transcription:
# the worker round trip and the model; correction; insertion; persistence). Run it with
# scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench dictation-latency}
cmake --build "$build" -j4 --target dictation_latency_bench zarqo-ultra-worker >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-dictation-latency-XXXXXX")
trap 'rm -rf "$work"' EXIT
CORVANE_TIMINGS=1 "$build/bench/dictation_latency_bench" "$work" "$build/bin/zarqo-ultra-worker"
