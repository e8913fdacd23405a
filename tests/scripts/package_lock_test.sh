#!/usr/bin/env bash
# scripts/setup's wait for another package manager (scripts/lib/package_lock.sh), against a lock
# file of the test's own that a helper program holds as dpkg holds its lock (an fcntl lock):
# nothing held passes at once and silently; a holder is named and waited for until it lets go;
# one that holds on past the limit fails with a message that names it.
# Usage: package_lock_test.sh SCRIPTS_LIB_DIR
set -euo pipefail
lib=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"
. "$lib/package_lock.sh"
work=$(mktemp -d)
waiter=""
on_exit 'if [ -n "$waiter" ]; then kill "$waiter" 2>/dev/null || true; wait "$waiter" 2>/dev/null || true; fi; rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  exit 1
}
lock=$work/lock-frontend
: >"$lock"

wait_for_locks 5 "$work/missing" "$lock" >"$work/free.out" 2>&1 || fail "a free lock failed: $(cat "$work/free.out")"
[ ! -s "$work/free.out" ] || fail "a free lock said something: $(cat "$work/free.out")"

# The holder keeps its lock until the release file appears.
python3 - "$lock" "$work/release" <<'PY' &
import fcntl, os, sys, time
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
deadline = time.monotonic() + 600
while not os.path.exists(sys.argv[2]) and time.monotonic() < deadline:
    time.sleep(0.05)
PY
track $!
holder=$tracked
held() { [ -n "$(lock_holder "$lock")" ]; }
wait_for 60 "the helper holding the lock" held
[ "$(lock_holder "$lock")" = "python3 (process $holder)" ] ||
  fail "the holder is not named: $(lock_holder "$lock")"

status=0
wait_for_locks 1 "$lock" >"$work/limit.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a lock held past the limit passed"
grep -q "python3 (process $holder) still holds the package manager's lock after 1 s" "$work/limit.out" ||
  fail "the failure does not name the holder: $(cat "$work/limit.out")"

wait_for_locks 600 "$lock" >"$work/wait.out" 2>&1 &
waiter=$!
said_waiting() { grep -q "python3 (process $holder) holds the package manager's lock.*waiting" "$work/wait.out"; }
wait_for 60 "the wait to say who holds the lock" said_waiting
alive "$waiter" || fail "the wait ended while the lock was held: $(cat "$work/wait.out")"
touch "$work/release"
wait_tracked
status=0
wait "$waiter" || status=$?
waiter=""
[ "$status" -eq 0 ] || fail "the wait failed after the lock was let go: $(cat "$work/wait.out")"
grep -q "lock is free" "$work/wait.out" || fail "the wait's end is not said: $(cat "$work/wait.out")"
echo "a free lock passes silently; a held one is named, waited for, and fails past the limit"
