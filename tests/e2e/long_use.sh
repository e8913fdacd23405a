#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# A longer stretch of use, once the onboarding has been passed with Alt+Space free: the program is
# quit, the window manager starts again with its stock binding, which holds Alt+Space under openbox
# (icewm's leaves it to the program; CORVANE_WINDOW_MANAGER=icewm chooses it), and the program
# starts again with that shortcut stored.
# Settings are toggled in Settings before and after another shortcut is chosen there; focus goes
# round the hub, the scratchpad and another program's window 50 times; ten dictations land after a
# word before the caret, each sentence ended with a typed "." but one, whose last word is fixed by
# hand. At the end every setting reads back from the database as chosen, the dictionary holds
# exactly the fixed word, and the program's threads, mappings and address space are where they
# were before the focus round. A check that does not hold is noted and the stretch goes on, so
# that one run names every fault it meets; the run fails at its end.
# Run inside tests/support/desktop_session.sh.
# Usage: long_use.sh CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT SHOTS_DIR SCREEN_TEXT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/whole_app.sh"
. "$here/lib/own_windows.sh"
whole_app_init "$@"
start_onboarded

quit_from_tray "Corvane" 01-long-use-onboarded
restart_window_manager || fail "the window manager did not start again with its stock binding"
relaunch
taken="\[shortcut\] the shortcut Alt+Space is already taken by another application"
if ((window_manager_takes_alt_space)); then
  show_when "Another application already uses Alt+Space"
  grep -q "$taken" "$work/corvane.log" || fail "the relaunch did not say that Alt+Space is taken"
  shot 02-long-use-shortcut-taken
else
  show_when "Your first dictation will appear here"
  ! grep -q "$taken" "$work/corvane.log" ||
    fail "the relaunch said that Alt+Space is taken, which this window manager leaves free"
  shot 02-long-use-shortcut-free
fi

# A setting as the database holds it ("1"/"0" for a switch).
stored_setting() {
  sqlite3 "file:$db?mode=ro" \
    "select json_extract(json_value, '\$.$1') from settings where key = 'app_settings'" 2>/dev/null
}
setting_is() { [ "$(stored_setting "$1")" = "$2" ]; }
# A control of the settings pane, which scrolls: the wheel (BUTTON 5 down, 4 up) is turned over the
# pane (right of and below its General tab) to the pane's end, then the control is clicked. A
# control the pane has scrolled part way out of sight can still be on the screen, under the
# backdrop, where a click would close the dialog.
wheel_to_and_click() {
  local name=$1 button=$2 x y
  read -r x y <<< "$("$screen_text" --where "$corvane_pid" General)"
  [ -n "$y" ] || return 1
  xdotool mousemove --sync $((x + 400)) $((y + 250)) click --repeat 12 --delay 30 "$button" || return 1
  click_in "$corvane_pid" "$name"
}
# The switch NAME (on the pane whose tab is PANE) clicked, and the setting KEY saved as VALUE.
declare -A chosen
toggle() {
  local name=$1 key=$2 value=$3
  wait_for 60 "\"$name\" to be on the screen for a click" running_and wheel_to_and_click "$name" 5 ||
    fail "could not click \"$name\""
  chosen[$key]=$value
  wait_for 30 "\"$name\" to save $key=$value" running_and setting_is "$key" "$value" ||
    problem "clicking \"$name\" did not save $key=$value (stored: \"$(stored_setting "$key")\"$(
      shows "Could not save that setting." && echo ', the page says "Could not save that setting."'))"
}

