#!/usr/bin/env bash
# Measures: one transcription request through the engine and the worker, scripted runtime.
# worker-roundtrip: one transcription request through the worker-backed engine and a worker with
# the scripted runtime (request encoding, the pipes, the worker's decoding, the reply's reading
# and checks; no model runs). roundtrip_ms_10s is the median of 31 requests of 10 s of samples,
# roundtrip_ms_900s the median of 3 requests of 900 s (14,400,000 samples, a 76.8 MB line), and
# app_peak_rss_bytes the engine's process's peak resident set size, the samples included.
# Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench worker-roundtrip}
cmake --build "$build" -j4 --target worker_roundtrip_bench zarqo-ultra-worker-scripted >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-worker-roundtrip-XXXXXX")
trap 'rm -rf "$work"' EXIT
env -u CORVANE_SCRIPTED_LOAD -u CORVANE_SCRIPTED_STEPS_FILE CORVANE_SCRIPTED_STEPS='text {count}' \
  "$build/bench/worker_roundtrip_bench" "$work" "$build/tests/zarqo-ultra-worker-scripted"
