#!/usr/bin/env bash
# A dictation as a user makes one, with every real component: the Corvane program (tray, hub and
# bar windows, the X11 hot key, insertion by paste), its speech worker on the tiny test model, a
# private PulseAudio daemon whose microphone plays the model's input, and another application's
# text entry in front. Holding the shortcut records, its release transcribes, and the text lands
# in the entry; the tray's toggle (clicked as a panel clicks it, over the session bus) does the
# same. The tray's Quit ends the program with status 0 and leaves the database private at the
# current schema version.
# Run inside tests/support/desktop_session.sh.
# A relaunch after onboarding opens the hub on the dictation history, which shows both dictations
# (read through the accessibility tree), and a second launch hands over to it and ends. A meeting
# recorded from the hub's Notetaker section, pressing its buttons as a screen reader does, records
# both sources and is transcribed and summarised.
# Usage: dictation.sh CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT SHOTS_DIR SCREEN_TEXT
# With DICTATION_BENCH_RUNS=N it is the dictation-e2e benchmark instead (DICTATION_SECONDS long
# utterances; no screenshots).
set -euo pipefail
program=$1 entry_program=$2 write_input=$3 screen_shot=$4 shots=$5 screen_text=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"

work=$(mktemp -d)
mkdir -p "$shots"
corvane_pid="" entry_pid=""
cleanup() {
  for pid in $corvane_pid $entry_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $corvane_pid $entry_pid; do wait "$pid" 2>/dev/null || true; done
  bash "$here/../audio/pulse_daemon.sh" stop "$work/pulse" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  "$screen_shot" "$shots/failure.png" || true
  echo "--- the sound server's recording streams:"
  pactl list source-outputs 2>/dev/null | grep -E "Source Output|application.name|media.name|source:" || true
  echo "--- the history:"
  sqlite3 "file:$XDG_DATA_HOME/sh.zarqo.velloth/zarqo-velloth.sqlite3?mode=ro" \
    "select created_at_utc, insertion_status, source_app_name, transcript from dictations" || true
  echo "--- Corvane's output:"
  cat "$work/corvane.log" 2>/dev/null || true
  exit 1
}
shot() {
  [ -n "${DICTATION_BENCH_RUNS:-}" ] || "$screen_shot" "$shots/$1.png" || fail "no screenshot $1"
}

# The sound server: the default source "testmic" hears whatever plays into the sink "micsink".
bash "$here/../audio/pulse_daemon.sh" start "$work/pulse"
export PULSE_SERVER="unix:$work/pulse/runtime/pulse/native"
pactl load-module module-null-sink sink_name=micsink rate=16000 channels=1 norewinds=1 >/dev/null
pactl load-module module-remap-source master=micsink.monitor source_name=testmic channels=1 \
  master_channel_map=mono channel_map=mono >/dev/null
pactl set-default-source testmic
pactl set-default-sink testsink
"$write_input" "$work/input.wav" "${DICTATION_SECONDS:-4}"

# The other application: answers one line per command on its standard output.
mkfifo "$work/entry.in" "$work/entry.out"
NO_AT_BRIDGE=0 "$entry_program" "Corvane entry test" < "$work/entry.in" > "$work/entry.out" &
entry_pid=$!
exec 3> "$work/entry.in" 4< "$work/entry.out"
entry() {
  echo "$*" >&3
  local line
  read -r -t 30 line <&4 || fail "the entry did not answer \"$*\""
  echo "$line"
}
read -r -t 60 line <&4 || fail "the entry window never came up"
[ "$line" = ready ] || fail "the entry window said \"$line\""

# Its stage timing lines tell when the start-up preparation (the model) is done.
CORVANE_TIMINGS=1 "$program" > "$work/corvane.log" 2>&1 &
corvane_pid=$!
running_and() { alive "$corvane_pid" || fail "Corvane ended"; "$@"; }
data="$XDG_DATA_HOME/sh.zarqo.velloth"
has_window() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
wait_for 120 "the hub window" running_and has_window Corvane || fail "no hub window"
# A dictation can start once the model is installed from the resources and loaded by the worker.
prepared() { grep -q "stage=startup_prepare event=end" "$work/corvane.log"; }
wait_for 180 "the start-up preparation" running_and prepared || fail "the model was never prepared"
# xdotool's search reads every window's attributes and dies of BadWindow when one of Corvane's
# windows goes away meanwhile: find the entry's id by retrying, then name it directly.
entry_wid=""
find_entry() {
  entry_wid=$(xdotool search --onlyvisible --name '^Corvane entry test$' 2>/dev/null | head -n 1)
  [ -n "$entry_wid" ]
}
wait_for 30 "the entry window to be found" find_entry || fail "the entry window is not on the screen"
# Below the hub, where it can be seen.
xdotool windowmove "$entry_wid" 60 800 >/dev/null || fail "the entry window did not move"
shot 01-started

