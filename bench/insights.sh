#!/usr/bin/env bash
# Measures: the core's reads behind the history and insights views over 100,000 rows.
# The core's reads behind one load of the history view and of the insights view, over a history
# of 100,000 rows. Run through scripts/bench insights, which configures the Release build; the
# last line carries the figures (milliseconds, medians).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:-$PWD/build-bench}
cmake --build "$build" -j4 --target insights_bench >/dev/null
exec "$build/bench/insights_bench" "$@"
