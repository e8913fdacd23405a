# shellcheck shell=bash
# shellcheck source-path=SCRIPTDIR
# The library of the whole-application stages (tests/e2e/*.sh) and of the benchmarks that run the
# application as a user does (bench/dictation_*_session.sh); sourced, not run. A stage is a script
# of its own that starts what it needs with these functions, inside tests/support/desktop_session.sh.
#
#   whole_app_init [--no-screenshots] CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SCREEN_SHOT SHOTS_DIR SCREEN_TEXT
#       the stage's arguments, its work directory, and stop_everything on every exit path. Without
#       --no-screenshots (the benchmarks) only this run's screenshots are left in SHOTS_DIR.
#   start_desktop [--alt-space-free]
#       the window manager (tests/support/desktop_shell.sh; CORVANE_WINDOW_MANAGER chooses it) in
#       its stock configuration, which binds Alt+Space to its window menu (--alt-space-free leaves
#       that binding out), and the tray host.
#   start_sound_server [SECONDS]
#       a private PulseAudio server whose default source "testmic" hears whatever plays into the
#       sink "micsink", and the tiny model's input of SECONDS (4 by default) to play there.
#   start_entry
#       the other application, a GTK entry (`entry COMMAND` asks it one line).
#   first_start
#       Corvane started (under CORVANE_WRAPPER when set: a command such as "heaptrack -o FILE";
#       the pid read and clicked is the program's own), its hub on the screen, the entry placed
#       where the hub leaves room for it, and the model prepared. `relaunch` starts it again.
#   pass_onboarding / finish_onboarding KEYS
#       the onboarding as a user passes it with the default shortcut free; its practice and first
#       use with the shortcut KEYS.
#   start_onboarded [SECONDS]
#       what every stage but the first-start one starts from: the desktop with Alt+Space free, the
#       sound server, the entry, the first start and the onboarding passed.
#   start_benchmark RUNS SECONDS CORVANE ENTRY_WINDOW WRITE_TINY_INPUT SHOTS_DIR SCREEN_TEXT
#       the same for a benchmark's session: no screenshots, `runs` and `seconds` set.
#   dictate NAME [shortcut|tray] [BEFORE]
#       one dictation into the entry; sets `dictated` to the entry's text.
#   print_diagnosis, fail MESSAGE, problem MESSAGE, fail_on_problems
#       what a failed stage leaves for whoever reads the log; fail ends the stage, problem notes a
#       check that does not hold and lets the stage go on (fail_on_problems ends it then).
#   stop_everything
#       ends every program the stage started and the desktop, and removes the work directory.
#   wait_for SECONDS DESCRIPTION COMMAND... (tests/support/processes.sh)
#       the one wait: COMMAND until it succeeds, within SECONDS. `running_and COMMAND` fails the
#       stage at once when Corvane has ended.
#   retry SECONDS EACH DESCRIPTION ACTION CHECK
#       the one retry, for an action whose effect a loaded machine may lose: ACTION, then CHECK
#       waited for EACH seconds, again until CHECK holds or SECONDS have passed.
# The state the stages share: program, corvane_pid, entry_pid, entry_wid, work, data, db, shots,
# shortcut (the keys as xdotool names them), dictated, other_pids (what a stage started besides,
# ended with the rest), microphone_module.
here_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_lib/../../support/processes.sh"
. "$here_lib/../../support/desktop_shell.sh"

corvane_pid="" entry_pid="" wrapper_pid="" other_pids=""
screenshots=1
problems=()
shortcut=alt+space

