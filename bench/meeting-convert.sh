#!/usr/bin/env bash
# Measures: the meeting converter's throughput, 48 kHz stereo to 16 kHz mono chunks.
# meeting-convert: the meeting converter's throughput, one minute of 48 kHz stereo in 1,024-frame
# buffers to 16 kHz mono chunks on one core; figure: x_realtime, audio seconds per second of
# conversion (median of 5). Run it with scripts/bench.
set -euo pipefail
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench meeting-convert}
cmake --build "$build" -j4 --target meeting_convert_bench >/dev/null
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
out=$("${pin[@]}" "$build/bench/meeting_convert_bench" --benchmark_format=json)
x=$(python3 -c 'import json,sys; d=json.load(sys.stdin); ms=next(b["real_time"] for b in d["benchmarks"] if b.get("aggregate_name")=="median"); print(round(60000.0/ms))' <<<"$out")
echo "meeting-convert: x_realtime=$x"
