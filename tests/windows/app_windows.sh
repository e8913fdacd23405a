#!/bin/sh
# The application's windows as a user meets them: at the start only the hub is on the screen
# (the scratchpad, notetaker and bar windows exist, hidden); the close control of the hub's title
# area hides it and the program keeps running; a second launch brings it back. The hub carries
# the icon in the sizes the desktop picks from. Screenshots of each state go to
# SCREENSHOTS. Run inside tests/support/desktop_session.sh.
# Usage: app_windows.sh PATH_TO_CORVANE PATH_TO_SCREEN_SHOT SCREENSHOTS PATH_TO_SCREEN_TEXT
set -eu
program=$1
shot=$2
shots=$3
screen_text=$4
mkdir -p "$shots"
log="$HOME/app.log"
# On the accessibility bus, where the test finds the close control.
env -u NO_AT_BRIDGE "$program" > "$log" 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true' EXIT

fail() { echo "$1"; cat "$log"; exit 1; }
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended: $1"; }
# Polls CONDITION for up to 30 s; MESSAGE says what did not happen.
wait_for() {
  i=0
  while ! eval "$1"; do
    i=$((i + 1))
    if [ "$i" -gt 300 ]; then fail "timed out: $2"; fi
    alive "$2"
    sleep 0.1
  done
}
shown() { xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; }
exists() { xdotool search --name "^$1\$" > /dev/null 2>&1; }

wait_for 'shown Corvane' "the hub was never shown"
# The hub offers the desktop its icon at 32 px (the built-in one) and as the bundle's larger
# picture, so a task switcher need not scale up the small one.
hub_id=$(xdotool search --onlyvisible --name '^Corvane$' | head -n 1)
icons=$(xprop -id "$hub_id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 32 128; do
  case "$icons" in
    *"Icon ($size x $size)"*) ;;
    *) fail "the hub's window icons are [$icons]: none of $size x $size" ;;
  esac
done
# The others exist hidden, never mapped (the simulated shell's tests check that they exist).
for title in Scratchpad Notetaker "Corvane Bar"; do
  if shown "$title"; then fail "$title is on the screen at the start"; fi
done
# Only the picture needs the page painted; no check depends on it.
sleep 2
"$shot" "$shots/app-start-hub-only.png" || fail "no screenshot"

# The close control, where the desktop's decoration layout put it: clicked with the pointer.
where=""
close_control() { where=$("$screen_text" --where "$app" Close 2>/dev/null) && [ -n "$where" ]; }
wait_for 'close_control' "the hub's title area shows no close control"
# shellcheck disable=SC2086
xdotool mousemove --sync $where
"$shot" "$shots/app-hub-close-hovered.png" || fail "no screenshot"
xdotool click 1
wait_for '! shown Corvane' "the hub's close button did not hide it"
exists Corvane || fail "the hub was destroyed"
alive "after the hub was closed"
"$shot" "$shots/app-hub-closed.png" || fail "no screenshot"

# A second launch tells the running program, which shows its hub again.
timeout 300 "$program" || fail "the second launch did not end cleanly"
wait_for 'shown Corvane' "the second launch did not bring the hub back"
alive "after the second launch"
"$shot" "$shots/app-hub-shown-again.png" || fail "no screenshot"

# With no page holding its work back, a stop signal still ends the program cleanly.
kill -TERM "$app"
status=0
wait "$app" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then fail "the program ended with status $status"; fi
echo "only the hub at the start; closed it hides and the program runs on; a second launch shows it"
