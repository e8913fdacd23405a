# Sourced by scripts/test and scripts/run, which keep a long step's output in a log.
#
# quiet_run LABEL LOG COMMAND...: runs COMMAND with its output in LOG and answers its status.
# It prints LABEL first; on a terminal, while the step runs, LABEL is followed in place by how far the step got, read from the
# log's last progress mark: a build's "[ 45%]" (make) or "[120/980]" (ninja), CTest's "12/269"
# tests done. The line is left holding LABEL alone when the step ends, for the caller's verdict.
quiet_run() {
  local label=$1 log=$2 watcher=""
  shift 2
  : >"$log"
  printf '%s' "$label"
  if [ -t 1 ]; then
    (
      parent=$$ start=$SECONDS
      # The parent's end (Ctrl-C included) ends the watcher too.
      while kill -0 "$parent" 2>/dev/null; do
        sleep 2
        mark=$(tail -c 16384 "$log" 2>/dev/null |
          grep -oE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test ' | tail -n 1 |
          sed -E 's/^\[ *([0-9]+%)\]$/\1/; s/^\[([0-9]+\/[0-9]+)\]$/\1 steps/; s/^ *([0-9]+\/[0-9]+) Test $/\1 tests/')
        printf '\r%s %s\033[K' "$label" "${mark:+$mark, }$((SECONDS - start)) s"
      done
    ) &
    watcher=$!
  fi
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    printf '\r%s\033[K' "$label"
  fi
  return "$status"
}
