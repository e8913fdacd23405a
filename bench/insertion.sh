#!/usr/bin/env bash
# Measures: the insertion call to the text visible in a GTK entry, 200 characters.
# insertion: from the insertion call to the text visible in the GTK entry window of the desktop
# tests, for a 200-character dictation in a private X server with its accessibility bus:
# paste_ms (the clipboard paste, backing up and restoring another program's clipboard) and
# direct_write_ms (the accessibility write, with the clipboard made unwritable), each the median
# of 20 runs after one warm-up; and the time to each way's answer, its confirmation included,
# into an entry already holding N = 100 and 5,000 characters (paste_answer_ms_field_N and
# direct_answer_ms_field_N). Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench insertion}
cmake --build "$build" -j3 --target insertion_bench entry_window >/dev/null
tests/support/desktop_session.sh "$build/bench/insertion_bench" "$build/tests/entry_window" 2>/dev/null | tail -1
