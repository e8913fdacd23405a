# Sourced by scripts/setup. On a fresh desktop the automatic updates often hold the package
# manager's locks for minutes after the first login; apt-get then fails at once.
#
# lock_holder FILE...: "NAME (process PID)" of a process that holds a lock on one of FILEs (from
# /proc/locks, which every user may read; a process waiting for the lock is not its holder), or
# nothing.
lock_holder() {
  local file dev key pid
  for file in "$@"; do
    [ -e "$file" ] || continue
    dev=$(stat -c %D "$file")
    key=$(printf '%02x:%02x:%s' $((0x$dev >> 8)) $((0x$dev & 0xff)) "$(stat -c %i "$file")")
    pid=$(awk -v key="$key" '$2 != "->" { for (i = 3; i <= NF; i++) if ($i == key) { print $(i - 1); exit } }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo "a program") (process $pid)"
      return 0
    fi
  done
}

# wait_for_locks SECONDS FILE...: returns at once when nobody holds a lock on FILEs; otherwise
# says who does and waits until the lock is free, for at most SECONDS. Fails, saying so, when it
# is still held then.
wait_for_locks() {
  local limit=$1 holder deadline
  shift
  holder=$(lock_holder "$@")
  [ -n "$holder" ] || return 0
  echo "scripts/setup: $holder holds the package manager's lock (a desktop's automatic updates, perhaps); waiting for it to finish (at most $limit s)" >&2
  deadline=$((SECONDS + limit))
  while [ -n "$holder" ]; do
    if ((SECONDS >= deadline)); then
      echo "scripts/setup: $holder still holds the package manager's lock after $limit s; run scripts/setup again once it has finished" >&2
      return 1
    fi
    sleep 2
    holder=$(lock_holder "$@")
  done
  echo "scripts/setup: the package manager's lock is free; installing" >&2
}
