#!/usr/bin/env bash
# The layer check on small trees: each case lays out a few files and says whether the check must
# pass, and which file:line and rule it must report when it fails.
set -uo pipefail
check="$1"
# The interpreter CMake found (Debian's); a version manager's shim on PATH costs seconds a start.
python=${2:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED_STATUS EXPECTED_TEXT FILE=INCLUDE...
case_() {
  local name=$1 status=$2 text=$3
  shift 3
  local root="$work/$name"
  mkdir -p "$root"
  for spec in "$@"; do
    local file=${spec%%=*} include=${spec#*=}
    mkdir -p "$root/$(dirname "$file")"
    touch "$root/$file"
    case $include in
      "") ;;
      \<*) printf '#pragma once\n#include %s\n' "$include" >>"$root/$file" ;;
      *) printf '#pragma once\n#include "%s"\n' "$include" >>"$root/$file" ;;
    esac
  done
  check_tree "$name" "$root" "$status" "$text"
}

# check_tree NAME ROOT EXPECTED_STATUS EXPECTED_TEXT: the check of a tree laid out by hand.
check_tree() {
  local out rc
  out=$("$python" "$check" "$2" 2>&1)
  rc=$?
  if [ "$rc" -ne "$3" ] || ! grep -qF -- "$4" <<<"$out"; then
    echo "FAILED: $1: status $rc (wanted $3), output lacks '$4':"
    echo "$out"
    failures=$((failures + 1))
  fi
}

case_ allowed_directions 0 "0 broken rules" \
  "foundation/base/clock.hpp=" "native/platform/shell.hpp=base/clock.hpp" \
  "native/platform/linux/gtk_shell.hpp=platform/shell.hpp" "src/history/store.hpp=platform/shell.hpp" \
  "src/app_context/handle.hpp=platform/shell.hpp" "src/lib/setup.cpp=platform/linux/gtk_shell.hpp" \
  "src/events/emitter.hpp=platform/shell.hpp" "src/history/deletion.cpp=events/emitter.hpp" \
  "src/native_bar/bar_state.cpp=history/store.hpp" "src/lib/run.cpp=native_bar/bar_state.cpp"
case_ foundation_reaches_core 1 "foundation/base/clock.hpp:2: includes src/history/store.hpp (core)" \
  "src/history/store.hpp=" "foundation/base/clock.hpp=history/store.hpp"
case_ core_names_linux 1 "src/history/store.cpp:2: includes native/platform/linux/gtk_shell.hpp (platform linux)" \
  "native/platform/linux/gtk_shell.hpp=" "src/history/store.cpp=platform/linux/gtk_shell.hpp"
case_ interface_builds_default 1 "native/platform/sound.cpp:2: includes native/platform/linux/pulse.hpp" \
  "native/platform/linux/pulse.hpp=" "native/platform/sound.cpp=linux/pulse.hpp"
case_ native_reaches_core 1 "native/sound/play.cpp:2: includes src/settings/settings.hpp (core)" \
  "src/settings/settings.hpp=" "native/sound/play.cpp=settings/settings.hpp"
case_ core_reaches_application 1 "src/windows/hub.cpp:2: includes src/lib/menus.hpp (application)" \
  "src/lib/menus.hpp=" "src/windows/hub.cpp=lib/menus.hpp"
case_ core_reaches_controller 1 "src/settings_update/update.cpp:2: includes src/native_bar/bar_state.hpp (controller)" \
  "src/native_bar/bar_state.hpp=" "src/settings_update/update.cpp=native_bar/bar_state.hpp"
case_ core_services_reach_core 1 "src/events/payloads.hpp:2: includes src/editor_insertion/request.hpp (core)" \
  "src/editor_insertion/request.hpp=" "src/events/payloads.hpp=editor_insertion/request.hpp"
case_ app_context_reaches_core 1 "src/app_context/handle.hpp:2: includes src/history/store.hpp (core)" \
  "src/history/store.hpp=" "src/app_context/handle.hpp=history/store.hpp"
case_ worker_reaches_linux 1 "native/ultra-worker/Sources/UltraWorker/Worker.cpp:2: includes native/platform/linux/cld2.hpp" \
  "native/platform/linux/cld2.hpp=" "native/ultra-worker/Sources/UltraWorker/Worker.cpp=platform/linux/cld2.hpp"
case_ worker_main_picks_linux 0 "0 broken rules" \
  "native/platform/linux/cld2.hpp=" "native/ultra-worker/Sources/UltraWorker/main.cpp=platform/linux/cld2.hpp"
# The desktop libraries stay behind the Linux platform; a standard or foundation library does not.
case_ desktop_libraries_behind_linux 0 "0 broken rules" \
  "native/platform/linux/curl_https_client.cpp=<curl/curl.h>" "src/lib/bar_panel.hpp=<gtk/gtk.h>" \
  "native/platform/https_client.hpp=<string>" "foundation/unicode/case.cpp=<unicode/ustring.h>"
case_ interface_names_desktop_library 1 "native/platform/https_client.cpp:2: includes <curl/curl.h>, a desktop library" \
  "native/platform/https_client.cpp=<curl/curl.h>"
case_ core_names_desktop_library 1 "src/shortcut/keys.cpp:2: includes <X11/Xlib.h>, a desktop library" \
  "src/shortcut/keys.cpp=<X11/Xlib.h>"
