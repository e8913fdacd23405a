#!/usr/bin/env bash
# Measures: the model store's full SHA-256 check of a real-size model and its cheap re-check.
# model-verify: the model store's full SHA-256 verification of a model directory of the real
# sizes (744,913,219 bytes, files in the page cache) and the cheap re-check of a directory this
# process verified. Figures: verify_ms (median of 3), verify_mb_per_s, recheck_us (mean of 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:-build-bench}
cmake --build "$build" -j4 --target model_verify_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-model-verify-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/model_verify_bench" "$work"
