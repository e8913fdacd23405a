#!/usr/bin/env bash
# The lock annotations of foundation/base/thread_annotations.hpp, the annotated corvane::Mutex and the
# PoisonableMutex do their work: clang's analysis accepts a guarded type used rightly and refuses
# each misuse in tests/fixtures/thread_annotations/counter.cpp with its own message, and so for
# the dictation and note-taker coordinators' and the insertion context's real locks in
# coordinators.cpp (their stated orders, their guarded state); other compilers build the same
# files, misuses and all, with the annotations as nothing. Without clang-14 (scripts/setup --fuzz
# installs it) the test cannot run and exits 77, CTest's Skipped.
# Usage: thread_annotations_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
fixtures="$source_dir/tests/fixtures/thread_annotations"
clang=clang++-14
if ! command -v "$clang" >/dev/null 2>&1; then
  echo "skipped: $clang is not installed"
  exit 77
fi
failures=0
compile() { # FIXTURE COMPILER DEFINE...
  local fixture=$fixtures/$1.cpp compiler=$2
  shift 2
  "$compiler" -std=c++20 -fsyntax-only -I"$source_dir/foundation" -I"$source_dir/src" -I"$source_dir/native" \
    -I"$source_dir/native/include" "$@" "$fixture" 2>&1
}
# case FIXTURE NAME DEFINE EXPECTED_TEXT (an empty text: clang must accept the file without a word)
case_() {
  local fixture=$1 name=$2 define=$3 text=$4 out rc
  out=$(compile "$fixture" "$clang" -Wthread-safety -Wthread-safety-beta -Werror=thread-safety \
    ${define:+-D"$define"})
  rc=$?
  if [ -z "$text" ]; then
    if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
      echo "FAILED: $name: clang refused the right use (status $rc):"
      echo "$out"
      failures=$((failures + 1))
    fi
  elif [ "$rc" -eq 0 ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED: $name: status $rc (wanted a refusal), output lacks '$text':"
    echo "$out"
    failures=$((failures + 1))
  fi
}

counter_cases=(
  "right_use||"
  "other_annotations_first|OTHER_ANNOTATIONS_FIRST|"
  "unlocked_write|FAULT_UNLOCKED_WRITE|writing variable 'count_' requires holding mutex 'mutex_' exclusively"
  "unlocked_call|FAULT_UNLOCKED_CALL|calling function 'add_locked' requires holding mutex 'mutex_' exclusively"
  "predicate_unannotated|FAULT_PREDICATE_UNANNOTATED|reading variable 'count_' requires holding mutex 'mutex_'"
  "write_after_unlock|FAULT_WRITE_AFTER_UNLOCK|writing variable 'count_' requires holding mutex 'mutex_' exclusively"
  "try_lock_ignored|FAULT_TRY_LOCK_IGNORED|requires holding mutex 'mutex_' exclusively"
  "lock_order|FAULT_LOCK_ORDER|mutex 'mutex_' must be acquired before 'log_mutex_'"
)
coordinator_cases=(
  "coordinators_in_order||"
  "dictation_order|FAULT_DICTATION_ORDER|mutex 'operation' must be acquired before 'state_lock'"
  "dictation_unguarded|FAULT_DICTATION_UNGUARDED|reading variable 'state' requires holding mutex 'coordinator.state_lock'"
  "dictation_after_unlock|FAULT_DICTATION_AFTER_UNLOCK|writing variable 'state' requires holding mutex 'coordinator.state_lock' exclusively"
  "dictation_publish_locked|FAULT_DICTATION_PUBLISH_LOCKED|cannot call function 'publish' while mutex 'coordinator.state_lock' is held"
  "notetaker_order|FAULT_NOTETAKER_ORDER|mutex 'operation_lock' must be acquired before 'meeting_state_lock'"
  "notetaker_unguarded|FAULT_NOTETAKER_UNGUARDED|writing variable 'meeting_state' requires holding mutex 'c.meeting_state_lock' exclusively"
  "notetaker_snapshot_locked|FAULT_NOTETAKER_SNAPSHOT_LOCKED|cannot call function 'snapshot' while mutex 'c.meeting_state_lock' is held"
  "insertion_order|FAULT_INSERTION_ORDER|mutex 'frontmost_lock' must be acquired before 'native_target_lock'"
  "insertion_unguarded|FAULT_INSERTION_UNGUARDED|reading variable 'frontmost_slot' requires holding mutex 'context.frontmost_lock'"
)
# each FIXTURE CASE...: clang refuses each misuse with its message; the build's own compiler takes
# every variant, since the macros are nothing there.
each() {
  local fixture=$1 entry name define text out
  shift
  for entry in "$@"; do
    IFS='|' read -r name define text <<<"$entry"
    case_ "$fixture" "$name" "$define" "$text"
    if ! out=$(compile "$fixture" "${CXX:-c++}" -Wall -Wextra -Werror ${define:+-D"$define"}); then
      echo "FAILED: $name does not build with ${CXX:-c++}:"
      echo "$out"
      failures=$((failures + 1))
    fi
  done
}
# at_once FIXTURE CASE...: as each, but every misuse in one compile (each sits in a function of its
# own and has a message of its own), for a fixture whose headers take long to compile.
at_once() {
  local fixture=$1 entry name define text out defines=()
  shift
  for entry in "$@"; do
    IFS='|' read -r name define text <<<"$entry"
    if [ -z "$define" ]; then
      case_ "$fixture" "$name" "" ""
    else
      defines+=(-D"$define")
    fi
  done
  out=$(compile "$fixture" "$clang" -Wthread-safety -Wthread-safety-beta -Werror=thread-safety \
    "${defines[@]}")
  for entry in "$@"; do
    IFS='|' read -r name define text <<<"$entry"
    if [ -n "$define" ] && ! grep -qF -- "$text" <<<"$out"; then
      echo "FAILED: $name: clang's output lacks '$text':"
      echo "$out"
      failures=$((failures + 1))
    fi
  done
  if ! out=$(compile "$fixture" "${CXX:-c++}" -Wall -Wextra -Werror "${defines[@]}"); then
    echo "FAILED: $fixture's misuses do not build with ${CXX:-c++}:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
each counter "${counter_cases[@]}"
at_once coordinators "${coordinator_cases[@]}"

if ((failures)); then echo "$failures thread annotation cases failed"; exit 1; fi
echo "thread annotations: every misuse refused"
