#!/usr/bin/env bash
# What an idle window costs: the application, signed in to the testbed's demo
# account, with forwards running and an update offered (the header's badge)
# but no popup open, is left alone under Xvfb. It counts the frames the scene
# graph renders (its render-loop log) and the CPU time the process takes over
# the measured time; then it hides the window, makes the core change a
# forward (which pulses the logo) and counts again.
#
# Usage: bench/idle_window.sh <build-dir> [seconds]      (default 60)
# With SCREENSHOT=<file.png> it saves the idle window as measured.
# Needs xvfb-run, xdotool, curl and ss (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/idle_window.sh <build-dir> [seconds]}" && pwd)
seconds=${2:-60}
app=$build/app/main/zantaro
home=$(mktemp -d /tmp/zantaro-idle-bench.XXXXXX)
log=$home/app.log

. "$root/scripts/lib/testbed.sh"

# A run of free loopback ports, so that benchmarks and tests side by side
# never meet on a port.
free_ports() {
  local count=$1 start used
  used=$(ss -Htan | awk '{print $4}' | sed 's/.*://' | sort -u)
  while :; do
    start=$((20000 + RANDOM % 30000))
    local clash=0
    for p in $(seq "$start" $((start + count - 1))); do
      if grep -qx "$p" <<<"$used"; then clash=1; break; fi
    done
    [ "$clash" = 0 ] && { echo "$start"; return; }
  done
}

app_pid= xvfb_pid=
finish() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  stop_testbed
  rm -rf "$home"
}
trap finish EXIT

start_testbed "$build/testbed/zantaro-testbed" "$home/testbed.log"
use_testbed_demo "$home"
api_port=$(free_ports 1)
first_port=$(free_ports 5)
write_app_settings "$XDG_CONFIG_HOME" "$api_port" "$first_port" 5

# A display of our own (the number from our process id keeps parallel runs apart).
display=$((100 + $$ % 800))
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
app_pid=$!

api() { curl -sS --max-time 20 "http://127.0.0.1:$api_port/api/$1"; }
# Signed in, the core restored and the local API started: forward two proxies.
for _ in $(seq 120); do
  api "proxy?num=2&t=2" 2>/dev/null | grep -q "$first_port" && break
  sleep 0.5
done
api "port_status?ports=$first_port&t=2" | grep -q "$first_port" || { echo "no forward came up" >&2; tail -20 "$log" >&2; exit 1; }

window=$(xdotool search --sync --onlyvisible --pid "$app_pid" | head -1)
# The testbed offers a newer version: close its popup the way a user does,
# with the close icon at its top right (the popup is centred in the window).
eval "$(xdotool getwindowgeometry --shell "$window")"
close_popup() { xdotool mousemove --window "$window" $((WIDTH / 2 + 260)) $((HEIGHT / 2 - 144)) click 1; }
sleep 3
close_popup
# Let what the start set moving come to rest (pulses, the toast).
sleep 15

frames() { grep -ci "frame rendered" "$log" || true; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
measure() {
  local label=$1 f0 c0 f1 c1
  f0=$(frames); c0=$(cpu_ticks)
  sleep "$seconds"
  f1=$(frames); c1=$(cpu_ticks)
  awk -v l="$label" -v f=$((f1 - f0)) -v c=$((c1 - c0)) -v s="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-34s frames %6d   cpu %6.2f %% of one core over %d s\n", l, f, 100 * c / hz / s, s }'
}

[ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT"
measure "idle, forwards and update offered"
xdotool windowunmap "$window"
sleep 1
api "port_free?ports=$first_port&t=2" >/dev/null
api "proxy?num=1&t=2" >/dev/null
measure "hidden, the core changing forwards"