# 1. Settings toggled while the stored shortcut is the taken one, then another shortcut chosen,
# then more settings.
click "Settings"
show_when "Corvane Settings"
toggle "App sounds" interaction_sounds 0
# The shortcut's behaviour, chosen from its list while the window manager holds the stored
# Alt+Space: the mode alone grabs no key, so it saves; then back to holding, which the
# dictations below use.
choose_mode() {
  local option=$1 mode=$2
  wait_for 60 "\"Shortcut behavior\" to be on the screen for a click" running_and \
    wheel_to_and_click "Shortcut behavior" 4 || fail "could not click \"Shortcut behavior\""
  click "$option"
  wait_for 30 "\"$option\" to save shortcut_mode=$mode" running_and setting_is shortcut_mode "$mode" ||
    problem "choosing \"$option\" did not save shortcut_mode=$mode (stored: \"$(stored_setting shortcut_mode)\"$(
      shows "Could not save that setting." && echo ', the page says "Could not save that setting."'))"
}
choose_mode "Press once to start and stop" toggle
shot 03-long-use-shortcut-mode-toggle
choose_mode "Hold to dictate" hold
chosen[shortcut_mode]=hold
click Privacy
toggle "Save audio recordings" retain_audio 1
shot 03-long-use-settings-before-shortcut
click General
wait_for 60 "\"Change shortcut\" to be on the screen for a click" running_and wheel_to_and_click "Change shortcut" 4 ||
  fail "could not click \"Change shortcut\""
capture_shortcut ctrl+shift+d "Ctrl+Shift+D" 60 || fail "the settings did not take the new shortcut"
chosen[shortcut]=Control+Shift+D
wait_for 30 "the new shortcut to be saved" running_and setting_is shortcut Control+Shift+D ||
  fail "the new shortcut was not saved"
shortcut=ctrl+shift+d
toggle "Learn from your corrections" automatically_learn_dictionary 0
toggle "Learn from your corrections" automatically_learn_dictionary 1
toggle "Open at login" launch_at_login 1
shot 04-long-use-settings-after-shortcut
click "Close Settings"
settings_gone() { ! shows "Corvane Settings"; }
wait_for 30 "the settings to close" running_and settings_gone || fail "the settings stayed open"

# 2. The scratchpad, opened from the bar, below the hub.
open_scratchpad 05-long-use-bar-expanded
# The entry the lower right, where neither of Corvane's windows covers it.
xdotool windowmove "$entry_wid" 800 840 >/dev/null || fail "the entry window did not move"
arrange_own_windows
shot 06-long-use-windows

# One dictation into the scratchpad's note after BEFORE, typed there; sets `dictated` to what the
# note shows after BEFORE.
scratchpad_dictate() {
  local name=$1 before=$2
  focus_scratchpad
  xdotool key --delay 0 ctrl+a Delete || fail "the scratchpad's note was not emptied"
  xdotool type --delay 20 "$before" || fail "typing into the scratchpad failed"
  show_when "$before"
  no_dictation_yet() { ! shows "$before hello"; }
  wait_for 30 "the note to hold only \"$before\"" running_and no_dictation_yet ||
    fail "the scratchpad still shows an earlier dictation after \"$before\""
  hold_and_speak "$name"
  wait_for 120 "the dictation to land in the scratchpad after \"$before\"" running_and shows "$before hello" ||
    { shot "$name-refused"; problem "$name: no dictation landed in the scratchpad after \"$before\""; }
  wait_for 30 "the microphone to close" running_and not_recording || fail "the microphone stayed open"
}
# A sentence ended as a user ends it, with a typed ".", which teaches nothing: the dictation still
# stands as it was inserted.
end_sentence() {
  xdotool type --delay 20 "." || fail "typing the full stop failed"
}
entry_ends_with() { [[ "$(entry_text)" == *"$1" ]]; }
before="Please call"

# The first two dictations, one into each, settle the program's caches and pools before the
# figures are read.
dictate 07-long-use-entry-1 shortcut "$before"
case "$dictated" in "$before "[Hh]ello*world*) ;; *) problem "dictation 1 left \"$dictated\" in the entry" ;; esac
end_sentence
wait_for 30 "the full stop in the entry" entry_ends_with "." || fail "the typed full stop did not reach the entry"
scratchpad_dictate 08-long-use-scratchpad-2 "Then ask"
end_sentence
shot 09-long-use-warmed-up

# Threads, mappings and address space before the focus round.
threads() { awk '/^Threads:/ { print $2 }' "/proc/$corvane_pid/status"; }
vm_kb() { awk '/^VmSize:/ { print $2 }' "/proc/$corvane_pid/status"; }
mappings() { wc -l < "/proc/$corvane_pid/maps"; }
start_threads=$(threads) start_mappings=$(mappings) start_vm=$(vm_kb)
echo "before the focus round: threads=$start_threads mappings=$start_mappings vm_kb=$start_vm"

