#!/usr/bin/env bash
# The program as built from source (no speech model) on a stock desktop: openbox with Debian's
# configuration, whose own Alt+Space (its window menu) keeps Corvane's default shortcut from it.
# With the onboarding done, a setting switched in Settings with the pointer is saved while the
# shortcut stays taken; then the keyboard focus goes from the hub to another program and back 50
# times, and the program's threads, mappings and address space stay where they were, and its main
# loop answers as quickly after each focus as between them. Screenshots in SHOTS_DIR.
# Run inside tests/support/desktop_session.sh.
# Usage: stock_desktop.sh CORVANE SCREEN_TEXT SCREEN_SHOT FOCUS_CYCLE SHOTS_DIR
set -euo pipefail
program=$1 screen_text=$2 screen_shot=$3 focus_cycle=$4 shots=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"
. "$here/../support/desktop_shell.sh"

work=$(mktemp -d)
mkdir -p "$shots"
rm -f "$shots"/*.png
corvane_pid="" other_pid=""
cleanup() {
  for pid in $corvane_pid $other_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $corvane_pid $other_pid; do wait "$pid" 2>/dev/null || true; done
  stop_desktop_shell
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  "$screen_shot" "$shots/failure.png" || true
  echo "--- Corvane's output:"
  cat "$work/corvane.log" 2>/dev/null || true
  exit 1
}
shot() { "$screen_shot" "$shots/$1.png" || fail "no screenshot $1"; }

export DESKTOP_SHELL_LOG="$work/desktop.log"
start_window_manager || fail "no window manager"
unset NO_AT_BRIDGE

data="$XDG_DATA_HOME/sh.zarqo.velloth"
db="$data/zarqo-velloth.sqlite3"
running_and() { alive "$corvane_pid" || fail "Corvane ended"; "$@"; }
start_corvane() {
  "$program" >> "$work/corvane.log" 2>&1 &
  corvane_pid=$!
}
# The onboarding is another test's: a first start makes the database, and the progress is stored
# as the onboarding's last step stores it.
start_corvane
hub=""
find_hub() { hub=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n 1); [ -n "$hub" ]; }
wait_for 120 "the first start's hub window" running_and find_hub || fail "no hub window"
[ -s "$db" ] || fail "the first start made no database"
kill -TERM "$corvane_pid"
wait "$corvane_pid" || fail "the first start did not end cleanly on SIGTERM"
corvane_pid=""
sqlite3 "$db" "insert into settings (key, json_value, updated_at_utc) values ('onboarding_progress',
  '{\"schema_version\":2,\"current_step\":\"complete\",\"completed\":true}', '2026-08-08T03:00:00Z')
  on conflict (key) do update set json_value = excluded.json_value"
start_corvane

shows() { "$screen_text" "$corvane_pid" "$1"; }
show_when() {
  wait_for "${2:-60}" "the page to show \"$1\"" running_and shows "$1" || fail "the page never showed \"$1\""
}
click_in() { "$screen_text" --click "$corvane_pid" "$1" > /dev/null 2> "$work/click.err"; }
click() {
  wait_for 60 "\"$1\" to be on the screen for a click" running_and click_in "$1" ||
    fail "could not click \"$1\": $(cat "$work/click.err")"
}
wait_for 120 "the hub window" running_and find_hub || fail "no hub window"
show_when "Your first dictation will appear here"
grep -q "the shortcut Alt+Space is already taken by another application" "$work/corvane.log" ||
  fail "the window manager did not hold Alt+Space"

# 1. A setting switched in Settings is saved, though the stored shortcut is taken.
stored() {
  sqlite3 "file:$db?mode=ro" "select json_value from settings where key = 'app_settings'" 2>/dev/null
}
learning_off() { stored | grep -Eq '"automatically_learn_dictionary": ?false'; }
learning_off && fail "learning is off before the switch"
click "Settings"
show_when "Corvane Settings"
click "Learn from your corrections"
wait_for 30 "the switched setting to be stored" running_and learning_off ||
  fail "the setting was not saved: $(stored)"
shows "Could not save that setting." && fail "the page says the setting was not saved"
stored | grep -Eq '"shortcut": ?"Option\+Space"' || fail "the stored shortcut changed: $(stored)"
shot 01-setting-saved
click "Close Settings"
settings_gone() { ! shows "Corvane Settings"; }
wait_for 30 "the settings to close" running_and settings_gone || fail "the settings stayed open"
echo "PASS: a setting was saved while the window manager holds Alt+Space"

# 2. The focus between the hub and another program, 50 times.
xmessage -name focus-other "Another program" > /dev/null 2>&1 &
other_pid=$!
other=""
find_other() { other=$(xdotool search --onlyvisible --classname '^focus-other$' 2>/dev/null | head -n 1); [ -n "$other" ]; }
wait_for 60 "the other program's window" find_other || fail "no other window"
vm_kb() { awk '/^VmSize:/ { print $2 }' "/proc/$corvane_pid/status"; }
mappings() { wc -l < "/proc/$corvane_pid/maps"; }
threads() { ls "/proc/$corvane_pid/task" | wc -l; }
# A few cycles first, so that what the first focus of a window sets up once is in place.
"$focus_cycle" "$hub" "$other" 5 > /dev/null || fail "the first focus cycles did not finish"
vm_before=$(vm_kb) maps_before=$(mappings) threads_before=$(threads)
timing=$("$focus_cycle" "$hub" "$other" 50) || fail "the focus cycles did not finish"
running_and true
vm_after=$(vm_kb) maps_after=$(mappings) threads_after=$(threads)
shot 02-after-focus-cycles
echo "focus cycles: $timing; address space ${vm_before} -> ${vm_after} kB," \
  "mappings ${maps_before} -> ${maps_after}, threads ${threads_before} -> ${threads_after}"
# An unjoined thread keeps its 8 MiB stack and two mappings: fifty would be 400 MiB and 100.
[ $((vm_after - vm_before)) -lt 65536 ] || fail "the address space grew by $((vm_after - vm_before)) kB"
[ $((maps_after - maps_before)) -lt 25 ] || fail "the mappings grew by $((maps_after - maps_before))"
[ $((threads_after - threads_before)) -le 2 ] || fail "the threads grew by $((threads_after - threads_before))"
# The main loop answers as quickly just after a focus as between focus changes (a focus that
# waited on the main thread for a start-up of a hundred milliseconds shows in every cycle).
focused=$(sed -n 's/.*focused_ms=\([0-9.]*\).*/\1/p' <<< "$timing")
baseline=$(sed -n 's/.*baseline_ms=\([0-9.]*\).*/\1/p' <<< "$timing")
awk -v f="$focused" -v b="$baseline" 'BEGIN { exit !(f < 2 * b + 50) }' ||
  fail "the main loop answered in $focused ms after a focus, $baseline ms between them"
echo "PASS: 50 focus cycles left the threads, mappings, address space and main loop as they were"

kill -TERM "$corvane_pid"
status=0
wait "$corvane_pid" || status=$?
corvane_pid=""
[ "$status" -eq 0 ] || fail "Corvane ended with status $status on SIGTERM"
