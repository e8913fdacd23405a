#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Dictation into every kind of program a user types into, with the whole application running and
# the shortcut held as the user holds it: the GTK entry of the other stages, xterm and a VTE
# terminal (xfce4-terminal), each running `cat` into a file so that the file holds exactly what
# reached the terminal, Chromium's textarea in a local page, mousepad (GTK's text view),
# featherpad (Qt), a GTK entry after 20,000 labels (a long page's accessibility tree, found without
# a walk of the whole tree) and Corvane's own scratchpad. In each the user types two words and dictates
# twice: the text there must be exactly the words and both dictations, each one space apart from
# what precedes it wherever the text before the caret can be read (everywhere but xterm; there the
# first dictation follows the typed words unknown, and the second is spaced by what the first
# left, since the user typed and clicked nothing in between: the shortcut is no typing); the
# history records each dictation as inserted; and the user's clipboard, which xclip owns before
# each program, is back after each dictation (the scratchpad's text never goes through it).
# Then the two ways a dictation can miss its target: an xterm whose paste key only rings the bell
# takes nothing, so the text stays on the clipboard for the user to paste; and a dictation while
# the user has clicked beside the scratchpad's note finds no place for the text. Both end in the
# recovery card, which must come to the front, where the user's click reaches it, also over the
# scratchpad. A screenshot of each program's final state is saved.
# The user's primary selection (what they last selected, owned by xclip like the clipboard) is
# theirs again after each dictation too. With --clipboard-manager a clipboard manager from Debian
# (parcellite, keeping the primary selection as well) runs through the whole stage, reading every
# new selection: no read of its may stand for the target's paste.
# A program is one more case of the table below: one run_case line.
# Run inside tests/support/desktop_session.sh, once the onboarding has been passed with Alt+Space
# free.
# Usage: applications.sh [--clipboard-manager] CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT
#   SHOTS_DIR SCREEN_TEXT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/whole_app.sh"
. "$here/lib/own_windows.sh"
clipboard_manager=""
if [ "${1:-}" = --clipboard-manager ]; then
  clipboard_manager=1
  shift
fi
whole_app_init "$@"
start_onboarded

typed="Then ask"
earlier="earlier clipboard"
selected="user selection"

if [ -n "$clipboard_manager" ]; then
  mkdir -p "$HOME/.config/parcellite"
  printf '[rc]\nuse_copy=true\nuse_primary=true\n' > "$HOME/.config/parcellite/parcelliterc"
  parcellite -n > "$work/parcellite.log" 2>&1 &
  manager_pid=$!
  other_pids="$other_pids $manager_pid"
  manager_up() { alive "$manager_pid" && [ -p "$HOME/.local/share/parcellite/fifo_cmd" ]; }
  wait_for 30 "the clipboard manager to run" manager_up || fail "parcellite did not start"
fi
# The manager still runs: a problem of each dictation otherwise.
manager_runs() { [ -z "$clipboard_manager" ] || alive "$manager_pid"; }

clipboard_text() { xclip -selection clipboard -o 2>/dev/null; }
clipboard_is() { [ "$(clipboard_text)" = "$1" ]; }
primary_text() { xclip -selection primary -o 2>/dev/null; }
primary_is() { [ "$(primary_text)" = "$1" ]; }
# xclip owns the clipboard with the user's earlier text, and another xclip the primary selection
# with the user's selection; each ends once another owner takes its selection.
own_clipboard() {
  printf '%s' "$earlier" | xclip -quiet -selection clipboard -i 2>/dev/null &
  other_pids="$other_pids $!"
  wait_for 30 "xclip to own the clipboard" clipboard_is "$earlier" || fail "xclip never took the clipboard"
  printf '%s' "$selected" | xclip -quiet -selection primary -i 2>/dev/null &
  other_pids="$other_pids $!"
  wait_for 30 "xclip to own the primary selection" primary_is "$selected" ||
    fail "xclip never took the primary selection"
}
latest_transcript() {
  sqlite3 "file:$db?mode=ro" "select transcript from dictations order by created_at_utc desc, rowid desc limit 1"
}
latest_status() {
  sqlite3 "file:$db?mode=ro" \
    "select insertion_status || '|' || coalesce(source_app_name, '') from dictations order by created_at_utc desc, rowid desc limit 1"
}

