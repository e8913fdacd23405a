#!/usr/bin/env bash
# Measures: one meeting summary at the engine's limits.
# summary: one meeting summary at the engine's limits (4096 sentences, 230,400 characters) with
# scripted votes, on one core; ms is the median of 5 runs, rule_ms the same with the rule-based
# vote source. Then each whole meeting of the summary tests' table with the rule-based votes, one
# line per meeting (its time and what its summary keeps); meeting_us is the slowest meeting's
# median of 21 runs. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench summary}
cmake --build "$build" -j4 --target summary_bench >/dev/null
exec taskset -c 0 "$build/bench/summary_bench"
