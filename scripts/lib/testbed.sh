# Sourced by scripts that start the service stand-in in the background.
# start_testbed <executable> <log file> [options...]: starts it with the
# options, waits for its REST base URL and sets `testbed_pid` and
# `testbed_url`; fails when it did not start.
# stop_testbed: ends it (safe to call when it is not running).
# use_testbed_demo <folder>: the environment in which the application keeps
# its settings, data and runtime files (its single-instance lock) in
# <folder>, talks to the started testbed and signs in to its demo account.
# write_app_settings: see below.

start_testbed() {
  local executable=$1 log=$2
  shift 2
  "$executable" "$@" >"$log" 2>&1 &
  testbed_pid=$!
  for _ in $(seq 100); do
    grep -q '^REST base URL: ' "$log" && break
    kill -0 "$testbed_pid" 2>/dev/null || break
    sleep 0.1
  done
  testbed_url=$(sed -n 's/^REST base URL: //p' "$log")
  if [ -z "$testbed_url" ]; then
    echo "the testbed did not start:" >&2
    cat "$log" >&2
    stop_testbed
    return 1
  fi
}

stop_testbed() {
  if [ -n "${testbed_pid:-}" ]; then
    kill "$testbed_pid" 2>/dev/null && wait "$testbed_pid" 2>/dev/null
    testbed_pid=
  fi
  return 0
}

use_testbed_demo() {
  mkdir -p "$1/run"
  chmod 700 "$1/run"
  export XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/run ZANTARO_SECRETS_BACKEND=file
  export ZANTARO_SERVICE_URL=$testbed_url ZANTARO_IP_INFO_URL=$testbed_url/json
  export ZANTARO_DEMO_EMAIL=demo@zantaro.test ZANTARO_DEMO_PASSWORD=demo-pass-1234
}

# saved_api_port <config-home>: the local API's port as the application
# reads it from its settings file: the saved port, or 10101 when none (or
# none of the TCP ports) is saved.
saved_api_port() {
  local port
  port=$(sed -n 's/^SETTING-HTTP-PORT=\([0-9]\{1,5\}\)$/\1/p' "$1/Zantaro/Zantaro.conf" 2>/dev/null | tail -n 1)
  if [ -z "$port" ] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then port=10101; fi
  echo "$port"
}

# write_app_settings <config-home> <api-port> <start-port> <port-count>:
# the application's settings file with its local API port and its range, as
# the settings screen would leave them.
write_app_settings() {
  mkdir -p "$1/Zantaro"
  chmod 700 "$1" "$1/Zantaro"
  cat >"$1/Zantaro/Zantaro.conf" <<CONF
[General]
SETTING-HTTP-PORT=$2
SETTING-START-PORT=$3
SETTING-LIMIT-PORT=$4
CONF
  chmod 600 "$1/Zantaro/Zantaro.conf"
}
