#!/usr/bin/env bash
# The forwarded-ports popup's Test with many forwards, pressed as a user does:
# the application under Xvfb with FORWARDS forwards (1,999 by default) of a
# testbed with 8,000 proxies, one of whose upstreams has lost its network. It
# opens the popup and presses Test with the pointer, and reports, from the
# press until the window rests again: how long that took, the data file's
# writes (renames onto it), the frames the scene graph rendered and the CPU
# the application took; and its resident memory before the press, at its
# highest meanwhile, and 10 and 30 s after the window rested. Then the
# network comes back, and a second Test is measured the same way.
#
# Usage: bench/popup_port_test.sh <build-dir>
# With SCREENSHOT=<prefix> it saves the window as each Test ends
# (<prefix>-lost.png, <prefix>-back.png).
# Needs xvfb, xdotool, curl, ss and inotifywait (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/popup_port_test.sh <build-dir>}" && pwd)
forwards=${FORWARDS:-1999}
app=$build/app/main/zantaro
home=$(mktemp -d /tmp/zantaro-port-test-bench.XXXXXX)
log=$home/app.log
renames=$home/renames.log

. "$root/scripts/lib/testbed.sh"
. "$root/bench/lib/window.sh"

app_pid= xvfb_pid= watch_pid=
# Each step whatever the one before it gave: a killed process's status ends
# a `set -e` script.
finish() {
  { [ -n "$watch_pid" ] && kill "$watch_pid" && wait "$watch_pid"; } 2>/dev/null || true
  { [ -n "$app_pid" ] && kill -TERM "$app_pid" && wait "$app_pid"; } 2>/dev/null || true
  { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" && wait "$xvfb_pid"; } 2>/dev/null || true
  stop_testbed || true
  rm -rf "$home"
}
trap finish EXIT

start_service_for_range "$forwards" 8000

start_xvfb
start_app_logging_frames "$app" "$log"
forward_through_api "$api_port" "$first_port" "$forwards" || { tail -20 "$log" >&2; exit 1; }
api() { curl -sS --max-time 120 "http://127.0.0.1:$api_port/api/$1"; }
running=$(api "port_status" | grep -c " online")
echo "forwards running: $running of $forwards"

window=$(xdotool search --sync --onlyvisible --pid "$app_pid" | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
press() { xdotool mousemove --window "$window" $((WIDTH / 2 + $1)) $((HEIGHT / 2 + $2)) click 1; sleep 1; }
sleep 3
press 260 -144               # the update popup's close icon
sleep 10
press -107 335               # "Port Forwarding List"
sleep 10

data_file=$XDG_DATA_HOME/Zantaro/CORESQ
inotifywait -q -m -e moved_to --format '%f' "$(dirname "$data_file")" >"$renames" 2>/dev/null &
watch_pid=$!
sleep 1

frames() { frames_in "$log"; }
cpu_ticks() { cpu_ticks_of "$app_pid"; }
rss_mib() { awk '/^VmRSS:/ {printf "%d", $2 / 1024}' "/proc/$app_pid/status"; }
writes() { grep -cx "$(basename "$data_file")" "$renames" || true; }

# Presses Test and waits until the window rests again (the test ended and its
# done state of 2 s passed): 3 s without a frame.
measure_test() {
  local label=$1 f0 c0 w0 m0 t0 peak=0 quiet=0 last t1 m
  f0=$(frames); c0=$(cpu_ticks); w0=$(writes); m0=$(rss_mib); t0=$(date +%s.%N)
  press 228 -214             # Test, beside "Free All" at the popup's top right
  last=$(frames)
  while [ "$quiet" -lt 6 ]; do
    sleep 0.5
    m=$(rss_mib); [ "$m" -gt "$peak" ] && peak=$m
    if [ "$(frames)" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; last=$(frames); fi
  done
  t1=$(date +%s.%N)
  [ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT-$label.png"
  local f=$(($(frames) - f0)) c=$(($(cpu_ticks) - c0)) w=$(($(writes) - w0))
  sleep 7
  local after10 after30
  after10=$(rss_mib)
  sleep 20
  after30=$(rss_mib)
  awk -v l="$label" -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a - 3 }')" -v w="$w" -v f="$f" -v c="$c" -v hz="$(getconf CLK_TCK)" \
    -v m0="$m0" -v pk="$peak" -v a10="$after10" -v a30="$after30" \
    'BEGIN { printf "Test, %-13s %6.1f s  writes %4d  frames %6d  cpu %5.2f cores  rss MiB before %d, peak %d, after 10 s %d, 30 s %d\n",
             l, s, w, f, c / hz / s, m0, pk, a10, a30 }'
}

curl -sS -X POST "$testbed_url/_testbed/faults/upstream" -d '{"upstream":0,"networkLost":true}' >/dev/null
measure_test "upstream lost"
[ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT-popup.png"
curl -sS -X POST "$testbed_url/_testbed/faults/upstream" -d '{"upstream":0,"networkLost":false}' >/dev/null
measure_test "network back"