whole_app_init() {
  if [ "${1:-}" = --no-screenshots ]; then
    screenshots=0
    shift
  fi
  program=$1 entry_program=$2 write_input=$3 screen_shot=$4 shots=$5 screen_text=$6
  work=$(mktemp -d)
  mkdir -p "$shots"
  ((screenshots == 0)) || rm -f "$shots"/*.png
  trap stop_everything EXIT
  trap 'exit 1' INT TERM
  export DESKTOP_SHELL_LOG="$work/desktop.log"
  data="$XDG_DATA_HOME/sh.zarqo.velloth"
  db="$data/zarqo-velloth.sqlite3"
}

stop_everything() {
  for pid in $corvane_pid $entry_pid $other_pids; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $corvane_pid $entry_pid $other_pids $wrapper_pid; do wait "$pid" 2>/dev/null || true; done
  stop_desktop_shell
  bash "$here_lib/../../audio/pulse_daemon.sh" stop "$work/pulse" || true
  rm -rf "$work"
}

# What a failed stage leaves for whoever reads the log: the screen, the sound server's streams,
# the history and Corvane's own output.
print_diagnosis() {
  "$screen_shot" "$shots/failure.png" || true
  echo "--- the last refused click:"
  cat "$work/click.err" 2>/dev/null || true
  echo "--- the sound server's recording streams:"
  pactl list source-outputs 2>/dev/null | grep -E "Source Output|application.name|media.name|source:" || true
  echo "--- the history:"
  sqlite3 "file:$db?mode=ro" \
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
  ((screenshots == 0)) || "$screen_shot" "$shots/$1.png" || fail "no screenshot $1"
}
# A check that does not hold in a stage that goes on, so that one run names every fault it meets;
# fail_on_problems ends the stage.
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

running_and() { alive "$corvane_pid" || fail "Corvane ended"; "$@"; }
retry() {
  local seconds=$1 each=$2 description=$3 action=$4 check=$5
  local deadline=$(($(date +%s) + seconds)) settled
  while true; do
    if running_and "$action"; then
      settled=$(($(date +%s) + each))
      while true; do
        running_and "$check" && return 0
        [ "$(date +%s)" -lt "$settled" ] || break
        sleep 0.05
      done
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "timed out after $seconds s waiting for: $description"
      return 1
    fi
  done
}

# The desktop, as Debian sets it up: the window manager's stock configuration binds Alt+Space to
# its window menu.
start_desktop() {
  start_window_manager "$@" || fail "no window manager"
  start_tray_host || fail "no tray host"
}

# The sound server: the default source "testmic" hears whatever plays into the sink "micsink".
start_sound_server() {
  bash "$here_lib/../../audio/pulse_daemon.sh" start "$work/pulse"
  export PULSE_SERVER="unix:$work/pulse/runtime/pulse/native"
  pactl load-module module-null-sink sink_name=micsink rate=16000 channels=1 norewinds=1 >/dev/null
  load_microphone
  pactl set-default-sink testsink
  "$write_input" "$work/input.wav" "${1:-4}"
}
load_microphone() {
  microphone_module=$(pactl load-module module-remap-source master=micsink.monitor \
    source_name=testmic channels=1 master_channel_map=mono channel_map=mono) ||
    fail "the microphone did not load"
  pactl set-default-source testmic
}

# The other application: answers one line per command on its standard output.
start_entry() {
  # Every program from here on is found and clicked through the accessibility tree.
  unset NO_AT_BRIDGE
  mkfifo "$work/entry.in" "$work/entry.out"
  "$entry_program" "Corvane entry test" < "$work/entry.in" > "$work/entry.out" &
  entry_pid=$!
  exec 3> "$work/entry.in" 4< "$work/entry.out"
  local line
  read -r -t 60 line <&4 || fail "the entry window never came up"
  [ "$line" = ready ] || fail "the entry window said \"$line\""
}
entry() {
  echo "$*" >&3
  local line
  read -r -t 30 line <&4 || fail "the entry did not answer \"$*\""
  echo "$line"
}

# Its stage timing lines tell when the start-up preparation (the model) is done.
first_start() {
  local wrapper
  read -r -a wrapper <<< "${CORVANE_WRAPPER:-}"
  CORVANE_TIMINGS=1 "${wrapper[@]}" "$program" > "$work/corvane.log" 2>&1 &
  corvane_pid=$!
  if [ ${#wrapper[@]} -gt 0 ]; then
    wrapper_pid=$corvane_pid corvane_pid=""
    wrapped_started() { corvane_pid=$(pgrep -P "$wrapper_pid" -x "$(basename "$program")"); }
    wait_for 60 "the program under \"$CORVANE_WRAPPER\"" wrapped_started || fail "the wrapper never started it"
  fi
  wait_for 120 "the hub window" running_and has_window Corvane || fail "no hub window"
  wait_for 30 "the entry window to be found" find_entry || fail "the entry window is not on the screen"
  # Where the hub leaves room for it, as a user would place it.
  xdotool windowmove "$entry_wid" 700 840 >/dev/null || fail "the entry window did not move"
  wait_for 180 "the start-up preparation" running_and prepared || fail "the model was never prepared"
}
# Corvane started again after it ended, its log begun afresh.
relaunch() {
  : > "$work/corvane.log"
  CORVANE_TIMINGS=1 "$program" > "$work/corvane.log" 2>&1 &
  corvane_pid=$!
  wait_for 180 "the relaunch's start-up preparation" running_and prepared || fail "the relaunch never got ready"
}
# A dictation can start once the model is installed from the resources and loaded by the worker;
# before that a start is refused as busy.
prepared() { grep -q "stage=startup_prepare event=end" "$work/corvane.log"; }
inserted_count() {
  sqlite3 "file:$db?mode=ro" "select count(*) from dictations where insertion_status = 'inserted'"
}
# grep reads all of a listing: with -q it would stop at the first match, and under pipefail the
# lister's next write then fails the whole check (xwininfo writes the tree in pieces).
has_window() { xwininfo -root -tree 2>/dev/null | grep "\"$1\"" >/dev/null; }
# xdotool's search reads every window's attributes and dies of BadWindow when one of Corvane's
# windows goes away meanwhile: find the entry's id by retrying, then name it directly.
entry_wid=""
find_entry() {
  entry_wid=$(xdotool search --onlyvisible --name '^Corvane entry test$' 2>/dev/null | head -n 1)
  [ -n "$entry_wid" ]
}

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

# Whether the program that ended with STATUS ended well: with status 0, or where the leak checker
# itself crashed while it stopped the program's threads at exit (its tracer, under a loaded
# machine's ptrace), which says nothing of the program: a leak or a memory error it found still
# fails.
ended_well() {
  [ "$1" -eq 0 ] && return 0
  grep -q "LeakSanitizer has encountered a fatal error" "$work/corvane.log" 2>/dev/null &&
    ! grep -q "ERROR: \(LeakSanitizer\|AddressSanitizer\|UndefinedBehaviorSanitizer\)\|runtime error:" \
      "$work/corvane.log" || return 1
  echo "note: the leak checker crashed at the program's exit (status $1); no leak was reported"
}

# The tray's Quit, and the program (WHO, for the message) ending with status 0.
quit_from_tray() {
  tray_click "Quit Corvane" "${2:-}"
  local status=0
  wait "$corvane_pid" || status=$?
  corvane_pid=""
  ended_well "$status" || fail "$1 ended with status $status after Quit"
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

# The microphone check of the onboarding: the input played until the page says it heard it.
microphone_ready() { shows "Your microphone is ready."; }
play_input() { paplay --device=micsink "$work/input.wav"; }
hear_voice() {
  retry 60 0 "the microphone check to hear the voice" play_input microphone_ready ||
    fail "the microphone check never heard the voice"
}
# A shortcut captured by the page (Settings' or the onboarding's) from KEYS pressed, which it
# then shows as SHOWN; the keys are pressed again until it has taken them. The page may need EACH
# seconds (0 by default) to show a press: a second press within that time would be a test of its
# own (the onboarding's next step tests a shortcut by its press).
capture_shortcut() {
  local keys=$1 shown=$2 seconds=$3 each=${4:-0}
  capture_press() { xdotool key "$keys"; }
  capture_shown() { shows "$shown"; }
  retry "$seconds" "$each" "the capture to show $shown" capture_press capture_shown
}

# The onboarding as a user passes it with the default shortcut free: the microphone check hears
# the voice, the shortcut is held and released, the practice dictated and a first use chosen. The
# benchmarks start from there, on the hub's history, so that no onboarding step holds the
# microphone (its check) or the shortcut (its practice) between their dictations.
pass_onboarding() {
  show_when "Let Corvane hear you"
  hear_voice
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

# The start every stage but the first-start one makes: the desktop with Alt+Space free, the sound
# server, the entry, and the onboarding passed with the default shortcut; the hub shows its
# history. SECONDS is the input's length.
start_onboarded() {
  start_desktop --alt-space-free
  start_sound_server "${1:-4}"
  start_entry
  first_start
  pass_onboarding
}
start_benchmark() {
  runs=$1 seconds=$2
  whole_app_init --no-screenshots "$3" "$4" "$5" /bin/false "$6" "$7"
  start_onboarded "$seconds"
}
