#!/usr/bin/env bash
# Measures: the shortcut's key press to the capture started, X11 hot keys on Xvfb.
# shortcut: from a key press of the shortcut (XTest) to the recorder's capture started, in the
# whole core with the X11 hot keys on a private Xvfb, the tiny test model and the real worker:
# press_to_capture_ms is the median of 20 runs after one warm-up. Run it with scripts/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVANE_RELEASE_DIR:?run this through scripts/bench shortcut}
cmake --build "$build" -j4 --target shortcut_bench zarqo-ultra-worker >/dev/null
xvfb-run -a -s "-screen 0 1280x800x24 -r" dbus-run-session -- \
  "$build/bench/shortcut_bench" "$build/tests/packaged-model/files" "$build/bin/zarqo-ultra-worker"
