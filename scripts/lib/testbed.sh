# Sourced by scripts that start the service stand-in in the background.
# start_testbed <executable> <log file>: starts it, waits for its REST base
# URL and sets `testbed_pid` and `testbed_url`; fails when it did not start.
# stop_testbed: ends it (safe to call when it is not running).
# use_testbed_demo <folder>: the environment in which the application keeps
# its settings and data in <folder>, talks to the started testbed and signs
# in to its demo account.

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

use_testbed_demo() {
  export XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data ZANTARO_SECRETS_BACKEND=file
  export ZANTARO_SERVICE_URL=$testbed_url ZANTARO_IP_INFO_URL=$testbed_url/json
  export ZANTARO_DEMO_EMAIL=demo@zantaro.test ZANTARO_DEMO_PASSWORD=demo-pass-1234
}
