#!/usr/bin/env bash
# Measures: one frame of the recording bar: the model's update and the painting.
# One frame of the recording bar: the model's update for a level reading and the Cairo painting
# at scale factor 2; figure: frame_us (median of 5; the goal is at most 1000).
set -euo pipefail
cmake --build "$CORVANE_RELEASE_DIR" -j 4 --target bench_bar >/dev/null
out=$("$CORVANE_RELEASE_DIR/bench/bench_bar" --benchmark_format=json)
us=$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(round(next(b["real_time"] for b in d["benchmarks"] if b.get("aggregate_name")=="median"),1))' <<<"$out")
echo "bar: frame_us=$us"
