#!/usr/bin/env bash
# Measures: a 15-minute 48 kHz stereo recording reduced to 16 kHz mono.
# Reduction of a 15-minute 48 kHz stereo recording to 16 kHz mono; figure: ms (median of 5).
set -euo pipefail
cmake --build "$CORVANE_RELEASE_DIR" -j "$(nproc)" --target bench_audio_reduction >/dev/null
out=$("$CORVANE_RELEASE_DIR/bench/bench_audio_reduction" --benchmark_format=json)
ms=$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(round(next(b["real_time"] for b in d["benchmarks"] if b.get("aggregate_name")=="median"),1))' <<<"$out")
echo "audio-reduction: ms=$ms"
