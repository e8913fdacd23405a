#!/usr/bin/env bash
# The lock annotations of src/base/thread_annotations.hpp and the annotated corvane::Mutex do their
# work: clang's analysis accepts a guarded type used rightly and refuses each misuse in
# tests/fixtures/thread_annotations/counter.cpp with its own message; other compilers build the
# same file, misuses and all, with the annotations as nothing. Without clang-14 (scripts/setup
# --fuzz installs it) the test cannot run and exits 77, CTest's Skipped.
# Usage: thread_annotations_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
fixture="$source_dir/tests/fixtures/thread_annotations/counter.cpp"
clang=clang++-14
if ! command -v "$clang" >/dev/null 2>&1; then
  echo "skipped: $clang is not installed"
  exit 77
fi
failures=0
compile() { # COMPILER DEFINE...
  local compiler=$1
  shift
  "$compiler" -std=c++20 -fsyntax-only -I"$source_dir/src" "$@" "$fixture" 2>&1
}
# case NAME DEFINE EXPECTED_TEXT (an empty text: clang must accept the file without a word)
case_() {
  local name=$1 define=$2 text=$3 out rc
  out=$(compile "$clang" -Wthread-safety -Wthread-safety-beta -Werror=thread-safety ${define:+-D"$define"})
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

case_ right_use "" ""
case_ other_annotations_first OTHER_ANNOTATIONS_FIRST ""
case_ unlocked_write FAULT_UNLOCKED_WRITE "writing variable 'count_' requires holding mutex 'mutex_' exclusively"
case_ unlocked_call FAULT_UNLOCKED_CALL "calling function 'add_locked' requires holding mutex 'mutex_' exclusively"
case_ predicate_unannotated FAULT_PREDICATE_UNANNOTATED "reading variable 'count_' requires holding mutex 'mutex_'"
case_ write_after_unlock FAULT_WRITE_AFTER_UNLOCK "writing variable 'count_' requires holding mutex 'mutex_' exclusively"
case_ try_lock_ignored FAULT_TRY_LOCK_IGNORED "requires holding mutex 'mutex_' exclusively"
case_ lock_order FAULT_LOCK_ORDER "mutex 'mutex_' must be acquired before 'log_mutex_'"

# The build's own compiler takes every variant: the macros are nothing there.
for define in "" OTHER_ANNOTATIONS_FIRST FAULT_UNLOCKED_WRITE FAULT_UNLOCKED_CALL \
  FAULT_PREDICATE_UNANNOTATED FAULT_WRITE_AFTER_UNLOCK FAULT_TRY_LOCK_IGNORED FAULT_LOCK_ORDER; do
  if ! out=$(compile "${CXX:-c++}" -Wall -Wextra -Werror ${define:+-D"$define"}); then
    echo "FAILED: ${define:-right_use} does not build with ${CXX:-c++}:"
    echo "$out"
    failures=$((failures + 1))
  fi
done

if ((failures)); then echo "$failures thread annotation cases failed"; exit 1; fi
echo "thread annotations: every misuse refused"