focus_entry() {
  xdotool windowactivate --sync "$entry_wid" windowfocus --sync "$entry_wid" >/dev/null 2>&1 ||
    xdotool windowfocus --sync "$entry_wid" >/dev/null || fail "the entry window did not take focus"
  [ "$(entry focus text)" = focused ] || fail "the entry did not take the focus"
}
# The remapped microphone has a recording stream of its own; the dictation's is named.
recording() { pactl list source-outputs 2>/dev/null | grep -q 'media.name = "Dictation"'; }
not_recording() { ! recording; }
entry_text() { entry get text; }
text_landed() { [ "$(entry_text)" != "text=" ]; }

# Plays the input into the microphone while a recording runs, then the caller ends it.
speak() {
  wait_for 60 "the recording to open the microphone" running_and recording || fail "no recording"
  shot "$1-recording"
  paplay --device=micsink "$work/input.wav" || fail "paplay failed"
}

# The tray's menu as a panel sees it: the dbusmenu object the indicator exports on the session bus.
corvane_bus_name() {
  local name pid
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "':1\.[0-9]*'" | tr -d "'"); do
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ "$pid" = "$corvane_pid" ] && { echo "$name"; return 0; }
  done
  return 1
}
tray_menu=/org/ayatana/NotificationItem/corvane/Menu
tray_layout() {
  gdbus call --session --dest "$bus_name" --object-path "$tray_menu" \
    --method com.canonical.dbusmenu.GetLayout 0 -- -1 "['label']" 2>/dev/null
}
tray_click() {
  local id
  [ -n "${bus_name:-}" ] || bus_name=$(corvane_bus_name) || fail "Corvane has no session bus connection"
  id=$(tray_layout | grep -o "<([0-9]*, {'label': <'$1'>}" | sed 's/<(\([0-9]*\),.*/\1/')
  [ -n "$id" ] || fail "the tray menu has no item \"$1\": $(tray_layout)"
  gdbus call --session --dest "$bus_name" --object-path "$tray_menu" \
    --method com.canonical.dbusmenu.Event "$id" clicked "<int32 0>" 0 >/dev/null ||
    fail "the tray did not take a click on \"$1\""
}

# The tray's Quit, and the program (WHO, for the message) ending with status 0.
quit_from_tray() {
  tray_click "Quit Corvane"
  local status=0
  wait "$corvane_pid" || status=$?
  corvane_pid=""
  [ "$status" -eq 0 ] || fail "$1 ended with status $status after Quit"
}

# One dictation, started and ended by holding the shortcut or by the tray's toggle (HOW); sets
# `released_ns` (the end) and `landed_ns`, and `dictated` to the entry's text.
dictate() {
  local name=$1 how=${2:-shortcut}
  focus_entry
  [ "$(entry clear)" = cleared ] || fail "the entry did not clear"
  if [ "$how" = tray ]; then tray_click "Start or stop dictation"; else xdotool keydown alt+space; fi
  speak "$name"
  if [ "$how" = tray ]; then tray_click "Start or stop dictation"; else xdotool keyup alt+space; fi
  released_ns=$(date +%s%N)
  local deadline=$(($(date +%s) + 120))
  until text_landed; do
    running_and true
    [ "$(date +%s)" -lt "$deadline" ] || fail "no text landed within 120 s of the release"
    sleep 0.002
  done
  landed_ns=$(date +%s%N)
  dictated=$(entry_text)
  dictated=${dictated#text=}
  wait_for 30 "the microphone to close" running_and not_recording || fail "the microphone stayed open"
}

if [ -n "${DICTATION_BENCH_RUNS:-}" ]; then
  # Key release to the text in the entry, and the stage split of the application's own timing
  # lines for the same dictation; the median of the runs after one warm-up.
  dictate warm-up
  declare -a totals capture transcription correction insertion persistence
  for ((run = 0; run < DICTATION_BENCH_RUNS; run++)); do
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
    totals+=("$(awk -v a="$released_ns" -v b="$landed_ns" 'BEGIN { printf "%.2f", (b - a) / 1e6 }')")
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
    "runs=$DICTATION_BENCH_RUNS text=\"$dictated\""
  exit 0
fi

# 1. Holding the shortcut records, its release transcribes and the text lands in the entry.
dictate 02-shortcut
shot 03-shortcut-inserted
entry "shot $shots/03-entry.png" >/dev/null
case "$dictated" in
  [Hh]ello*world*) ;;
  *) fail "the entry holds \"$dictated\", not the dictation" ;;
