# Shell helpers for the desktop tests that meet a program as a user does: a window manager and a
# tray host in the test's X session, as on a desktop; sourced (after processes.sh), not run.
# CORVANE_WINDOW_MANAGER chooses the desktop: openbox (the default) with trayer as its tray host,
# or icewm, whose own taskbar holds the tray; each in its stock configuration.
#
#   start_window_manager [--alt-space-free]
#       the window manager with Debian's stock configuration; answers once it manages the screen.
#       The stock configuration binds Alt+Space to its window menu, as most desktops do;
#       --alt-space-free leaves that one binding out.
#   restart_window_manager [--alt-space-free]
#       ends the running window manager and starts it again.
#   start_tray_host
#       the tray: trayer at the bottom right under openbox, icewm's taskbar under icewm; answers
#       once it is on the screen.
#   tray_icon_centre
#       prints "X Y", the centre of the tray's one icon, once an icon is docked there.
#   stop_desktop_shell
#       ends both and waits for them; the caller's EXIT trap runs it.
#   window_manager_takes_alt_space
#       1 when the stock window manager's Alt+Space keeps a program from taking it: openbox grabs
#       its keys on the screen's root window. icewm grabs them on each window's frame, below a
#       program's grab on the root, which it so leaves free: 0.
# Every wait has a deadline and says what it waited for.

window_manager=${CORVANE_WINDOW_MANAGER:-openbox}
case $window_manager in
  openbox | icewm) ;;
  *)
    echo "CORVANE_WINDOW_MANAGER: openbox or icewm, not \"$window_manager\"" >&2
    exit 2
    ;;
esac
window_manager_pid="" tray_host_pid=""
window_manager_takes_alt_space=1
[ "$window_manager" != icewm ] || window_manager_takes_alt_space=0
desktop_shell_dir=$(mktemp -d)

window_manager_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

start_window_manager() {
  local config=()
  if [ "${1:-}" = --alt-space-free ]; then
    case $window_manager in
      openbox)
        sed '/<keybind key="A-space">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml > "$desktop_shell_dir/rc.xml"
        config=(--config-file "$desktop_shell_dir/rc.xml")
        ;;
      icewm)
        # Its preferences file holds what differs from the built-in defaults.
        echo 'KeyWinMenu=""' > "$desktop_shell_dir/preferences"
        config=(--config="$desktop_shell_dir/preferences")
        ;;
    esac
  fi
  "$window_manager" "${config[@]}" > "${DESKTOP_SHELL_LOG:-/dev/null}" 2>&1 &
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
  if [ "$window_manager" = icewm ]; then
    # The taskbar's tray, made again whenever the window manager starts again.
    tray_host_window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "SystemTray": .*/\1/p' | head -n 1)
  else
    tray_host_window=$(xdotool search --onlyvisible --class '^trayer$' 2>/dev/null | head -n 1)
  fi
  [ -n "$tray_host_window" ]
}

# Now and then trayer, started just after the window manager, runs on without ever mapping its
# window (seen in 2 of 12 starts on a loaded machine; a second start maps it at once): a start
# that shows nothing within 10 s is ended and made again.
start_tray_host() {
  if [ "$window_manager" = icewm ]; then
    wait_for 30 "icewm's taskbar tray" tray_host_mapped
    return
  fi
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
  if [ "$window_manager" = icewm ]; then tray_host_mapped || return 1; fi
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
  rm -rf "$desktop_shell_dir"
}
