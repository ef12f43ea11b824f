#!/usr/bin/env bash
# The demo run twice in a row, as a user restarts it: the first run forwards
# a port through the local API and carries traffic through it, and a start
# while it runs hands over to it; the second run restores that forward,
# signed in again, and the restored port carries traffic too (the testbed
# kept its ports and accounts). Offscreen.
# Usage: tests/app/main/demo_restart_test.sh <build-dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:?usage: demo_restart_test.sh <build-dir>}" && pwd)
export QT_QPA_PLATFORM=offscreen

home=$(mktemp -d)
demo_pid=
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill -TERM "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$home"/run-*.log "$home/testbed.log"; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 60 "$log" >&2; }
  done
  exit 1
}

# Twelve consecutive ports that nothing uses now, below the ports handed out
# for outgoing connections (which tests running beside this one take all the
# time): the local API, a forwarding range of three, and the testbed's eight.
read -r ephemeral_low _ </proc/sys/net/ipv4/ip_local_port_range
used=$(ss -Htuan | awk '{ n = split($5, a, ":"); print a[n] }' | sort -u)
base=
for _ in $(seq 200); do
  candidate=$((20000 + RANDOM % (ephemeral_low - 20000 - 12)))
  clash=
  for offset in $(seq 0 11); do
    if grep -qx "$((candidate + offset))" <<<"$used"; then clash=1; break; fi
  done
  if [ -z "$clash" ]; then base=$candidate; break; fi
done
[ -n "$base" ] || fail "no free ports"
api=$base start=$((base + 1)) rest=$((base + 4))

. "$root/scripts/lib/testbed.sh"
write_app_settings "$home/config" "$api" "$start" 3
mkdir -p "$home/testbed-state"
cat >"$home/testbed-state/testbed-state.json" <<STATE
{"ports": {"rest": $rest, "upstreams": [$((rest + 1)), $((rest + 2)), $((rest + 3))],
           "echo": $((rest + 4)), "http": $((rest + 5)), "bulk": $((rest + 6)), "udpEcho": $((rest + 7))}}
STATE

# Polls a command for up to a minute.
eventually() {
  for _ in $(seq 600); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
through_port() {
  [ "$(curl -sS --max-time 10 --socks5-hostname "127.0.0.1:$1" http://http.testbed/)" = "zantaro testbed http destination" ]
}
start_demo() {
  "$root/scripts/demo.sh" "$build" "$home" >"$home/run-$1.log" 2>&1 &
  demo_pid=$!
}
stop_demo() {
  kill -TERM "$demo_pid"
  for _ in $(seq 300); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo_pid" 2>/dev/null && fail "the demo did not stop on SIGTERM"
  wait "$demo_pid" || true
  demo_pid=
  # The application is gone with it: its API port is free again.
  curl -s --max-time 2 "http://127.0.0.1:$api/api/port_status" >/dev/null && fail "the application outlived the demo"
  return 0
}

start_demo 1
eventually curl -sf --max-time 2 "http://127.0.0.1:$api/api/port_status" || fail "the local API never answered"
grep -q "its local API on port $api\.$" "$home/run-1.log" ||
  fail "the demo named another port for the local API than its settings ($api)"
reply=$(curl -sS --max-time 60 "http://127.0.0.1:$api/api/proxy?num=1&port=$start")
[ "$reply" = "127.0.0.1:$start" ] || fail "the forward through the local API answered: $reply"
through_port "$start" || fail "the new forward carries no traffic"

# Started again while it runs, the demo hands over to the running one: its
# window is asked to the front, nothing advises removing the running
# testbed's state, and the running demo goes on carrying traffic.
second=$(timeout 60 "$root/scripts/demo.sh" "$build" "$home" 2>&1) || fail "the second start failed: $second"
grep -q "already runs from $home" <<<"$second" || fail "the second start did not find the running demo: $second"
grep -q "already running; its window was asked to come to the front" <<<"$second" ||
  fail "the second start did not hand over: $second"
grep -q "testbed-state" <<<"$second" && fail "the second start spoke of the running testbed's state: $second"
eventually grep -q "raise for another launch" "$home/run-1.log" || fail "the running window was never raised"
through_port "$start" || fail "the running demo stopped carrying traffic after the second start"
stop_demo

start_demo 2
eventually through_port "$start" || fail "the restored forward carries no traffic after the restart"
status=$(curl -sS --max-time 10 "http://127.0.0.1:$api/api/port_status")
[ "$status" = ":$start online" ] || fail "port status after the restart: $status"
stop_demo
echo "demo restart: the restored forward on port $start carries traffic"
