#!/usr/bin/env bash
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
# Run inside tests/support/desktop_session.sh.
# Usage: dictation.sh CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT SHOTS_DIR SCREEN_TEXT
# With DICTATION_BENCH_RUNS=N it is the dictation-e2e benchmark instead (DICTATION_SECONDS long
# utterances; no screenshots), and with DICTATION_SOAK_RUNS=N the dictation-soak one (N
# dictations, Corvane's memory growth). With DICTATION_LONG_USE=1 it is the longer stretch of use in
# long_use.sh instead of the steps below, and with DICTATION_APPLICATIONS=1 the dictations into
# every kind of program in applications.sh. CORVANE_WRAPPER, when set, is a command the first start
# runs the program under (a heap profiler: "heaptrack -o FILE"); the pid read and clicked is the
# program's own, and the wrapper is waited for at the end so that it can finish its output.
set -euo pipefail
program=$1 entry_program=$2 write_input=$3 screen_shot=$4 shots=$5 screen_text=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"
. "$here/../support/desktop_shell.sh"

work=$(mktemp -d)
mkdir -p "$shots"
# A benchmark run saves no screenshots; otherwise only this run's states are left to look at.
benchmark=${DICTATION_BENCH_RUNS:-}${DICTATION_SOAK_RUNS:-}
# A stage of its own instead of the steps below (the longer stretch of use, every kind of program).
stage=${DICTATION_LONG_USE:-}${DICTATION_APPLICATIONS:-}
[ -n "$benchmark" ] || rm -f "$shots"/*.png
# other_pids: the programs a stage started besides the entry (and the clipboard's owner).
corvane_pid="" entry_pid="" wrapper_pid="" other_pids=""
cleanup() {
  for pid in $corvane_pid $entry_pid $other_pids; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $corvane_pid $entry_pid $other_pids $wrapper_pid; do wait "$pid" 2>/dev/null || true; done
  stop_desktop_shell
  bash "$here/../audio/pulse_daemon.sh" stop "$work/pulse" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# What a failed stage leaves for whoever reads the log: the screen, the sound server's streams,
# the history and Corvane's own output.
print_diagnosis() {
  "$screen_shot" "$shots/failure.png" || true
  echo "--- the last refused click:"
  cat "$work/click.err" 2>/dev/null || true
  echo "--- the sound server's recording streams:"
  pactl list source-outputs 2>/dev/null | grep -E "Source Output|application.name|media.name|source:" || true
  echo "--- the history:"
  sqlite3 "file:$XDG_DATA_HOME/sh.zarqo.velloth/zarqo-velloth.sqlite3?mode=ro" \
    "select created_at_utc, insertion_status, source_app_name, transcript from dictations" || true
  echo "--- Corvane's output:"
  cat "$work/corvane.log" 2>/dev/null || true
}
fail() {
  echo "FAIL: $*"
  print_diagnosis
  exit 1
}
shot() {
  [ -n "$benchmark" ] || "$screen_shot" "$shots/$1.png" || fail "no screenshot $1"
}
# A check that does not hold in a stage that goes on, so that one run names every fault it meets;
# fail_on_problems ends the stage.
problems=()
problem() {
  echo "PROBLEM: $*"
  problems+=("$*")
}
fail_on_problems() {
  if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${problems[@]}"
    print_diagnosis
    exit 1
  fi
}

# The desktop, as Debian sets it up: the window manager's stock configuration binds Alt+Space to
# its window menu.
export DESKTOP_SHELL_LOG="$work/desktop.log"
if [ -n "$benchmark$stage" ]; then
  # The benchmarks dictate with the default shortcut from the first start on: the window
  # manager's own Alt+Space is left out of its configuration there (the longer stretch passes the
  # onboarding so, then starts the window manager again with its stock binding).
  start_window_manager --alt-space-free || fail "no window manager"
else
  start_window_manager || fail "no window manager"
fi
start_tray_host || fail "no tray host"

# The sound server: the default source "testmic" hears whatever plays into the sink "micsink".
bash "$here/../audio/pulse_daemon.sh" start "$work/pulse"
export PULSE_SERVER="unix:$work/pulse/runtime/pulse/native"
pactl load-module module-null-sink sink_name=micsink rate=16000 channels=1 norewinds=1 >/dev/null
load_microphone() {
  microphone_module=$(pactl load-module module-remap-source master=micsink.monitor \
    source_name=testmic channels=1 master_channel_map=mono channel_map=mono) ||
    fail "the microphone did not load"
  pactl set-default-source testmic
}
load_microphone
pactl set-default-sink testsink
"$write_input" "$work/input.wav" "${DICTATION_SECONDS:-4}"

# Every program here is found and clicked through the accessibility tree.
unset NO_AT_BRIDGE

# The other application: answers one line per command on its standard output.
mkfifo "$work/entry.in" "$work/entry.out"
"$entry_program" "Corvane entry test" < "$work/entry.in" > "$work/entry.out" &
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
read -r -a wrapper <<< "${CORVANE_WRAPPER:-}"
CORVANE_TIMINGS=1 "${wrapper[@]}" "$program" > "$work/corvane.log" 2>&1 &
corvane_pid=$!
if [ ${#wrapper[@]} -gt 0 ]; then
  wrapper_pid=$corvane_pid corvane_pid=""
  wrapped_started() { corvane_pid=$(pgrep -P "$wrapper_pid" -x "$(basename "$program")"); }
  wait_for 60 "the program under \"$CORVANE_WRAPPER\"" wrapped_started || fail "the wrapper never started it"
fi
running_and() { alive "$corvane_pid" || fail "Corvane ended"; "$@"; }
data="$XDG_DATA_HOME/sh.zarqo.velloth"
db="$data/zarqo-velloth.sqlite3"
inserted_count() {
  sqlite3 "file:$db?mode=ro" "select count(*) from dictations where insertion_status = 'inserted'"
}
# grep reads all of a listing: with -q it would stop at the first match, and under pipefail the
# lister's next write then fails the whole check (xwininfo writes the tree in pieces).
has_window() { xwininfo -root -tree 2>/dev/null | grep "\"$1\"" >/dev/null; }
wait_for 120 "the hub window" running_and has_window Corvane || fail "no hub window"
# xdotool's search reads every window's attributes and dies of BadWindow when one of Corvane's
# windows goes away meanwhile: find the entry's id by retrying, then name it directly.
entry_wid=""
find_entry() {
  entry_wid=$(xdotool search --onlyvisible --name '^Corvane entry test$' 2>/dev/null | head -n 1)
  [ -n "$entry_wid" ]
}
wait_for 30 "the entry window to be found" find_entry || fail "the entry window is not on the screen"
# Where the hub leaves room for it, as a user would place it.
xdotool windowmove "$entry_wid" 700 840 >/dev/null || fail "the entry window did not move"

# What the program shows, read as a screen reader reads it.
shows() { "$screen_text" "$corvane_pid" "$1"; }
show_when() {
  wait_for "${2:-60}" "the page to show \"$1\"" running_and shows "$1" || fail "the page never showed \"$1\""
}
# A click of the pointer on the control named NAME of program PID (Corvane's by default), once it
# is on the screen and enabled.
click_in() { "$screen_text" --click "$1" "$2" > /dev/null 2> "$work/click.err"; }
click() {
  local pid=${2:-$corvane_pid}
  wait_for 60 "\"$1\" to be on the screen for a click" running_and click_in "$pid" "$1" ||
    fail "could not click \"$1\""
}

# The tray: its icon, clicked in the tray host as a user clicks it, opens the menu, and the item is
# clicked in the menu.
tray_at=""
tray_docked() { tray_at=$(tray_icon_centre); }
# With SHOT, the open menu's screenshot is saved under that name.
tray_click() {
  wait_for 60 "the tray icon in the tray host" running_and tray_docked || fail "no tray icon"
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove --sync $tray_at click 1 || fail "the pointer did not click the tray icon"
  if [ -n "${2:-}" ]; then
    show_when "$1" 30
    shot "$2"
  fi
  click "$1"
}

# The tray's Quit, and the program (WHO, for the message) ending with status 0.
quit_from_tray() {
  tray_click "Quit Corvane" "${2:-}"
  local status=0
  wait "$corvane_pid" || status=$?
  corvane_pid=""
  [ "$status" -eq 0 ] || fail "$1 ended with status $status after Quit"
}

# The user clicks into the entry's text field, and it has the keyboard.
entry_focused() { [ "$(entry which focus)" = focus=text ]; }
focus_entry() {
  click "Text entry" "$entry_pid"
  wait_for 30 "the entry to take the keyboard" entry_focused || fail "the entry did not take the keyboard"
}
# The remapped microphone has a recording stream of its own; the dictation's is named.
recording() { pactl list source-outputs 2>/dev/null | grep 'media.name = "Dictation"' >/dev/null; }
not_recording() { ! recording; }
entry_text() { entry get text; }
text_landed() { [ "$(entry_text)" != "text=${1:-}" ]; }

# Plays the input into the microphone while a recording runs, then the caller ends it.
speak() {
  wait_for 60 "the recording to open the microphone" running_and recording || fail "no recording"
  shot "$1-recording"
  paplay --device=micsink "$work/input.wav" || fail "paplay failed"
}

# The shortcut's keys as xdotool names them.
shortcut=alt+space
# One dictation as the user makes it: the shortcut held while the microphone hears the input (SHOT
# names the recording's screenshot), then released.
hold_and_speak() {
  xdotool keydown "$shortcut"
  speak "$1"
  xdotool keyup "$shortcut"
}
# One dictation into the entry, started and ended by holding the shortcut or by the tray's toggle
# (HOW), into an empty entry or after BEFORE; sets `dictated` to the entry's text.
dictate() {
  local name=$1 how=${2:-shortcut} before=${3:-}
  if [ -z "$before" ]; then
    [ "$(entry clear)" = cleared ] || fail "the entry did not clear"
  else
    [ "$(entry set text "$before")" = set ] || fail "the entry did not take \"$before\""
  fi
  focus_entry
  if [ "$how" = tray ]; then
    tray_click "Start or stop dictation"
    speak "$name"
    tray_click "Start or stop dictation"
  else
    hold_and_speak "$name"
  fi
  local deadline=$(($(date +%s) + 120))
  until text_landed "$before"; do
    running_and true
    [ "$(date +%s)" -lt "$deadline" ] || fail "no text landed within 120 s of the release"
    sleep 0.002
  done
  dictated=$(entry_text)
  dictated=${dictated#text=}
  wait_for 30 "the microphone to close" running_and not_recording || fail "the microphone stayed open"
}
dictated_hello() {
  case "$dictated" in
    [Hh]ello*world*) ;;
    *) fail "$1 left \"$dictated\" in the entry, not the dictation" ;;
  esac
}

# A dictation can start once the model is installed from the resources and loaded by the worker;
# before that a start is refused as busy.
prepared() { grep -q "stage=startup_prepare event=end" "$work/corvane.log"; }
wait_for 180 "the start-up preparation" running_and prepared || fail "the model was never prepared"

# The onboarding as a user passes it with the default shortcut free: the microphone check hears
# the voice, the shortcut is held and released, the practice dictated and a first use chosen. The
# benchmarks start from there, on the hub's history, so that no onboarding step holds the
# microphone (its check) or the shortcut (its practice) between their dictations.
pass_onboarding() {
  show_when "Let Corvane hear you"
  wait_for 60 "the microphone check to hear the voice" running_and hear_voice ||
    fail "the microphone check never heard the voice"
  click "Continue"
  show_when "Test the keyboard shortcut"
  xdotool keydown "$shortcut"
  show_when "Release Alt+Space to go on."
  xdotool keyup "$shortcut"
  finish_onboarding "$shortcut"
}
# One practice step (its heading HEADING) as the user passes it: a real dictation through the
# core with the shortcut KEYS held (a key combination's one gesture), its text in the imitated
# application's field, then Continue. NAME names the screenshots.
practise() {
  local heading=$1 name=$2 keys=$3
  show_when "$heading"
  xdotool keydown "$keys"
  speak "$name"
  xdotool keyup "$keys"
  wait_for 120 "the practice dictation's text in the field" running_and shows "world" ||
    fail "the practice \"$heading\" never showed its dictation"
  shot "$name-done"
  click "Continue"
}
# The three practice steps dictated with the shortcut KEYS, and a first use chosen: the hub opens.
finish_onboarding() {
  practise "Write a quick Parley message" 05-onboarding-practice-message "$1"
  # Held, the shortcut leaves no hand free: the mail is only "hands-free" in toggle mode.
  practise "Write a short email" 05-onboarding-practice-email "$1"
  practise "Make a list quietly" 05-onboarding-practice-list "$1"
  # The three dictations measured the speaking speed. Their words are counted as recognised: the
  # tiny model reads a gap in the played audio (a starved player on a loaded machine) as one more,
  # so the count is not pinned.
  show_when "Your voice moves quickly"
  show_when "words spoken"
  shot 05-onboarding-speed
  click "Continue"
  # Time saved only when that speed beats typing's, which the machine's load decides.
  savings_shown() { shows "With Corvane you could save" || shows "Make room for better work"; }
  wait_for 60 "the time the speed would save" running_and savings_shown ||
    fail "the page never showed the time the speed would save"
  click "Continue"
  show_when "How would you like to use Corvane first?"
  click "Email"
  show_when "Draft the email while the idea is still clear."
  shot 06-onboarding-first-use
  click "Open Corvane"
  show_when "Your first dictation will appear here"
}
microphone_ready() { shows "Your microphone is ready."; }
hear_voice() { paplay --device=micsink "$work/input.wav" && microphone_ready; }
[ -z "$benchmark$stage" ] || pass_onboarding

if [ -n "${DICTATION_LONG_USE:-}" ]; then
  . "$here/long_use.sh"
  exit 0
fi
if [ -n "${DICTATION_APPLICATIONS:-}" ]; then
  . "$here/applications.sh"
  exit 0
fi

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
    "runs=$DICTATION_BENCH_RUNS text=\"$dictated\""
  exit 0
fi

if [ -n "${DICTATION_SOAK_RUNS:-}" ]; then
  # Corvane's resident memory over many dictations into the entry, read after each one from the
  # 20th on (the caches, the worker link's buffers and the page's first renders are in place by
  # then). The growth per 100 dictations is the slope of the least-squares line through those
  # readings: a recording's buffers come and go by some megabytes, so the difference of two
  # single readings says more about where they fell than about what stays.
  rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$corvane_pid/status"; }
  warm=20
  [ "$DICTATION_SOAK_RUNS" -gt "$warm" ] || fail "DICTATION_SOAK_RUNS must be more than $warm"
  readings=()
  for ((run = 1; run <= DICTATION_SOAK_RUNS; run++)); do
    dictate "soak-$run"
    dictated_hello "soak dictation $run"
    if [ "$run" -ge "$warm" ]; then readings+=("$run $(rss_kb)"); fi
  done
  printf '%s\n' "${readings[@]}" > "$work/rss.txt"
  sed 's/^\([0-9]*\) \([0-9]*\)$/dictation \1: rss_kb=\2/' "$work/rss.txt"
  awk -v runs="$DICTATION_SOAK_RUNS" -v warm="$warm" '
    { n++; x += $1; y += $2; xx += $1 * $1; xy += $1 * $2; if (n == 1) first = $2; last = $2 }
    END {
      slope = (n * xy - x * y) / (n * xx - x * x)
      printf "dictation-soak: growth_mb_per_100=%.2f rss_mb_after_%d=%.1f rss_mb_end=%.1f runs=%d\n",
        slope / 1024 * 100, warm, first / 1024, last / 1024, runs
    }' "$work/rss.txt"
  exit 0
fi

# 1. The first start: the hub opens on the onboarding and the tray icon docks in the tray host.
show_when "Let Corvane hear you"
wait_for 60 "the tray icon in the tray host" running_and tray_docked || fail "no tray icon"
shot 01-first-start
# 2. The onboarding. The microphone check hears the voice before Continue leads on.
wait_for 60 "the microphone check to hear the voice" running_and hear_voice ||
  fail "the microphone check never heard the voice"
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
capture_onboarding_keys() {
  xdotool key ctrl+shift+e
  wait_for 15 "the capture to show Ctrl+Shift+E" running_and shows "Waiting for Ctrl+Shift+E…"
}
wait_for 90 "the onboarding to take Ctrl+Shift+E" running_and capture_onboarding_keys ||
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
capture_keys() { xdotool key ctrl+shift+d && shows "Ctrl+Shift+D"; }
wait_for 60 "the capture to take Ctrl+Shift+D" running_and capture_keys ||
  fail "the settings did not take the new shortcut"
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
: > "$work/corvane.log"
CORVANE_TIMINGS=1 "$program" > "$work/corvane.log" 2>&1 &
corvane_pid=$!
wait_for 180 "the relaunch's start-up preparation" running_and prepared || fail "the relaunch never got ready"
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
[ "$status" -eq 0 ] || fail "the relaunch ended with status $status after the header-bar menu's Quit"