# Only the application's start installs the platform for the native layer.
root="$work/installs"
mkdir -p "$root/src/lib" "$root/src/notetaker" "$root/native/platform"
printf 'void install_platform(Platform platform);\n' >"$root/native/platform/platform.hpp"
printf '  platform::install_platform(platform);\n' >"$root/src/lib/app_run.cpp"
if ! out=$("$python" "$check" "$root"); then
  echo "FAILED: installs: the start's installation was reported: $out"; failures=$((failures + 1))
fi
printf '  s.platform.speech_recognizer = made;\n  platform::install_platform(s.platform);\n' \
  >"$root/src/notetaker/setup.cpp"
if out=$("$python" "$check" "$root"); then
  echo "FAILED: installs: a second installation passed"; failures=$((failures + 1))
elif ! grep -qF "src/notetaker/setup.cpp:2: installs the platform" <<<"$out"; then
  echo "FAILED: installs: the second installation not named: $out"; failures=$((failures + 1))
fi

case_ core_cycle 1 "core modules include each other in a cycle (history, store)" \
  "src/history/a.hpp=store/b.hpp" "src/store/b.hpp=history/a.hpp"

# An exception lets one include through, and one that no longer occurs is itself an error.
root="$work/exceptions"
mkdir -p "$root/src/lib" "$root/src/windows" "$root/scripts"
printf '#include "lib/menus.hpp"\n' >"$root/src/windows/hub.cpp"
touch "$root/src/lib/menus.hpp"
printf '# comment\nsrc/windows/hub.cpp src/lib/menus.hpp\n' >"$root/scripts/layer-exceptions"
if ! "$python" "$check" "$root" >/dev/null; then
  echo "FAILED: exceptions: a listed include was reported"; failures=$((failures + 1))
fi
printf 'src/windows/other.cpp src/lib/menus.hpp\n' >>"$root/scripts/layer-exceptions"
if out=$("$python" "$check" "$root"); then
  echo "FAILED: exceptions: a stale exception passed"; failures=$((failures + 1))
elif ! grep -qF "no longer occurs" <<<"$out"; then
  echo "FAILED: exceptions: stale exception not named: $out"; failures=$((failures + 1))
fi

# A layer's CMake target links only the targets of the layers it may include.
root="$work/links"
mkdir -p "$root/foundation/base"
touch "$root/foundation/base/clock.hpp"
printf 'target_link_libraries(corvane_core PUBLIC corvane_native corvane_platform)\n' >"$root/CMakeLists.txt"
check_tree links_allowed "$root" 0 "0 broken rules"
printf 'target_link_libraries(corvane_platform\n  PUBLIC corvane_unicode corvane_core)\n' >>"$root/CMakeLists.txt"
check_tree links_interface_to_core "$root" 1 \
  "CMakeLists.txt:2: corvane_platform (platform interfaces) links corvane_core (core)"

# tests/ mirrors the code's folders; the kinds of test and support folders stand apart.
root="$work/mirror"
mkdir -p "$root/src/history" "$root/native/ultra-worker/Sources/UltraRuntime" "$root/tests/history/support" \
  "$root/tests/e2e/lib" "$root/tests/ultra-worker/UltraRuntime"
check_tree mirror "$root" 0 "0 broken rules"
mkdir -p "$root/tests/native/lane"
check_tree mirror_unmirrored "$root" 1 "tests/native: mirrors no folder of foundation, src, native"

# The document's layer table is the check's own: the printed one passes, any other fails.
root="$work/document"
mkdir -p "$root/foundation/base" "$root/docs"
touch "$root/foundation/base/clock.hpp"
{ echo "# Map"; "$python" "$check" --layer-table; echo; } >"$root/docs/ARCHITECTURE.md"
check_tree document_table "$root" 0 "0 broken rules"
sed -i 's/^| foundation | .*/| foundation | `foundation\/base` | nothing of ours |/' "$root/docs/ARCHITECTURE.md"
check_tree document_table_changed "$root" 1 "docs/ARCHITECTURE.md:2: the layer table differs"

# The core modules' includes of each other follow scripts/core-dependencies where the tree has it:
# a listed edge passes, an edge not listed fails at its include, and a listed one that no longer
# occurs fails.
root="$work/dependencies"
mkdir -p "$root/src/history" "$root/src/store" "$root/src/settings" "$root/scripts"
printf '#include "store/db.hpp"\n' >"$root/src/history/rows.cpp"
touch "$root/src/store/db.hpp" "$root/src/settings/read.hpp"
printf '# comment\nhistory: store\n' >"$root/scripts/core-dependencies"
check_tree dependencies_listed "$root" 0 "0 broken rules"
printf '#include "settings/read.hpp"\n' >"$root/src/store/db.hpp"
check_tree dependencies_not_listed "$root" 1 \
  "src/store/db.hpp:1: includes src/settings/read.hpp; the core module store may include only"
printf 'history: store\nstore: settings\nsettings: store\n' >"$root/scripts/core-dependencies"
check_tree dependencies_stale "$root" 1 "settings no longer includes store"

if ((failures)); then echo "$failures layer check cases failed"; exit 1; fi
echo "all layer check cases passed"
