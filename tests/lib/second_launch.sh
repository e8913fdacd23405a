#!/bin/sh
# The application program as a user starts it twice: the first launch runs (its tray up, its
# single-instance socket listening); the second tells the first and ends with status 0 at once,
# while the first keeps running. Run inside tests/support/desktop_session.sh. Usage:
# second_launch.sh PATH_TO_CORVANE
set -eu
program=$1
socket="$XDG_RUNTIME_DIR/sh.zarqo.velloth/instance"
"$program" > "$HOME/first.log" 2>&1 &
first=$!
trap 'kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true' EXIT
i=0
while [ ! -S "$socket" ]; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then echo "the first launch never listened"; cat "$HOME/first.log"; exit 1; fi
  if ! kill -0 "$first" 2>/dev/null; then echo "the first launch ended"; cat "$HOME/first.log"; exit 1; fi
  sleep 0.1
done
sleep 1
if ! timeout 20 "$program" --second; then echo "the second launch did not end cleanly"; exit 1; fi
if ! kill -0 "$first" 2>/dev/null; then echo "the first launch ended"; cat "$HOME/first.log"; exit 1; fi
cat "$HOME/first.log"
echo "second launch handed over to the running instance"
