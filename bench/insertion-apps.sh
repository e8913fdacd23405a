#!/usr/bin/env bash
# Measures: capture to the text in each of seven applications (terminals, Chromium, editors).
# insertion-apps: per application (xterm, a VTE terminal, Chromium's textarea, mousepad, featherpad,
# a GTK entry and one after 50,000 labels), the median time from a dictation's capture to its text
# appearing there, over five dictations after the text already in the field, under openbox with
# the session's accessibility bus and a clipboard manager running: one line per application, then
# the figures. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench insertion-apps}
cmake --build "$build" -j3 --target insertion_apps_bench entry_window large_tree_window >/dev/null
# The programs' own chatter is left out; the benchmark's word on an application without a figure
# is shown.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
tests/support/desktop_session.sh tests/support/with_openbox.sh \
  "$build/bench/insertion_apps_bench" "$build/tests/entry_window" "$build/tests/large_tree_window" \
  2>"$log" | tail -8 || status=$?
grep "^insertion-apps: [a-z_]*[: ]" "$log" | grep -v " run=" >&2 || true
exit "$status"