esac

echo "PASS: \"$dictated\" was dictated into the entry with the shortcut"

# 2. The tray's toggle starts and stops one the same way; the entry keeps the keyboard.
dictate 04-tray tray
shot 05-tray-inserted
case "$dictated" in
  [Hh]ello*world*) ;;
  *) fail "the tray's dictation left \"$dictated\" in the entry" ;;
esac
echo "PASS: \"$dictated\" was dictated into the entry from the tray"

db="$data/zarqo-velloth.sqlite3"
history_rows() {
  sqlite3 "file:$db?mode=ro" "select count(*) from dictations where insertion_status = 'inserted'"
}
[ "$(history_rows)" = 2 ] || fail "the history holds $(history_rows) inserted rows after two"

# 3. The tray's Quit ends the program with status 0; the database stays private and current.
quit_from_tray "Corvane"
mode=$(stat -c %a "$db")
[ "$mode" = 600 ] || fail "the database has mode $mode"
version=$(sqlite3 "file:$db?mode=ro" "pragma user_version")
[ "$version" = 10 ] || fail "the database is at schema version $version"
echo "PASS: Quit ended the program with status 0"

# 4. The user has finished onboarding (the flow's last step stores this); the relaunched hub opens
# on the history. Its pages are read as a screen reader reads them, so this run has the bridge.
sqlite3 "$db" "insert or replace into settings (key, json_value, updated_at_utc) values
  ('onboarding_progress', '{\"schema_version\":2,\"current_step\":\"complete\",\"completed\":true}',
  strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"
: > "$work/corvane.log"
env -u NO_AT_BRIDGE CORVANE_TIMINGS=1 "$program" > "$work/corvane.log" 2>&1 &
corvane_pid=$!
bus_name=""
wait_for 180 "the relaunch's start-up preparation" running_and prepared || fail "the relaunch never got ready"
shows() { "$screen_text" "$corvane_pid" "$1"; }
wait_for 60 "the hub's history to show the dictation" running_and shows "hello world" ||
  fail "the hub's history does not show the dictation"
shot 06-history
timeout 60 "$program" || fail "a second launch did not end cleanly (status $?)"
alive "$corvane_pid" || fail "the first instance ended after a second launch"
echo "PASS: the hub's history shows the dictations, and a second launch handed over"

# 5. A meeting from the hub's Notetaker section: both sources record (the microphone, and what the
# computer plays through the default sink), their chunks become the transcript, then a summary.
press() { "$screen_text" --press "$corvane_pid" "$1"; }
press_when() { wait_for 60 "the page's \"$1\"" running_and press "$1" || fail "no \"$1\" to press"; }
capturing() {
  local streams
  streams=$(pactl list source-outputs 2>/dev/null)
  grep -q 'media.name = "Corvane meeting capture"' <<< "$streams" &&
    grep -q 'media.name = "Corvane meeting system audio"' <<< "$streams"
}
not_capturing() { ! pactl list source-outputs 2>/dev/null | grep -q 'media.name = "Corvane meeting'; }
press_when "Notetaker"
press_when "New note"
press_when "Start recording"
wait_for 30 "the recording's consent dialog" running_and shows "Ask participants for consent" ||
  fail "no consent dialog"
shot 07-meeting-consent
press_when "Start recording"
wait_for 60 "both meeting streams" running_and capturing || fail "the meeting does not record both sources"
shot 08-meeting-recording
paplay --device=micsink "$work/input.wav" &
microphone_play=$!
paplay --device=testsink "$work/input.wav" || fail "paplay into the speakers failed"
wait "$microphone_play" || fail "paplay into the microphone failed"
press_when "Stop"
wait_for 60 "the meeting streams to close" running_and not_capturing || fail "the capture stayed open"
press_when "Transcript"
wait_for 120 "the transcript's segments" running_and shows "hello world" ||
  fail "the transcript does not show the meeting's speech"
shot 09-meeting-transcript
press_when "Summary"
press_when "Generate summary"
summarised() { [ "$(sqlite3 "file:$db?mode=ro" "select count(*) from notetaker_notes where summary_status = 'ready' and summary <> ''")" -ge 1 ]; }
wait_for 120 "the meeting's summary" running_and summarised || fail "no summary was made"
shot 10-meeting-summary
segments=$(sqlite3 "file:$db?mode=ro" "select group_concat(distinct source) from notetaker_segments")
case "$segments" in
  *microphone*system_audio* | *system_audio*microphone*) ;;
  *) fail "the meeting's segments come from \"$segments\", not both sources" ;;
esac
echo "PASS: a meeting recorded both sources, was transcribed and summarised"
quit_from_tray "the relaunch"
