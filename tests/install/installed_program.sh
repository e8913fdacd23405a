#!/usr/bin/env bash
# The program as `cmake --install` lays it out, in a prefix whose path has a space: the command
# bin/corvane, the program's own directory lib/corvane with its resources and worker, a desktop
# entry the desktop's validator accepts, its icons, and nothing that still points into the build
# tree. The installed command starts the program (its hub window comes up) and a TERM ends it with
# status 0. The tarball's layout (the program's own directory as the root) starts as well.
# Run inside tests/support/desktop_session.sh. Usage: installed_program.sh BUILD_DIR SCREEN_SHOT SHOTS_DIR
set -euo pipefail
build=$1 screen_shot=$2 shots=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"
work=$(mktemp -d)
mkdir -p "$shots"
on_exit 'rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  "$screen_shot" "$shots/failure.png" || true
  echo "--- the program's output:"
  cat "$work/corvane.log" 2>/dev/null || true
  exit 1
}
# The window is on the screen (not only made): what a user would see.
window_shown() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
prepared() { grep -q "stage=startup_prepare event=end" "$work/corvane.log"; }

prefix="$work/a prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "the install failed"; }

entry="$prefix/share/applications/sh.zarqo.velloth.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx "Exec=corvane" "$entry" || fail "the desktop entry does not start the installed command"
for size in 32x32 128x128 256x256; do
  [ -s "$prefix/share/icons/hicolor/$size/apps/sh.zarqo.velloth.png" ] || fail "no $size icon"
done
[ "$(readlink -f "$prefix/bin/corvane")" = "$(readlink -f "$prefix/lib/corvane/bin/Corvane")" ] ||
  fail "bin/corvane is not the installed program"
[ -x "$prefix/lib/corvane/resources/ultra-worker/zarqo-ultra-worker" ] || fail "no installed worker"
[ -s "$prefix/lib/corvane/resources/sounds/recording-stop.wav" ] || fail "no sounds in the resources"
# Every installed program and library finds its libraries beside itself, never in the build tree.
while IFS= read -r -d '' file; do
  if head -c 4 "$file" | grep -q "ELF"; then
    runpath=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case "$runpath" in
      "" | '$ORIGIN'*) ;;
      *) fail "$file looks for its libraries in $runpath" ;;
    esac
  fi
done < <(find "$prefix" -type f -print0)

# Starts the program at $1 and ends it with a TERM, which it answers with status 0.
start_and_quit() {
  local program=$1 name=$2
  CORVANE_TIMINGS=1 "$program" >"$work/corvane.log" 2>&1 &
  track $!
  local pid=$!
  running_and() { alive "$pid" || fail "the $name program ended"; "$@"; }
  wait_for 120 "the $name program's hub window" running_and window_shown Corvane || fail "no hub window"
  wait_for 120 "the $name program's start-up preparation" running_and prepared || fail "not prepared"
  # The page has drawn its text once the picture is more than a plain window (a few kilobytes).
  painted() { "$screen_shot" "$shots/$name.png" && [ "$(stat -c %s "$shots/$name.png")" -gt 20000 ]; }
  wait_for 120 "the $name program's page drawn" running_and painted || fail "the page was never drawn"
  kill -TERM "$pid"
  local status=0
  wait_tracked || status=$?
  [ "$status" -eq 0 ] || fail "the $name program ended with status $status on TERM"
}
start_and_quit "$prefix/bin/corvane" installed

# The tarball's install: what CPack's TGZ generator packs.
bundle="$work/bundle"
cmake -DCMAKE_INSTALL_PREFIX="$bundle" -DCORVANE_INSTALL_AS_BUNDLE=ON -P "$build/cmake_install.cmake" \
  >"$work/bundle.log" || { cat "$work/bundle.log"; fail "the tarball's install failed"; }
[ -x "$bundle/bin/Corvane" ] && [ -d "$bundle/resources/sounds" ] || fail "the tarball has no bin/Corvane beside resources/"
[ ! -e "$bundle/share" ] && [ ! -e "$bundle/lib/corvane" ] && [ ! -e "$bundle/corvane-bundle" ] ||
  fail "the tarball holds more than the program's own directory: $(ls "$bundle")"
start_and_quit "$bundle/bin/Corvane" bundled
echo "installed and bundled programs started and quit"
