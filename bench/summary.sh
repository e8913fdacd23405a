#!/usr/bin/env bash
# summary: one meeting summary at the engine's limits (4096 sentences, 230,400 characters) with
# scripted votes, on one core; ms is the median of 5 runs, rule_ms the same with the rule-based
# vote source. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench summary}
cmake --build "$build" -j4 --target summary_bench >/dev/null
exec taskset -c 0 "$build/bench/summary_bench"
