#!/usr/bin/env bash
# Measures: the note list's re-read on every change with 200 two-hour notes.
# The notetaker store's re-read of the note list on every change, with 200 notes of two hours
# each, in Node with the front end's own modules. Run through scripts/bench notetaker-list; the
# last line carries the figures (milliseconds, medians).
set -euo pipefail
cd "$(dirname "$0")/../frontend"
out=$(npx vitest run --config bench/vitest.config.ts bench/notetakerList.bench.ts 2>&1) || {
  echo "$out" >&2
  exit 1
}
echo "$out" | grep -o "notetaker-list: .*" | tail -1
