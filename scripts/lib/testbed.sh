# Sourced by scripts that start the service stand-in in the background.
# start_testbed <executable> <log file>: starts it, waits for its REST base
# URL and sets `testbed_pid` and `testbed_url`; fails when it did not start.
# stop_testbed: ends it (safe to call when it is not running).

start_testbed() {
  "$1" >"$2" 2>&1 &
  testbed_pid=$!
  for _ in $(seq 100); do
    grep -q '^REST base URL: ' "$2" && break
    sleep 0.1
  done
  testbed_url=$(sed -n 's/^REST base URL: //p' "$2")
  if [ -z "$testbed_url" ]; then
    echo "the testbed did not start:" >&2
    cat "$2" >&2
    return 1
  fi
}

stop_testbed() {
  if [ -n "${testbed_pid:-}" ]; then
    kill "$testbed_pid" 2>/dev/null && wait "$testbed_pid" 2>/dev/null
  fi
  return 0
}
