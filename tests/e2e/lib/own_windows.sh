# shellcheck shell=bash disable=SC2154 # whole_app.sh's state
# Corvane's own windows on the screen, for the stages that use them beside other programs: where a
# window is, the bar's scratchpad control, which window is active, and the pointer's clicks that
# make the scratchpad or the hub the active window. Sourced by the stages after whole_app.sh,
# whose helpers it uses (click, fail, running_and, shot, show_when, wait_for, has_window).
# "X Y WIDTH HEIGHT" of the widest top-level window named NAME (the bar's may share the hub's).
window_geometry() {
  xwininfo -root -tree 2>/dev/null |
    sed -n "s/.*\"$1\": (.*) *\([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\)$/\3 \4 \1 \2/p" |
    sort -k3,3n | tail -n 1 | grep .
}
window_id() { xwininfo -name "$1" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'; }
bar_at="" # "X Y" of the bar window sized WIDTHxHEIGHT
bar_sized() {
  bar_at=$(xwininfo -root -tree 2>/dev/null | sed -n "s/.* $1x$2+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\)$/\1 \2/p" | head -n 1)
  [ -n "$bar_at" ]
}
# The scratchpad opened from the bar: the pointer on the idle bar's pill expands it (SHOT names
# the screenshot of the expanded bar), and its Scratchpad control (the third, at 138..170 of the
# expanded bar's 224 points, 2..34 above its bottom edge) is clicked.
open_scratchpad() {
  local x y
  wait_for 60 "the idle bar" running_and bar_sized 40 10 || fail "no idle bar on the screen"
  read -r x y <<< "$bar_at"
  # The last step as a pointer device makes it: the bar follows the device's moves, and
  # xdotool's mousemove is a warp, which no device makes.
  xdotool mousemove --sync $((x + 19)) $((y + 4)) mousemove_relative 1 1 ||
    fail "the pointer did not move to the bar"
  wait_for 30 "the bar to expand under the pointer" running_and bar_sized 224 76 ||
    fail "the bar did not expand under the pointer"
  shot "$1"
  read -r x y <<< "$bar_at"
  xdotool mousemove --sync $((x + 154)) $((y + 76 - 18)) click 1 || fail "the pointer did not click the bar"
  wait_for 120 "the scratchpad window" running_and has_window Scratchpad || fail "the bar opened no scratchpad"
  show_when "Note title"
}
# The window manager's active window is the one named NAME.
active_is() {
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$active" ] && xprop -id "$active" WM_NAME 2>/dev/null | grep -qx "WM_NAME([A-Z0-9_]*) = \"$1\""
}
# The pointer in the scratchpad's editor, below the hub's bottom edge.
scratchpad_point() {
  local pad hub x y w h hub_y hub_h top
  pad=$(window_geometry Scratchpad) && hub=$(window_geometry Corvane) || return 1
  read -r x y w h <<< "$pad"
  read -r _ hub_y _ hub_h <<< "$hub"
  top=$((hub_y + hub_h > y ? hub_y + hub_h : y))
  [ "$top" -lt $((y + h)) ] || return 1
  echo "$((x + w / 2)) $(((top + y + h) / 2))"
}
focus_scratchpad() {
  local at
  at=$(scratchpad_point) || fail "the scratchpad has no place on the screen"
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove --sync $at click 1 || fail "the pointer did not click the scratchpad"
  wait_for 30 "the scratchpad to be the active window" running_and active_is Scratchpad ||
    fail "a click in the scratchpad did not make it the active window"
}
focus_hub() {
  click "Dictation"
  wait_for 30 "the hub to be the active window" running_and active_is Corvane ||
    fail "a click in the hub did not make it the active window"
}
# Where neither of Corvane's windows covers the other's place for a click: the hub keeps the top
# left, the scratchpad its lower left below the hub. The hub at its least height (560), as a user
# makes room for the scratchpad's editor below it: at its first height it covers all of the editor
# but a strip above the footer once it is in front.
arrange_own_windows() {
  xdotool windowmove "$(window_id Scratchpad)" 0 480 >/dev/null || fail "the scratchpad did not move"
  focus_hub
  xdotool getactivewindow windowsize 1120 560 >/dev/null || fail "the hub was not resized"
  hub_short() { local hub && hub=$(window_geometry Corvane) && [ "$(echo "$hub" | cut -d' ' -f4)" -le 600 ]; }
  wait_for 30 "the hub to take its new height" running_and hub_short ||
    fail "the hub kept its height: $(window_geometry Corvane)"
}
# The WM_NAME of the topmost client window at the screen point X Y, in the window manager's
# stacking order (the layer above ordinary windows included).
window_on_top_at() {
  local x=$1 y=$2 id top="" wx wy ww wh
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -n 's/.*# //p' | tr -d ,); do
    read -r wx wy ww wh <<< "$(xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print x, y, w, h }')"
    [ -n "$wh" ] || continue
    if [ "$x" -ge "$wx" ] && [ "$y" -ge "$wy" ] && [ "$x" -lt $((wx + ww)) ] && [ "$y" -lt $((wy + wh)) ]; then
      top=$id
    fi
    wh=""
  done
  [ -n "$top" ] && xprop -id "$top" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'
}
