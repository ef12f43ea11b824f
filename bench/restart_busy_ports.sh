#!/usr/bin/env bash
# A restart of the application with many saved forwards while another
# program holds some of their ports: the application under Xvfb with
# FORWARDS forwards (1,999 by default) of a testbed with 8,000 proxies is
# ended as closing its window ends it, another program takes the first N
# ports of the range, and the application starts again. For each N of HELD
# (0 250 500 1000 by default) it reports the CPU the application (the core
# included) took in its first SECONDS seconds (40 by default), in all and
# less its drawing (Xvfb draws in software, on the scene graph's render
# thread and llvmpipe's: a desktop's graphics card does that), how many
# forwards served by then and how many waited for their port; then the other
# program lets its ports go, and it reports how soon every waiting forward
# served again. With the last N it first has a script free every forward
# that serves (one request) while the others still wait, and reports the CPU
# the application takes in the SECONDS that follow: the core reports each
# freed port offline, and the window looks at each such port again.
#
# Usage: bench/restart_busy_ports.sh <build-dir>
# Needs xvfb, curl and ss (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/restart_busy_ports.sh <build-dir>}" && pwd)
forwards=${FORWARDS:-1999}
held_counts=${HELD:-0 250 500 1000}
seconds=${SECONDS_AFTER_START:-40}
app=$build/app/main/zantaro
holder=$build/bench/zantaro-port-holder
home=$(mktemp -d /tmp/zantaro-restart-bench.XXXXXX)

. "$root/scripts/lib/testbed.sh"
. "$root/bench/lib/window.sh"

app_pid= xvfb_pid= holder_pid=
# Each step whatever the one before it gave: a killed process's status ends
# a `set -e` script.
stop_app() {
  { [ -n "$app_pid" ] && kill -TERM "$app_pid" && wait "$app_pid"; } 2>/dev/null || true
  app_pid=
}
stop_holder() {
  { [ -n "$holder_pid" ] && kill "$holder_pid" && wait "$holder_pid"; } 2>/dev/null || true
  holder_pid=
}
finish() {
  stop_app
  stop_holder
  { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" && wait "$xvfb_pid"; } 2>/dev/null || true
  stop_testbed || true
  rm -rf "$home"
}
trap finish EXIT

start_service_for_range "$forwards" 8000
api() { curl -sS --max-time 120 "http://127.0.0.1:$api_port/api/$1" 2>/dev/null || true; }
# The clock ticks the application's drawing threads took so far.
drawing_ticks_of() {
  local ticks=0 task
  for task in /proc/"$1"/task/*; do
    case "$(cat "$task/comm" 2>/dev/null)" in
      QSGRenderThread | llvmpipe-*) ticks=$((ticks + $(awk '{print $14 + $15}' "$task/stat" 2>/dev/null || echo 0))) ;;
    esac
  done
  echo "$ticks"
}
# Forwards serving and waiting for their port, as the local API lists them.
online() { api "port_status" | grep -c " online$" || true; }
waiting() { api "port_status?t=2" | { grep -o '"waiting":true' || true; } | wc -l; }

start_xvfb
start_app_logging_frames "$app" "$home/app-first.log"
forward_through_api "$api_port" "$first_port" "$forwards" || { tail -20 "$home/app-first.log" >&2; exit 1; }
echo "forwards running before the restarts: $(online) of $forwards (load $(cut -d' ' -f1-3 /proc/loadavg))"

for held in $held_counts; do
  stop_app
  if [ "$held" -gt 0 ]; then
    coproc holding { exec "$holder" "$first_port" "$held"; }
    holder_pid=$holding_PID
    read -r line <&"${holding[0]}"
    [ "$line" = "holding $held ports" ] || { echo "the holder says: $line" >&2; exit 1; }
  fi
  start_app_logging_frames "$app" "$home/app-$held.log"
  sleep "$seconds"
  ticks=$(cpu_ticks_of "$app_pid")
  drawing=$(drawing_ticks_of "$app_pid")
  now_online=$(online)
  now_waiting=$(waiting)
  load=$(cut -d' ' -f1 /proc/loadavg)
  back="-"
  if [ "$held" -gt 0 ] && [ "$held" = "${held_counts##* }" ]; then
    serving=$(seq -s, $((first_port + held)) $((first_port + forwards - 1)))
    before=$(cpu_ticks_of "$app_pid")
    before_drawing=$(drawing_ticks_of "$app_pid")
    api "port_free?ports=$serving" >/dev/null
    sleep "$seconds"
    freed_ticks=$(($(cpu_ticks_of "$app_pid") - before))
    freed_drawing=$(($(drawing_ticks_of "$app_pid") - before_drawing))
    awk -v h="$held" -v n="$((forwards - held))" -v s="$seconds" -v t="$freed_ticks" -v d="$freed_drawing" \
      -v hz="$(getconf CLK_TCK)" -v w="$(waiting)" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
      'BEGIN { printf "held %4d  a script frees the %d serving forwards: cpu in the next %d s %5.1f s, less drawing %5.1f s, still waiting %d  (load %s)\n",
               h, n, s, t / hz, (t - d) / hz, w, l }'
    # Forwarded again for the next runs.
    for ((sent = held; sent < forwards; sent += 100)); do
      api "proxy?num=$((forwards - sent < 100 ? forwards - sent : 100))&port=$((first_port + sent))&t=2" >/dev/null
    done
  fi
  if [ "$held" -gt 0 ]; then
    stop_holder
    t0=$(date +%s.%N)
    while [ "$(waiting)" -gt 0 ]; do
      sleep 0.5
      if awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { exit !(b - a > 120) }'; then break; fi
    done
    back=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }')
  fi
  awk -v h="$held" -v s="$seconds" -v t="$ticks" -v d="$drawing" -v hz="$(getconf CLK_TCK)" -v o="$now_online" \
    -v w="$now_waiting" -v b="$back" -v l="$load" -v n="$forwards" \
    'BEGIN { printf "held %4d  cpu in the first %d s %5.1f s, less drawing %5.1f s  serving %4d, waiting %4d of %d  every waiting one back %s after the ports were let go  (load %s)\n",
             h, s, t / hz, (t - d) / hz, o, w, n, b, l }'
done
