#!/bin/sh
# Runs a desktop test program in a private X server (Xvfb) and session bus, with a private home
# and runtime directory, and what WebKitGTK needs under Xvfb here. Usage: desktop_session.sh PROGRAM [ARGS...]
# CORVANE_XVFB_OPTIONS adds options to the X server's (split at spaces), e.g. "-r" for no key
# repeat.
set -eu
# A machine without the X server or the session bus cannot run the test: 77 is CTest's Skipped.
for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
session=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$session"' EXIT
mkdir -m 0700 "$session/home" "$session/runtime"
export HOME="$session/home"
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_DATA_HOME="$session/home/.local/share"
export XDG_CACHE_HOME="$session/home/.cache"
export XDG_CONFIG_HOME="$session/home/.config"
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
export CORVANE_EXPECT_DISPLAY=1
# WebKit and the desktop's libraries keep some memory for the process's life, and JavaScriptCore's
# objects trip UBSan's type check: every desktop test gets the suppressions, not only those that
# remember to ask (a sanitized build honours them; an unsanitized one ignores the variables).
support=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$support/desktop_lsan.supp"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}:suppressions=$support/desktop_ubsan.supp"
unset WAYLAND_DISPLAY
# The X server picks a free display itself and writes its number (-displayfd): parallel runs
# that guess a free number, as `xvfb-run -a` does, can both take the same one. The server is
# started outside the session bus, so each run gets an accessibility bus of its own (see RECIPES).
# -noreset: by default the server resets when its last client disconnects, dropping every grab,
# window and property, so a test whose clients come and go (xdotool, a second connection) would
# lose what an earlier step set up.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset ${CORVANE_XVFB_OPTIONS:-} \
  3>"$session/display" 2>"$session/xvfb.log" &
server=$!
waited=0
until [ -s "$session/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$waited" -ge 1200 ]; then
    echo "the X server did not start:" >&2
    cat "$session/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
  waited=$((waited + 1))
done
export DISPLAY=":$(cat "$session/display")"
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
