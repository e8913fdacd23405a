#!/usr/bin/env bash
# Measures: the history's search and save at 1,000 rows and at 100,000 imported rows.
# Search and save timings of the dictation history at the retention limit (1,000 rows) and for
# an imported history of 100,000 rows. Run through scripts/bench history, which configures the
# Release build; the last line carries the figures (milliseconds, medians).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:-$PWD/build-bench}
cmake --build "$build" -j4 --target history_bench >/dev/null
exec "$build/bench/history_bench" "$@"
