# Sourced by the benchmarks that run the application's window under Xvfb
# (after scripts/lib/testbed.sh).
# free_ports <count>: the first of a run of <count> loopback ports no TCP
#   socket of the machine uses, so that benchmarks and tests side by side
#   never meet on a port.
# free_port_outside <first> <count>: one such port outside the <count> from
#   <first> (the local API's, beside the range the core holds).
# start_service_for_range <ports> <proxies>: the testbed with <proxies> in its
#   catalogue, and the application's settings for a range of <ports> free
#   ports (`first_port`) with the local API beside it (`api_port`); uses
#   `build` and `home`.
# start_xvfb: a display of its own (its number from the process id keeps
#   parallel runs apart); sets `xvfb_pid` and exports DISPLAY.
# start_app_logging_frames <executable> <log>: the application on that
#   display, its render loop logging every frame; sets `app_pid`.
# forward_through_api <API port> <first port> <count>: forwards <count>
#   proxies from <first port> on, 100 a request (the most the service hands
#   out at once), once the application has signed in and its local API
#   serves; fails when the first forward never came up.
# frames_in <log>: the frames rendered so far; cpu_ticks_of <pid>: the
#   user and system clock ticks the process took so far.
# wait_for_rest <log> <at most seconds>: waits until the render loop has
#   logged no frame for 3 s; sets `rested_in` to the seconds until its last
#   frame, and fails when the window still drew after <at most seconds>.

free_ports() {
  local count=$1 start
  while :; do
    start=$((20000 + RANDOM % (40000 - count)))
    ss -Htan | awk -v s="$start" -v n="$count" \
      '{ sub(/.*:/, "", $4); if ($4 + 0 >= s && $4 + 0 < s + n) clash = 1 } END { exit clash }' &&
      { echo "$start"; return; }
  done
}

free_port_outside() {
  local port=$1
  while [ "$port" -ge "$1" ] && [ "$port" -lt $(($1 + $2)) ]; do port=$(free_ports 1); done
  echo "$port"
}

start_service_for_range() {
  start_testbed "$build/testbed/zantaro-testbed" "$home/testbed.log" --proxies "$2"
  use_testbed_demo "$home"
  first_port=$(free_ports "$1")
  api_port=$(free_port_outside "$first_port" "$1")
  write_app_settings "$XDG_CONFIG_HOME" "$api_port" "$first_port" "$1"
}

start_xvfb() {
  local display=$((100 + $$ % 800))
  Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

start_app_logging_frames() {
  QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" QT_QPA_PLATFORM=xcb "$1" >"$2" 2>&1 &
  app_pid=$!
}

forward_through_api() {
  local api_port=$1 first=$2 count=$3 sent
  local api="http://127.0.0.1:$api_port/api"
  for _ in $(seq 120); do
    curl -sS --max-time 120 "$api/proxy?num=$((count < 100 ? count : 100))&t=2" 2>/dev/null | grep -q "$first" && break
    sleep 0.5
  done
  curl -sS --max-time 60 "$api/port_status?ports=$first&t=2" | grep -q "$first" || { echo "no forward came up" >&2; return 1; }
  for ((sent = 100; sent < count; sent += 100)); do
    curl -sS --max-time 120 "$api/proxy?num=$((count - sent < 100 ? count - sent : 100))&port=$((first + sent))&t=2" >/dev/null
  done
}

frames_in() { grep -ci "frame rendered" "$1" || true; }
cpu_ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

wait_for_rest() {
  local log=$1 limit=$2 last now quiet=0 ticks=0 start
  start=$(date +%s.%N)
  last=$(frames_in "$log")
  while [ "$quiet" -lt 6 ]; do
    [ "$ticks" -ge $((limit * 2)) ] && break
    sleep 0.5
    ticks=$((ticks + 1))
    now=$(frames_in "$log")
    if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; last=$now; fi
  done
  rested_in=$(awk -v a="$start" -v b="$(date +%s.%N)" -v q="$quiet" 'BEGIN { printf "%.1f", b - a - q / 2 }')
  [ "$quiet" -ge 6 ]
}
