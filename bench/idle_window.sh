#!/usr/bin/env bash
# What an idle window costs: the application, signed in to the testbed's demo
# account, with forwards running and an update offered (the header's badge)
# but no popup open, is left alone under Xvfb. It counts the frames the scene
# graph renders (its render-loop log) and the CPU time the process takes over
# the measured time, and again once the user has opened "Use Share Code" and
# closed it (by Escape, then by Cancel). Then the session expires and the
# user signs in again with the pointer and the keyboard, the account's
# forwards coming back: it counts the first second after the sign-in, then
# until the window rests (the logo pulses a few times as its dot comes back),
# apart from the measured time that follows. Last it hides the window, makes
# the core change a forward (which pulses the logo) and counts again.
#
# Usage: bench/idle_window.sh <build-dir> [seconds]      (default 60)
# With SCREENSHOT=<file.png> it saves the idle window as measured; with
# FORWARDS=N it forwards N proxies instead of two (100 or 500 show what a
# sign-in with many forwards costs).
# Needs xvfb-run, xdotool, curl and ss (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/idle_window.sh <build-dir> [seconds]}" && pwd)
seconds=${2:-60}
forwards=${FORWARDS:-2}
app=$build/app/main/zantaro
home=$(mktemp -d /tmp/zantaro-idle-bench.XXXXXX)
log=$home/app.log

. "$root/scripts/lib/testbed.sh"
. "$root/bench/lib/window.sh"

app_pid= xvfb_pid=
finish() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  stop_testbed
  rm -rf "$home"
}
trap finish EXIT

# About 30 % of the catalogue is online on one plan: room for every forward.
start_testbed "$build/testbed/zantaro-testbed" "$home/testbed.log" --proxies $((forwards * 4 + 300))
use_testbed_demo "$home"
api_port=$(free_ports 1)
first_port=$(free_ports $((forwards + 3)))
write_app_settings "$XDG_CONFIG_HOME" "$api_port" "$first_port" $((forwards + 3))

start_xvfb
start_app_logging_frames "$app" "$log"
# Signed in, the core restored and the local API started: forward the proxies.
forward_through_api "$api_port" "$first_port" "$forwards" || { tail -20 "$log" >&2; exit 1; }
api() { curl -sS --max-time 60 "http://127.0.0.1:$api_port/api/$1"; }

window=$(xdotool search --sync --onlyvisible --pid "$app_pid" | head -1)
# The testbed offers a newer version: close its popup the way a user does,
# with the close icon at its top right (the popup is centred in the window).
eval "$(xdotool getwindowgeometry --shell "$window")"
close_popup() { xdotool mousemove --window "$window" $((WIDTH / 2 + 260)) $((HEIGHT / 2 - 144)) click 1; }
sleep 3
close_popup
# Let what the start set moving come to rest (pulses, the toast).
sleep 15

frames() { frames_in "$log"; }
cpu_ticks() { cpu_ticks_of "$app_pid"; }
measure() {
  local label=$1 over=${2:-$seconds} f0 c0 f1 c1
  f0=$(frames); c0=$(cpu_ticks)
  sleep "$over"
  f1=$(frames); c1=$(cpu_ticks)
  awk -v l="$label" -v f=$((f1 - f0)) -v c=$((c1 - c0)) -v s="$over" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-34s frames %6d   cpu %6.2f %% of one core over %d s\n", l, f, 100 * c / hz / s, s }'
}

# From now until the window has drawn nothing for 3 s (two minutes at most).
measure_until_rest() {
  local label=$1 f0 c0 never=
  f0=$(frames); c0=$(cpu_ticks)
  wait_for_rest "$log" 120 || never="   (never rested)"
  awk -v l="$label" -v f=$(($(frames) - f0)) -v c=$(($(cpu_ticks) - c0)) -v s="$rested_in" -v hz="$(getconf CLK_TCK)" -v n="$never" \
    'BEGIN { printf "%-34s frames %6d   cpu %6.2f %% of one core over %.1f s%s\n", l, f, (s > 0 ? 100 * c / hz / s : 0), s, n }'
}

press() { xdotool mousemove --window "$window" $((WIDTH / 2 + $1)) $((HEIGHT / 2 + $2)) click 1; sleep 1; }

[ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT"
measure "idle, forwards and update offered"

# "Use Share Code" on the plan card, closed by Escape, then opened again and
# closed by its Cancel (the card is centred in the window): a closed card
# keeps no focus, and no cursor of it blinks on.
press 554 -114               # "Use Share Code"
xdotool key Escape
sleep 1
press 554 -114
press 59 70                  # Cancel
sleep 2
measure "idle after the share-code popup"

# The session expires; the user presses Refresh at the bottom of the pane,
# is asked to sign in, and signs in on the sign-in popup (each centred in the
# window). The forwards of the account come back with the sign-in.
restores() { grep -c "Restore: " "$log" || true; }
before=$(restores)
curl -sS -X POST "$testbed_url/_testbed/tokens/expire" >/dev/null
curl -sS -X POST "$testbed_url/_testbed/tokens/revoke-refresh" >/dev/null
press 20 335                 # Refresh
sleep 2
press -60 42                 # "Sign in" on the sign-in request
sleep 2
press 0 -116                 # the email address
xdotool type --delay 20 "$ZANTARO_DEMO_EMAIL"
press 0 -58                  # the password
xdotool type --delay 20 "$ZANTARO_DEMO_PASSWORD"
xdotool key Return
for _ in $(seq 300); do [ "$(restores)" -gt "$before" ] && break; sleep 0.1; done
[ "$(restores)" -gt "$before" ] || { echo "the sign-in did not go through" >&2; tail -20 "$log" >&2; exit 1; }
measure "signed in again, its first second" 1
# What the sign-in changed shows: the remaining IPs roll in and, its dot
# back with the forwards, the logo pulses its few times.
measure_until_rest "signed in again, until it rests"
measure "signed in again, then idle"
xdotool windowunmap "$window"
sleep 1
api "port_free?ports=$first_port&t=2" >/dev/null
api "proxy?num=1&t=2" >/dev/null
measure "hidden, the core changing forwards"
