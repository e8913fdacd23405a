#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The whole application as a user meets it, with every real component: the Corvane program (tray,
# hub and bar windows, the X11 hot key, insertion by paste), its speech worker on the tiny test
# model, a private PulseAudio daemon whose microphone plays the model's input, another
# application's text entry, and a desktop around them: a window manager (openbox, or icewm with
# CORVANE_WINDOW_MANAGER=icewm) and a tray host (trayer; icewm's own taskbar). Every click is the
# pointer's, at the place on the screen the accessibility tree gives for the control or, for the
# tray icon, the tray host's; a click on a control another window covers is refused, as the
# user's click would not reach it. A screenshot of the screen is saved at each state.
# The first start runs the onboarding under the window manager's stock configuration, whose own
# Alt+Space (its window menu) keeps Corvane's default shortcut from it: the shortcut step says so,
# another shortcut is recorded there and held, each of the three practice steps takes a real
# dictation with it and shows its text, and the first use is chosen.
# Another shortcut is chosen in Settings. Holding it in the entry records, its release
# transcribes, and the text lands in the entry; Escape pressed while it records cancels, and
# nothing lands. A microphone lost while recording ends in the
# "Dictation needs attention" dialog, which a press of the shortcut brings to the front and the
# mouse dismisses. The tray's toggle dictates the same way, and the tray's Quit ends the program
# with status 0 and leaves the database private at the current schema version.
# A relaunch, on the desktop without its tray host, opens the hub on the dictation history, which
# shows both dictations, with the tray's dictation items in its header-bar menu, and a second
# launch hands over to it and ends. A meeting recorded from the hub's Notetaker section records
# both sources, the remote side playing on an output other than the default, and is transcribed
# and summarised.
# Run inside tests/support/desktop_session.sh; the other stages are scripts of their own beside it
# (long_use.sh, applications.sh), on the same library (lib/whole_app.sh).
# Usage: dictation.sh CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT SHOTS_DIR SCREEN_TEXT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/whole_app.sh"
whole_app_init "$@"
start_desktop
start_sound_server
start_entry
first_start

# 1. The first start: the hub opens on the onboarding and the tray icon docks in the tray host.
show_when "Let Corvane hear you"
wait_for 60 "the tray icon in the tray host" running_and tray_docked || fail "no tray icon"
shot 01-first-start
# 2. The onboarding. The microphone check hears the voice before Continue leads on.
hear_voice
shot 02-onboarding-microphone
click "Continue"
# The window manager holds Alt+Space: the step says so and records another shortcut, whose keys
# are pressed until the capture has taken them.
show_when "Another application already uses Alt+Space"
shot 03-onboarding-shortcut-taken
grep -q "\[shortcut\] the shortcut Alt+Space is already taken by another application" "$work/corvane.log" ||
  fail "the start did not say that Alt+Space is taken"
click "Record another shortcut"
# The keys are pressed again only when a press has had time to show: a second press of a taken
# shortcut is the next step's own test of it, which would pass that step unseen.
capture_shortcut ctrl+shift+e "Waiting for Ctrl+Shift+E…" 90 15 ||
  fail "the onboarding did not take the new shortcut"
# Holding the new shortcut lights its keys, and its release leads on.
show_when "Test the keyboard shortcut"
xdotool keydown ctrl+shift+e
show_when "Release Ctrl+Shift+E to go on."
shot 04-onboarding-shortcut-held
xdotool keyup ctrl+shift+e
finish_onboarding ctrl+shift+e
shot 07-hub
# The first start, its tray icon docked in the tray host meanwhile, met no GTK critical.
if grep -m 1 "Gdk-CRITICAL" "$work/corvane.log"; then
  fail "the first start logged a GTK critical"
fi
echo "PASS: the onboarding was clicked through, another shortcut than the window manager's recorded and held"