# 3. Focus round the hub, the scratchpad and the entry, 50 times.
for ((round = 1; round <= 50; round++)); do
  focus_hub
  focus_scratchpad
  focus_entry
  [ "$round" -ne 25 ] || shot 10-long-use-focus-round
done
echo "after the focus round: threads=$(threads) mappings=$(mappings) vm_kb=$(vm_kb)"

# 4. Eight more dictations after the word before the caret, every third into the scratchpad; the
# last one's last word fixed by hand instead of a full stop: the right spelling typed over it, at
# the end of the field (the observer reports once the caret has stood still at the word's end for
# a while, as nothing follows it).
for ((run = 3; run <= 10; run++)); do
  if [ $((run % 3)) -eq 0 ]; then
    scratchpad_dictate "11-long-use-scratchpad-$run" "Remind"
    end_sentence
    continue
  fi
  dictate "12-long-use-entry-$run" shortcut "$before"
  case "$dictated" in "$before "[Hh]ello*world*) ;; *) problem "dictation $run left \"$dictated\" in the entry" ;; esac
  if [ "$run" -lt 10 ]; then
    end_sentence
    wait_for 30 "the full stop in the entry" entry_ends_with "." || fail "the typed full stop did not reach the entry"
    continue
  fi
  tail=${dictated##*world}
  erase=()
  for ((i = 0; i < ${#tail} + 5; i++)); do erase+=(BackSpace); done
  xdotool key --delay 0 "${erase[@]}" q u o r v a n e || fail "the fix was not typed"
  fixed="${dictated%world*}quorvane"
  wait_for 30 "the fix in the entry" entry_ends_with "$fixed" ||
    fail "the fix did not reach the entry: $(entry_text)"
  shot 13-long-use-fixed-by-hand
done

# 5. What was saved, and what the program holds now.
for key in "${!chosen[@]}"; do
  setting_is "$key" "${chosen[$key]}" ||
    problem "the setting $key reads \"$(stored_setting "$key")\" from the database, not \"${chosen[$key]}\""
done
learned() {
  sqlite3 "file:$db?mode=ro" \
    "select coalesce(group_concat(preferred_text, '|'), '') from dictionary_entries where kind = 'vocabulary'"
}
has_learned_fix() { [[ "|$(learned)|" == *"|quorvane|"* ]]; }
wait_for 30 "the dictionary to learn the fixed word" running_and has_learned_fix ||
  problem "the dictionary did not learn the fixed word: it holds \"$(learned)\""
[ "$(learned)" = quorvane ] || problem "the dictionary holds \"$(learned)\", not exactly the fixed word \"quorvane\""
click "Dictionary"
show_when "quorvane" 30
shot 14-long-use-dictionary

# The slack covers what comes and goes in a program that is working as it should: GLib's and
# WebKit's worker pools start and end a few threads on demand, and the heap (the sanitizer's
# allocator in this build) maps new regions as eight dictations pass through it. A focus that
# leaks costs a thread or its stack (8 MiB and 2 mappings) each time: the round focuses Corvane's
# windows 100 times, far past the slack.
end_threads=$(threads) end_mappings=$(mappings) end_vm=$(vm_kb)
echo "at the end: threads=$end_threads mappings=$end_mappings vm_kb=$end_vm"
[ "$end_threads" -le $((start_threads + 4)) ] ||
  problem "threads grew from $start_threads to $end_threads (slack 4)"
[ "$end_mappings" -le $((start_mappings + 60)) ] ||
  problem "mappings grew from $start_mappings to $end_mappings (slack 60)"
[ "$end_vm" -le $((start_vm + 256 * 1024)) ] ||
  problem "the address space grew from $start_vm kB to $end_vm kB (slack 256 MiB)"

quit_from_tray "the long use" 15-long-use-tray-menu
fail_on_problems
echo "PASS: a longer stretch of use saved every setting, learned only the fixed word and held no more threads, mappings or address space"
