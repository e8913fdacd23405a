# Shell helpers for the desktop tests that meet a program as a user does: a window manager and a
# tray host in the test's X session, as on a desktop; sourced (after processes.sh), not run.
#
#   start_window_manager [RC_XML]
#       openbox with Debian's stock configuration (or RC_XML); answers once it manages the screen.
#       The stock configuration binds Alt+Space to its window menu, as most desktops do.
#   restart_window_manager [RC_XML]
#       ends the running window manager and starts it again with RC_XML (or the stock one).
#   start_tray_host
#       trayer at the bottom right, holding the system tray; answers once its window is mapped.
#   tray_icon_centre
#       prints "X Y", the centre of the tray host's one icon, once an icon is docked there.
#   stop_desktop_shell
#       ends both and waits for them; the caller's EXIT trap runs it.
# Every wait has a deadline and says what it waited for.

window_manager_pid="" tray_host_pid=""

window_manager_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

start_window_manager() {
  local config=()
  [ -z "${1:-}" ] || config=(--config-file "$1")
  openbox "${config[@]}" > "${DESKTOP_SHELL_LOG:-/dev/null}" 2>&1 &
  window_manager_pid=$!
  wait_for 30 "the window manager to manage the screen" window_manager_ready
}

restart_window_manager() {
  if [ -n "$window_manager_pid" ]; then
    kill "$window_manager_pid" 2>/dev/null || true
    wait "$window_manager_pid" 2>/dev/null || true
  fi
  window_manager_pid=""
  # The ended one's check window is gone, but the root keeps naming it: the wait below is for the
  # new one's.
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
  start_window_manager "$@"
}

tray_host_window=""
tray_host_mapped() {
  tray_host_window=$(xdotool search --onlyvisible --class '^trayer$' 2>/dev/null | head -n 1)
  [ -n "$tray_host_window" ]
}

# Now and then trayer, started just after the window manager, runs on without ever mapping its
# window (seen in 2 of 12 starts on a loaded machine; a second start maps it at once): a start
# that shows nothing within 10 s is ended and made again.
start_tray_host() {
  local try
  for try in 1 2 3; do
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
      >> "${DESKTOP_SHELL_LOG:-/dev/null}" 2>&1 &
    tray_host_pid=$!
    if wait_for 10 "the tray host's window (start $try of 3)" tray_host_mapped; then return 0; fi
    kill "$tray_host_pid" 2>/dev/null || true
    wait "$tray_host_pid" 2>/dev/null || true
    tray_host_pid=""
  done
  return 1
}

# The desktop without its tray host, as a stock desktop that shows no tray icons.
stop_tray_host() {
  [ -n "${tray_host_pid:-}" ] || return 0
  kill "$tray_host_pid" 2>/dev/null || true
  wait "$tray_host_pid" 2>/dev/null || true
  tray_host_pid="" tray_host_window=""
}

# The tray host is as wide as its icons (2 pixels while it holds none): with one icon docked, the
# icon is at its centre.
tray_icon_centre() {
  local info x y width height
  info=$(xwininfo -id "$tray_host_window" 2>/dev/null) || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p' <<< "$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p' <<< "$info")
  width=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<< "$info")
  height=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<< "$info")
  [ -n "$x" ] && [ -n "$width" ] && [ "$width" -ge 16 ] || return 1
  echo "$((x + width / 2)) $((y + height / 2))"
}

stop_desktop_shell() {
  local pid
  for pid in $tray_host_pid $window_manager_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $tray_host_pid $window_manager_pid; do wait "$pid" 2>/dev/null || true; done
  tray_host_pid="" window_manager_pid=""
}
