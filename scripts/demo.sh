#!/usr/bin/env bash
# Starts the built application against the testbed, as ./scripts/run.sh does
# once it has built them: the testbed plays the service on loopback, and the
# application starts signed in to the testbed's demo account. Closing the
# window, Ctrl+C or SIGTERM stops both.
#
# The demo keeps its settings, data and runtime files in its home folder,
# apart from yours, and the testbed keeps its ports and accounts there too
# (testbed-state/), so the next run restores working forwards. Started again
# while it runs, it hands over to the running demo (its window comes to the
# front).
# Usage: scripts/demo.sh <build-dir> [<demo-home>]   (default: build/demo-home)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/demo.sh <build-dir> [<demo-home>]}" && pwd)
home=${2:-$root/build/demo-home}
mkdir -p "$home"
home=$(cd "$home" && pwd)

app=$build/app/main/zantaro
state=$home/testbed-state
. "$root/scripts/lib/testbed.sh"

# One demo per home folder. The lock is held by this script, its testbed
# and its application alike (they inherit it), so while any of them runs a
# second start finds the demo and hands over to it, as the application
# itself does: its window comes to the front, and nothing of the running
# demo (its testbed's state above all) is touched.
exec 9>>"$home/demo.lock"
if ! flock -n 9; then
  testbed_url=$(sed -n 's/^REST base URL: //p' "$home/testbed.log" 2>/dev/null | tail -n 1)
  if [ -z "$testbed_url" ]; then
    echo "A demo is starting from $home; wait for its window, or stop it (Ctrl+C where it runs) first." >&2
    exit 1
  fi
  echo "A demo already runs from $home (its service stand-in at $testbed_url); handing over to it."
  use_testbed_demo "$home"
  exec "$app"
fi

# A testbed without a saved state knows none of the sign-ins of earlier runs:
# the application signs in afresh.
[ -f "$state/testbed-state.json" ] || rm -f "$home/data/Zantaro/secrets"
app_pid=
stop_all() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  stop_testbed
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if ! start_testbed "$build/testbed/zantaro-testbed" "$home/testbed.log" --state "$state"; then
  # No demo runs from this home (it would hold the lock): another program
  # holds the ports the testbed saved.
  echo "(Another program may hold the testbed's saved ports. To start the testbed afresh on free ports, remove $state.)" >&2
  exit 1
fi
use_testbed_demo "$home"

echo
echo "Started the service stand-in at $testbed_url (its log: $home/testbed.log)."
echo "Starting Zantaro, signed in as demo@zantaro.test; programs can use its forwarded ports"
echo "as SOCKS5 or HTTP proxies on 127.0.0.1, and scripts its local API on port $(saved_api_port "$XDG_CONFIG_HOME")."
# In the background, so a signal to this script is handled at once (the
# traps above end the application, then the testbed).
"$app" &
app_pid=$!
wait "$app_pid"
