# Shell helpers for the tests that start programs; sourced, not run.
#
#   wait_for SECONDS DESCRIPTION COMMAND [ARGS...]
#       runs COMMAND every 50 ms until it succeeds; after SECONDS of wall time it prints
#       "timed out after SECONDS s waiting for: DESCRIPTION" and answers 1. A loaded machine makes
#       the wait longer, never the test wrong: deadlines are generous, and the condition is what
#       is waited for, never a fixed time.
#   alive PID  succeeds while the process runs and is not a zombie.

wait_for() {
  local seconds=$1 description=$2
  shift 2
  local deadline=$(($(date +%s) + seconds))
  until "$@"; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "timed out after $seconds s waiting for: $description"
      return 1
    fi
    sleep 0.05
  done
}

alive() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