# 3. Another shortcut chosen in Settings: Change, then the keys pressed.
click "Settings"
show_when "Corvane Settings"
click "Change shortcut"
# The button is named for what it does, not what it shows ("Press keys…"): the keys are pressed
# until the capture has taken them.
capture_shortcut ctrl+shift+d "Ctrl+Shift+D" 60 || fail "the settings did not take the new shortcut"
stored_shortcut() {
  sqlite3 "file:$db?mode=ro" "select json_value from settings where key = 'app_settings'" 2>/dev/null |
    grep -Eq '"shortcut": ?"Control\+Shift\+D"'
}
wait_for 30 "the new shortcut to be saved" running_and stored_shortcut || fail "the new shortcut was not saved"
shot 08-settings-shortcut
click "Close Settings"
settings_gone() { ! shows "Corvane Settings"; }
wait_for 30 "the settings to close" running_and settings_gone || fail "the settings stayed open"
shortcut=ctrl+shift+d

# 4. Holding the new shortcut in the entry records, its release transcribes and the text lands
# there.
dictate 09-shortcut
shot 10-shortcut-inserted
dictated_hello "the shortcut's dictation"
echo "PASS: \"$dictated\" was dictated into the entry with the shortcut chosen in Settings"

# 5. Escape pressed while the shortcut still records cancels: the microphone closes, nothing lands
# in the entry (and the history, counted below, holds no row of it).
[ "$(entry clear)" = cleared ] || fail "the entry did not clear"
focus_entry
log_lines=$(wc -l < "$work/corvane.log")
xdotool keydown "$shortcut"
speak 11-escape
xdotool key Escape
wait_for 30 "Escape to end the recording" running_and not_recording || fail "Escape did not cancel the recording"
xdotool keyup "$shortcut"
shot 12-escape-cancelled
[ "$(entry_text)" = "text=" ] || fail "the cancelled dictation left \"$(entry_text)\" in the entry"
grep -q "stage=capture_stop" <<< "$(tail -n +"$((log_lines + 1))" "$work/corvane.log")" &&
  fail "Escape stopped the recording for transcription instead of cancelling it"
echo "PASS: Escape cancelled the recording and nothing landed in the entry"

# 6. The microphone goes away while a recording runs: the dictation ends in the "Dictation needs
# attention" dialog, and its Dismiss, clicked with the mouse, takes it away.
[ "$(entry clear)" = cleared ] || fail "the entry did not clear"
focus_entry
xdotool keydown "$shortcut"
wait_for 60 "the recording to open the microphone" running_and recording || fail "no recording"
pactl unload-module "$microphone_module" || fail "the microphone did not unload"
xdotool keyup "$shortcut"
show_when "Dictation needs attention"
show_when "The microphone is unavailable."
shot 13-attention-dialog
click "Dismiss"
dialog_gone() { ! shows "Dictation needs attention"; }
wait_for 30 "the dialog to go" running_and dialog_gone || fail "the dialog stayed after Dismiss"
load_microphone
shot 14-attention-dismissed
[ "$(entry_text)" = "text=" ] || fail "the failed dictation left \"$(entry_text)\" in the entry"
echo "PASS: the lost microphone's dialog was dismissed with the mouse"

# 7. The tray's toggle, clicked in the tray's menu, starts and stops one the same way; the entry
# keeps the keyboard.
dictate 15-tray tray
shot 16-tray-inserted
dictated_hello "the tray's dictation"
echo "PASS: \"$dictated\" was dictated into the entry from the tray"

# The text shows in the entry before its row is saved: the row follows the insertion.
two_rows() { [ "$(inserted_count)" = 2 ]; }
wait_for 30 "the tray's dictation to be saved" running_and two_rows ||
  fail "the history holds $(inserted_count) inserted rows after two"

# 8. The tray's Quit ends the program with status 0; the database stays private and current.
quit_from_tray "Corvane" 17-tray-menu
mode=$(stat -c %a "$db")
[ "$mode" = 600 ] || fail "the database has mode $mode"
version=$(sqlite3 "file:$db?mode=ro" "pragma user_version")
[ "$version" = 10 ] || fail "the database is at schema version $version"
echo "PASS: Quit ended the program with status 0"