# The program of the case, started with its command line; its window is found by its WM_CLASS
# instance and given the keyboard as the window manager gives it (xdotool's wait for that is
# bounded: it would wait for ever for a window that never becomes active).
program_pid="" program_wid=""
start_program() {
  "$@" > "$work/program.log" 2>&1 &
  program_pid=$!
  other_pids="$other_pids $program_pid"
}
find_program_window() {
  program_wid=$(xdotool search --onlyvisible --classname "$1" 2>/dev/null | tail -n 1)
  [ -n "$program_wid" ]
}
program_in_front() {
  timeout 10 xdotool windowactivate --sync "$program_wid" >/dev/null 2>&1 &&
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$(printf '%d' "$program_wid")" ]
}
front_program() {
  wait_for 60 "a window of $1" find_program_window "$1" || { problem "$1 showed no window"; return 1; }
  wait_for 30 "$1 to be the active window" program_in_front || { problem "$1 did not come to the front"; return 1; }
}
# Asked to end, as its user closes it, and killed when it does not.
end_program() {
  kill -TERM "$program_pid" 2>/dev/null || true
  program_ended() { ! alive "$program_pid"; }
  wait_for 30 "the program to end" program_ended || kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid="" program_wid=""
}

# How each program's text is read: what `cat` wrote, the focused field as a screen reader reads
# it, the entry's own answer, and the scratchpad's note as it was saved.
read_file() { cat "$work/received" 2>/dev/null; }
read_field() { "$screen_text" --focused "$program_pid"; }
read_entry() { local line && line=$(entry get text) && echo "${line#text=}"; }
read_note() {
  sqlite3 "file:$db?mode=ro" "select body from scratchpad_notes order by updated_at desc limit 1" 2>/dev/null
}
reader=""
text_is() { local text && text=$("$reader") && [ "$text" = "$1" ]; }

# The user types the words, then dictates twice; NAME names the screenshots and the problems,
# EXPECTED is the text the program must then hold, with each "hello world" standing for what the
# dictation in its place was saved as: the program must hold exactly what was transcribed, and a
# tiny model that mishears audio starved by a loaded machine is not an insertion's fault.
type_and_dictate_twice() {
  local name=$1 expected=$2 before count run heard
  xdotool type --delay 30 "$typed" || fail "typing into $name failed"
  wait_for 30 "\"$typed\" in $name" text_is "$typed" ||
    { problem "$name: the typed words did not arrive (it holds \"$("$reader")\")"; return; }
  for run in 1 2; do
    before=$("$reader") count=$(inserted_count)
    hold_and_speak "$name-$run"
    grown() { [ "$(inserted_count)" -gt "$count" ]; }
    wait_for 120 "dictation $run to be saved as inserted into $name" running_and grown ||
      { problem "$name: dictation $run was not inserted (history: $(latest_status))"; shot "$name-$run-failed"; return; }
    heard=$(latest_transcript)
    [ "$heard" = "hello world" ] || echo "note: $name: dictation $run was heard as \"$heard\""
    # Quoted, the replacement is taken as it stands (an & in it is no reference to the match).
    expected=${expected/hello world/"$heard"}
    changed() { [ "$("$reader")" != "$before" ]; }
    wait_for 30 "dictation $run to show in $name" changed ||
      problem "$name: dictation $run was saved as inserted, but $name still holds \"$before\""
    wait_for 30 "the user's clipboard back after dictation $run into $name" clipboard_is "$earlier" ||
      problem "$name: after dictation $run the clipboard holds \"$(clipboard_text)\", not \"$earlier\""
    wait_for 30 "the user's selection back after dictation $run into $name" primary_is "$selected" ||
      problem "$name: after dictation $run the primary selection holds \"$(primary_text)\", not \"$selected\""
    manager_runs || problem "$name: the clipboard manager ended during dictation $run"
    wait_for 30 "the microphone to close" running_and not_recording || fail "the microphone stayed open"
  done
  wait_for 30 "\"$expected\" in $name" text_is "$expected" ||
    problem "$name holds \"$("$reader")\", not \"$expected\""
  shot "$name"
}

