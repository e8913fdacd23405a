#!/usr/bin/env bash
# Measures: what one maximum-size request costs the worker (time, peak memory).
# worker-request: what one maximum-size request (14,400,000 samples, a 76.8 MB line) costs the
# worker. peak_rss_bytes is the worker's own peak resident set size after answering it (from its
# reply), ready_rss_bytes the same after start-up; their difference is bounded by the line
# reader's limit plus one read block (76,869,632 bytes). decode_ms is the median time of decoding
# the line in place; line_bytes its length without the line feed. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench worker-request}
cmake --build "$build" -j4 --target worker-request-bench zarqo-ultra-worker-scripted >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/model"
echo '{"quantization":{"bits":8,"group_size":64,"mode":"affine"}}' >"$tmp/model/config.json"

"$build/bench/worker-request-bench" line "$tmp/request.jsonl"
line_bytes=$(($(stat -c %s "$tmp/request.jsonl") - 1))
decode_ms=$("$build/bench/worker-request-bench" decode "$tmp/request.jsonl")

env -u CORVANE_SCRIPTED_LOAD -u CORVANE_SCRIPTED_STEPS_FILE CORVANE_SCRIPTED_STEPS='text {count}' \
  "$build/tests/zarqo-ultra-worker-scripted" --model-dir "$tmp/model" \
  <"$tmp/request.jsonl" >"$tmp/replies.jsonl"

rss_of() { sed -n "$1p" "$tmp/replies.jsonl" | grep -o '"peakRssBytes":[0-9]*' | cut -d: -f2; }
if ! sed -n 2p "$tmp/replies.jsonl" | grep -q '"ok":true,"text":"14400000"'; then
  echo "the worker did not transcribe the request:" >&2
  cat "$tmp/replies.jsonl" >&2
  exit 1
fi
echo "worker-request: peak_rss_bytes=$(rss_of 2) line_bytes=$line_bytes decode_ms=$decode_ms ready_rss_bytes=$(rss_of 1)"