# 9. The relaunch after the onboarding opens the hub on the history, on a desktop that now shows
# no tray icons (its tray host is gone): the hub's header-bar menu carries the tray's dictation
# items instead, and its Quit ends the program at the end.
stop_tray_host
relaunch
show_when "hello world"
shot 18-history
click "Main Menu"
show_when "Start or stop dictation" 30
show_when "Paste last dictation" 30
shot 18-header-menu-without-tray-host
xdotool key Escape || fail "Escape did not reach the menu"
menu_closed() { ! shows "Paste last dictation"; }
wait_for 30 "the header-bar menu to close" running_and menu_closed || fail "the header-bar menu stayed open"
timeout 300 "$program" || fail "a second launch did not end cleanly (status $?)"
alive "$corvane_pid" || fail "the first instance ended after a second launch"
echo "PASS: the hub's history shows the dictations, and a second launch handed over"

# 10. A meeting from the hub's Notetaker section: both sources record (the microphone, and what the
# computer plays), their chunks become the transcript, then a summary. The remote side plays on an
# output of its own, as a call program's headset does, while the desktop's default output stays on
# the speakers.
pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1 >/dev/null ||
  fail "the headset did not load"
capturing() {
  local streams
  streams=$(pactl list source-outputs 2>/dev/null)
  grep -q 'media.name = "Corvane meeting capture"' <<< "$streams" &&
    grep -q 'media.name = "Corvane meeting system audio"' <<< "$streams"
}
not_capturing() {
  ! pactl list source-outputs 2>/dev/null | grep 'media.name = "Corvane meeting' >/dev/null
}
click "Notetaker"
click "New note"
click "Start recording"
show_when "Ask participants for consent" 30
shot 19-meeting-consent
click "Start recording"
wait_for 60 "both meeting streams" running_and capturing || fail "the meeting does not record both sources"
shot 20-meeting-recording
paplay --device=micsink "$work/input.wav" &
microphone_play=$!
paplay --device=headset "$work/input.wav" || fail "paplay into the headset failed"
wait "$microphone_play" || fail "paplay into the microphone failed"
click "Stop"
wait_for 60 "the meeting streams to close" running_and not_capturing || fail "the capture stayed open"
click "Transcript"
show_when "hello world" 240
shot 21-meeting-transcript
click "Summary"
click "Generate summary"
summarised() { [ "$(sqlite3 "file:$db?mode=ro" "select count(*) from notetaker_notes where summary_status = 'ready'")" -ge 1 ]; }
wait_for 240 "the meeting's summary" running_and summarised || fail "no summary was made"
# What was said is the test model's "hello world" from both sources: a greeting, which the
# selection leaves out of a summary as a reader would, so the summary says that nothing was
# selected (a summary that quoted it, or one of any other text, would not be of this meeting).
summary=$(sqlite3 "file:$db?mode=ro" "select summary from notetaker_notes where summary_status = 'ready'")
nothing_selected="No highlights selected. Review the transcript for the full discussion."
[ "$summary" = "$nothing_selected" ] || fail "the summary of a meeting that said only \"hello world\" is \"$summary\""
show_when "$nothing_selected" 30
shot 22-meeting-summary
segments=$(sqlite3 "file:$db?mode=ro" "select group_concat(distinct source) from notetaker_segments")
case "$segments" in
  *microphone*system_audio* | *system_audio*microphone*) ;;
  *) fail "the meeting's segments come from \"$segments\", not both sources" ;;
esac
echo "PASS: a meeting recorded both sources, was transcribed and summarised"
click "Main Menu"
click "Quit Corvane"
status=0
wait "$corvane_pid" || status=$?
corvane_pid=""
ended_well "$status" || fail "the relaunch ended with status $status after the header-bar menu's Quit"
