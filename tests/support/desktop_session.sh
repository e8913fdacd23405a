#!/bin/sh
# Runs a desktop test program in a private X server (Xvfb) and session bus, with a private home
# and runtime directory, and what WebKitGTK needs under Xvfb here. Usage: desktop_session.sh PROGRAM [ARGS...]
set -eu
session=$(mktemp -d)
trap 'rm -rf "$session"' EXIT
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
unset WAYLAND_DISPLAY
# xvfb-run outside: each run then gets an accessibility bus of its own (see RECIPES).
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$@"
