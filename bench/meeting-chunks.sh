#!/usr/bin/env bash
# Measures: one 15 s meeting chunk written, transcribed by the real worker and saved.
# meeting-chunks: one 15 s meeting chunk written (sidecar and WAV with their flushes, the pending
# row), transcribed through the speech bridge by the real worker program on the tiny test model,
# and committed with the removal of its files; write_ms, commit_ms and transcribe_ms are medians
# of 9 runs after one warm-up. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench meeting-chunks}
cmake --build "$build" -j4 --target meeting_chunks_bench zarqo-ultra-worker >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-meeting-chunks-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/meeting_chunks_bench" "$work" "$build/bin/zarqo-ultra-worker"