# The case table: name, WM_CLASS instance (a pattern), reader, the exact text after the typed
# words and two dictations, and the command line.
page="$work/page.html"
printf '%s' '<!doctype html><title>Corvane page</title><textarea aria-label="Notes" autofocus rows=8 cols=60></textarea>' > "$page"
: > "$work/notes.txt"
cat_into_file="stty -icanon; exec cat > $work/received"
separated="$typed hello world hello world"
run_case() {
  local name=$1 instance=$2 read=$3 expected=$4
  shift 4
  if ! command -v "$1" > /dev/null; then
    problem "$1 is not installed (scripts/setup installs it)"
    return
  fi
  own_clipboard
  rm -f "$work/received"
  reader=$read
  start_program "$@"
  if front_program "$instance"; then
    # The terminals' `cat` writes nothing until it has been given something.
    [ "$read" != read_file ] || wait_for 60 "$name to run its command" test -e "$work/received" ||
      problem "$name never ran its command"
    # A page's or an editor's field has the focus once it can be read, empty.
    [ "$read" != read_field ] || wait_for 60 "an empty field in front in $name" text_is "" ||
      problem "$name: no empty field took the focus"
    type_and_dictate_twice "$name" "$expected"
  fi
  end_program
}

# 1. Other people's programs.
focus_entry
[ "$(entry clear)" = cleared ] || fail "the entry did not clear"
own_clipboard
reader=read_entry
type_and_dictate_twice 10-gtk-entry "$separated"
run_case 11-xterm '^xterm$' read_file "${typed}hello world hello world" xterm -e sh -c "$cat_into_file"
run_case 12-xfce4-terminal '^xfce4-terminal$' read_file "$separated" \
  xfce4-terminal --disable-server -x sh -c "$cat_into_file"
run_case 13-chromium '^chromium ' read_field "$separated" \
  chromium --no-sandbox --no-first-run --no-default-browser-check \
  --user-data-dir="$work/chromium" "file://$page"
run_case 14-mousepad '^mousepad$' read_field "$separated" mousepad "$work/notes.txt"
run_case 15-featherpad '^featherpad$' read_field "$separated" featherpad "$work/notes.txt"
# A screen reader's search would not find its entry soon enough: it writes its text to the file.
run_case 15b-large-tree '^large_tree_window$' read_file "$separated" \
  "$(dirname "$entry_program")/large_tree_window" labels 20000 "$work/received"

# 2. Corvane's own scratchpad, below the hub: its page inserts the text itself.
open_scratchpad 16-bar-expanded
arrange_own_windows
own_clipboard
focus_scratchpad
reader=read_note
type_and_dictate_twice 17-scratchpad "$separated"
[ "$(latest_status)" = "inserted|Corvane" ] ||
  problem "the scratchpad's dictation was saved as \"$(latest_status)\", not inserted into Corvane"

# Every dictation above went in by the paste: the direct accessibility write is only for a
# clipboard that cannot be written (the engine's step lines are in the program's output).
! grep -q "stage=direct-write" "$work/corvane.log" ||
  problem "a dictation went in by the direct accessibility write, not by the paste"

# 3. Where the text cannot land, the recovery card says so in front of every window, and a click
# of the user's reaches it.
card_in_front() {
  local at
  at=$("$screen_text" --where "$corvane_pid" "$1") || return 1
  # shellcheck disable=SC2086 # "X Y"
  [ "$(window_on_top_at $at)" = Corvane ]
}
card_gone() { ! shows "Text ready to paste"; }
# NAME: the screenshot; BUTTON: the card's button that the user clicks to go on.
recovery_card_in_front() {
  local name=$1 button=$2
  show_when "Text ready to paste"
  wait_for 30 "the recovery card in front of every window" running_and card_in_front "$button" ||
    problem "$name: the recovery card is not in front (on top at its \"$button\": \"$(
      # shellcheck disable=SC2046 # "X Y"
      window_on_top_at $("$screen_text" --where "$corvane_pid" "$button"))\")"
  shot "$name"
  click "$button"
  wait_for 30 "the recovery card to go" running_and card_gone || problem "$name: the card stayed after \"$button\""
}

