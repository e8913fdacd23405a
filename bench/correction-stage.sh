#!/usr/bin/env bash
# Measures: the correction stage of one 2,000-word dictation with a full dictionary and snippets.
# correction-stage: the correction stage of one dictation (2,000-word transcript, 1,000
# dictionary replacements, 300 snippets, a scripted on-device correction, usage counters
# written). Figures: ms_per_dictation (median of 40 runs), p90_ms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:-build-bench}
cmake --build "$build" -j4 --target correction_stage_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-correction-stage-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/correction_stage_bench" "$work"
