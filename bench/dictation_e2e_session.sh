#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR/..
# The dictation-e2e benchmark inside its desktop session (bench/dictation-e2e.sh), on the
# whole-application stages' library: RUNS dictations of the input of SECONDS into the entry after
# one warm-up, from the hub's history once the onboarding has been passed with Alt+Space free.
# Key release to the text in the entry, and the stage split of the application's own timing lines
# for the same dictation; the median of the runs.
# Usage: dictation_e2e_session.sh RUNS SECONDS CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SHOTS_DIR SCREEN_TEXT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/e2e/lib/whole_app.sh"
start_benchmark "$@"

dictate warm-up
declare -a totals capture transcription correction insertion persistence
for ((run = 0; run < runs; run++)); do
  from=$(wc -l < "$work/corvane.log")
  dictate "run-$run"
  wait_for 30 "the dictation's persistence" running_and \
    sh -c "tail -n +$((from + 1)) '$work/corvane.log' | grep -q 'stage=persistence event=end'" ||
    fail "no persistence timing line"
  lines=$(tail -n +$((from + 1)) "$work/corvane.log")
  stage_ms() {
    echo "$lines" | sed -n "s/.*stage=$1 event=end .*elapsed_us=\([0-9]*\).*/\1/p" |
      awk '{ s += $1 } END { printf "%.2f", s / 1000 }'
  }
  # As the entry saw them: the release reaches every client at once, and the text's arrival is
  # its own change. This shell's process starts (xdotool ending after the release, each poll
  # of the entry) would add tens of milliseconds to either end.
  times=$(entry times "${shortcut##*+}")
  [[ "$times" =~ ^released_us=([0-9]+)\ changed_us=([0-9]+)$ ]] || fail "the entry's times: \"$times\""
  released_us=${BASH_REMATCH[1]} changed_us=${BASH_REMATCH[2]}
  [ "$released_us" -gt 0 ] && [ "$changed_us" -gt "$released_us" ] ||
    fail "the entry saw the release at $released_us us and the text at $changed_us us"
  totals+=("$(awk -v a="$released_us" -v b="$changed_us" 'BEGIN { printf "%.2f", (b - a) / 1e3 }')")
  capture+=("$(stage_ms capture_stop)")
  transcription+=("$(stage_ms transcription)")
  correction+=("$(stage_ms correction)")
  insertion+=("$(stage_ms insertion)")
  persistence+=("$(stage_ms persistence)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "dictation-e2e: total_ms=$(median "${totals[@]}") capture_stop_ms=$(median "${capture[@]}")" \
  "transcription_ms=$(median "${transcription[@]}") correction_ms=$(median "${correction[@]}")" \
  "insertion_ms=$(median "${insertion[@]}") persistence_ms=$(median "${persistence[@]}")" \
  "runs=$runs text=\"$dictated\""
