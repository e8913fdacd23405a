# Shell helpers for the tests that start programs; sourced, not run.
#
#   wait_for SECONDS DESCRIPTION COMMAND [ARGS...]
#       runs COMMAND every 50 ms until it succeeds; after SECONDS of wall time it prints
#       "timed out after SECONDS s waiting for: DESCRIPTION" and answers 1. A loaded machine makes
#       the wait longer, never the test wrong: deadlines are generous, and the condition is what
#       is waited for, never a fixed time.
#   alive PID  succeeds while the process runs and is not a zombie.
#   track PID / end_tracked
#       the one program a test has running: `track $!` after starting it; end_tracked (which the
#       EXIT trap set by on_exit runs) kills and reaps it, and forgets it once it was waited for.
#   on_exit COMMAND  runs COMMAND, after end_tracked, however the script ends.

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

tracked=""
track() { tracked=$1; }
end_tracked() {
  if [ -n "$tracked" ]; then
    kill -KILL "$tracked" 2>/dev/null || true
    wait "$tracked" 2>/dev/null || true
    tracked=""
  fi
}
# Waits for the tracked program and answers its status; it is forgotten then.
wait_tracked() {
  local status=0
  wait "$tracked" || status=$?
  tracked=""
  return "$status"
}

on_exit() {
  exit_command=$1
  trap 'end_tracked; eval "$exit_command"' EXIT
  trap 'exit 1' INT TERM
}