# The scratchpad moved over the place of the hub's card, where a note panel could hide it.
xdotool windowmove "$(window_id Scratchpad)" 600 300 >/dev/null || fail "the scratchpad did not move"

# An xterm whose paste key only rings the bell: nothing reads the paste, so nothing confirms it.
own_clipboard
rm -f "$work/received"
start_program xterm -name corvane-no-paste -xrm \
  'corvane-no-paste.vt100.translations: #override Shift<Key>Insert: bell()' -e sh -c "$cat_into_file"
if front_program '^corvane-no-paste$'; then
  hold_and_speak 18-deaf-xterm
  show_when "Text ready to paste"
  transcript=$(latest_transcript)
  [ "$(latest_status | cut -d'|' -f1)" = copied ] ||
    problem "the unconfirmed paste was saved as \"$(latest_status)\", not copied"
  clipboard_is "$transcript" ||
    problem "after the unconfirmed paste the clipboard holds \"$(clipboard_text)\", not the text \"$transcript\""
  [ -z "$(read_file)" ] || problem "the deaf xterm received \"$(read_file)\""
  wait_for 30 "the user's selection back after the unconfirmed paste" primary_is "$selected" ||
    problem "after the unconfirmed paste the primary selection holds \"$(primary_text)\", not \"$selected\""
  # The user goes back to the xterm and dictates again while the card stands: the press records
  # nothing (the microphone stays closed and no row is added), and the hub's card comes to the
  # front with the bar open on its "Review dictation error", so that nothing is lost unseen.
  rows_before=$(sqlite3 "file:$db?mode=ro" "select count(*) from dictations")
  wait_for 30 "the deaf xterm in front again" program_in_front || problem "the deaf xterm did not come back to the front"
  xdotool keydown "$shortcut"
  wait_for 30 "the refused press to bring the card to the front" running_and card_in_front "Dismiss" ||
    problem "a press while the card stands did not bring the card to the front"
  ! recording || problem "a press while the card stands opened the microphone"
  shot 19-deaf-xterm-refused-press
  xdotool keyup "$shortcut"
  wait_for 30 "the microphone to stay closed" running_and not_recording || problem "the refused press left the microphone open"
  [ "$(sqlite3 "file:$db?mode=ro" "select count(*) from dictations")" = "$rows_before" ] ||
    problem "the refused press saved a dictation"
  recovery_card_in_front 19-deaf-xterm-card "Dismiss"
  clipboard_is "$transcript" || problem "dismissing the card took the text off the clipboard"
fi
end_program

# A click beside the scratchpad's note, in its footer, leaves no field with the focus there: the
# page finds no place for the text when the recording stops.
focus_scratchpad
read -r x y w h <<< "$(window_geometry Scratchpad)"
xdotool mousemove --sync $((x + w / 2)) $((y + h - 22)) click 1 ||
  fail "the pointer did not click the scratchpad's footer"
wait_for 30 "the scratchpad to stay the active window" running_and active_is Scratchpad ||
  fail "a click in the scratchpad's footer made another window active"
note_before=$(read_note)
hold_and_speak 20-scratchpad-no-field
recovery_card_in_front 21-scratchpad-no-field-card "Discard recording"
[ "$(read_note)" = "$note_before" ] || problem "the note changed to \"$(read_note)\" though no field had the focus"

quit_from_tray "the dictation into every kind of program" 22-tray-menu
fail_on_problems
echo "PASS: dictations landed exactly in the GTK entry, xterm, xfce4-terminal, chromium, mousepad, featherpad, the large tree and the scratchpad, the clipboard came back after each, and a text that could not land left the recovery card in front"
