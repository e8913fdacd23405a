#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR/..
# The dictation-soak benchmark inside its desktop session (bench/dictation-soak.sh), on the
# whole-application stages' library: RUNS dictations of the input of SECONDS into the entry, from
# the hub's history once the onboarding has been passed with Alt+Space free.
# Corvane's resident memory over the dictations, read after each one from the 20th on (the caches,
# the worker link's buffers and the page's first renders are in place by then). The growth per
# 100 dictations is the slope of the least-squares line through those readings: a recording's
# buffers come and go by some megabytes, so the difference of two single readings says more about
# where they fell than about what stays.
# Usage: dictation_soak_session.sh RUNS SECONDS CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SHOTS_DIR SCREEN_TEXT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/e2e/lib/whole_app.sh"
start_benchmark "$@"

warm=20
[ "$runs" -gt "$warm" ] || fail "the soak needs more than $warm dictations, not $runs"
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$corvane_pid/status"; }
readings=()
for ((run = 1; run <= runs; run++)); do
  dictate "soak-$run"
  dictated_hello "soak dictation $run"
  if [ "$run" -ge "$warm" ]; then readings+=("$run $(rss_kb)"); fi
done
printf '%s\n' "${readings[@]}" > "$work/rss.txt"
sed 's/^\([0-9]*\) \([0-9]*\)$/dictation \1: rss_kb=\2/' "$work/rss.txt"
awk -v runs="$runs" -v warm="$warm" '
  { n++; x += $1; y += $2; xx += $1 * $1; xy += $1 * $2; if (n == 1) first = $2; last = $2 }
  END {
    slope = (n * xy - x * y) / (n * xx - x * x)
    printf "dictation-soak: growth_mb_per_100=%.2f rss_mb_after_%d=%.1f rss_mb_end=%.1f runs=%d\n",
      slope / 1024 * 100, warm, first / 1024, last / 1024, runs
  }' "$work/rss.txt"
