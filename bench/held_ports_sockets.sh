#!/usr/bin/env bash
# What waits costs the idle core, against the number of sockets on the
# machine: in a private network namespace (so the count is exact and nothing
# else moves), a helper keeps SOCKETS idle sockets open (connected pairs on
# loopback; 1000 20000 by default) and the core alone (zantaro-scale-core,
# through its C interface) waits, in turn:
#   - for a range of HELD ports (100 by default) another program holds, which
#     it tries again on its retry tick;
#   - with its local API waiting for its port, which another program holds
#     at the start;
#   - with MISSING ports (1999 by default) and the API moved to an address
#     the machine does not have (192.0.2.2, absent in the namespace), which
#     stay where they were and are tried again on the tick;
#   - with as many ports moved to every address and the API's move there
#     blocked while it serves (another program listens at 127.0.0.2 on its
#     port), which is looked at again on the tick;
# (CASES="held api missing blocked" by default) and for each it reports the core's CPU over SECONDS_IDLE seconds (20 by
# default), as a share of one core. Then that of LEFT_BEHIND ports (1000 by
# default) a format change could not move, another program holding their new
# address. A look at the kernel's socket diagnostics or at /proc walks every
# socket of the namespace, so a cost that grows with the sockets is a look
# made while nothing changed.
#
# Usage: bench/held_ports_sockets.sh <build-dir> [OTHER_BUILD/core]
# The second argument loads another build's libzantaro_core.so, for a
# before/after. Needs root (unshare -n) and python3.
set -euo pipefail
build=$(cd "${1:?usage: bench/held_ports_sockets.sh <build-dir> [core-library-dir]}" && pwd)
library=${2:-}
held=${HELD:-100}
missing=${MISSING:-1999}
cases=${CASES:-held api missing blocked}
socket_counts=${SOCKETS:-1000 20000}
seconds=${SECONDS_IDLE:-20}
core=$build/bench/zantaro-scale-core
holder=$build/bench/zantaro-port-holder
work=$(mktemp -d /tmp/zantaro-held-sockets.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Keeps COUNT sockets open: COUNT/2 connections to a listener of its own
# (each a client and an accepted end) and, with a CHANNEL port, the app
# channel the core dials, drained. Says "ready" once they are all open.
cat >"$work/sockets.py" <<'EOF'
import socket, sys, threading
count, channel_port = int(sys.argv[1]), int(sys.argv[2])
if channel_port:
    channel = socket.socket()
    channel.bind(("127.0.0.1", channel_port))
    channel.listen(4)
    def drain():
        while True:
            peer, _ = channel.accept()
            threading.Thread(target=lambda p=peer: [None for _ in iter(lambda: p.recv(65536), b"")],
                             daemon=True).start()
    threading.Thread(target=drain, daemon=True).start()
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4096)
kept = []
for _ in range(count // 2):
    client = socket.create_connection(server.getsockname())
    accepted, _ = server.accept()
    kept += [client, accepted]
print("ready", flush=True)
sys.stdin.read()
EOF

# One run inside the namespace: the helper, the holder where the case has
# one, the core, and the core's CPU ticks over the seconds asked.
cat >"$work/run.sh" <<'EOF'
set -euo pipefail
ip link set lo up
# The helper's connections take their ports from below the core's and the
# holder's, so none lands on the range, the API or the app channel.
echo "10000 30000" >/proc/sys/net/ipv4/ip_local_port_range
work=$1 core=$2 holder=$3 library=$4 case=$5 ports=$6 sockets=$7 seconds=$8
start=40000 api=39000 channel=39001
started=()
mkfifo "$work/helper.in" "$work/holder.in" "$work/core.in"
exec 3<>"$work/helper.in"
# A process keeps at most 10,000 of them, under a usual limit of descriptors.
helpers=$(((sockets + 9999) / 10000))
for i in $(seq "$helpers"); do
    python3 "$work/sockets.py" "$((sockets / helpers))" "$([ "$i" = 1 ] && echo "$channel" || echo 0)" \
        <"$work/helper.in" >"$work/helper$i.out" &
    started+=($!)
done
# What the other program holds: the range's ports, the API's port, or the
# API's port at 127.0.0.2 alone.
case $case in
    held) "$holder" "$start" "$ports" <"$work/holder.in" >"$work/holder.out" & started+=($!) ;;
    api) "$holder" "$api" 1 <"$work/holder.in" >"$work/holder.out" & started+=($!) ;;
    blocked)
        python3 -c 'import socket, sys
taker = socket.socket()
taker.bind(("127.0.0.2", int(sys.argv[1])))
taker.listen(4)
print("holding", flush=True)
sys.stdin.read()' "$api" <"$work/holder.in" >"$work/holder.out" &
        started+=($!) ;;
    *) echo holding >"$work/holder.out" ;;
esac
exec 4<>"$work/holder.in"
for _ in $(seq 1200); do
    [ "$(cat "$work"/helper*.out 2>/dev/null | grep -c ready)" = "$helpers" ] && grep -q holding "$work/holder.out" && break
    sleep 0.1
done
LD_LIBRARY_PATH=$library "$core" http://127.0.0.1:9 token "$work/data" "$start" "$ports" "$api" "$channel" token \
    <"$work/core.in" >"$work/core.out" 2>/dev/null &
pid=$!
exec 5>"$work/core.in"
for _ in $(seq 600); do grep -q READY "$work/core.out" 2>/dev/null && break; sleep 0.1; done
case $case in missing) moveTo="192.0.2.2:%d" ;; blocked) moveTo="0.0.0.0:%d" ;; *) moveTo="" ;; esac
if [ -n "$moveTo" ]; then
    echo "FORMAT $moveTo" >&5
    for _ in $(seq 600); do grep -q "^FORMAT" "$work/core.out" 2>/dev/null && break; sleep 0.1; done
fi
sleep 5  # the start's own work done
# Nanoseconds on a CPU, of every thread of the core; as a float, since
# mawk's "%d" stops at 2^31 - 1 (about 2.1 s).
runtime() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
before=$(runtime)
sleep "$seconds"
after=$(runtime)
tcp=$(awk 'NR > 1' /proc/net/tcp /proc/net/tcp6 | wc -l)
case $case in
    held) what="$ports ports another program holds" ;;
    api) what="the local API waiting for its port" ;;
    missing) what="$ports ports and the API at a missing address" ;;
    blocked) what="$ports ports moved, the API's move blocked while it serves" ;;
esac
awk -v t="$after" -v b="$before" -v s="$seconds" -v n="$tcp" -v w="$what" \
    'BEGIN { printf "%6d TCP sockets in the namespace, %s: core CPU %.3f %% of one core\n", n, w, 100 * (t - b) / 1e9 / s }'
# The children keep the pipes' other ends too: each is ended by its id.
exec 5>&-
wait "$pid" || true
kill "${started[@]}" 2>/dev/null || true
wait
EOF

for sockets in $socket_counts; do
    for case in $cases; do
        case $case in held) ports=$held ;; api) ports=100 ;; *) ports=$missing ;; esac
        rm -f "$work"/*.in "$work"/*.out "$work/data"
        unshare -n bash "$work/run.sh" "$work" "$core" "$holder" "$library" "$case" "$ports" "$sockets" "$seconds"
    done
done

# Then LEFT_BEHIND ports (1000 by default) a format change left at their
# old address: the core, loaded here through its C interface, holds them at
# 127.0.0.1, this program listens at 127.0.0.2 on each, and the format moves
# there; the core tries them on its retry tick.
cat >"$work/left_behind.py" <<'EOF'
import ctypes, glob, os, socket, sys, time
library, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
core = ctypes.CDLL(library)
core.SetSetting.argtypes = [ctypes.c_int64, ctypes.c_int64, ctypes.c_char_p, ctypes.c_int64,
                            ctypes.c_char_p, ctypes.c_char_p]
start = 20000
def set_format(text):
    core.SetSetting(start, count, text, len(text), b"sock", b"sock")
set_format(b"127.0.0.1:%d")
kept = []
for port in range(start, start + count):
    taker = socket.socket()
    taker.bind(("127.0.0.2", port))
    taker.listen(4)
    kept.append(taker)
set_format(b"127.0.0.2:%d")
time.sleep(5)
def runtime():
    return sum(int(open(task + "/schedstat").read().split()[0]) for task in glob.glob("/proc/self/task/*"))
before = runtime()
time.sleep(seconds)
after = runtime()
print("%6d ports left behind: core CPU %.3f %% of one core" % (count, 100 * (after - before) / 1e9 / seconds),
      flush=True)
os._exit(0)
EOF
core_library=${library:-$build/core}/libzantaro_core.so
unshare -n bash -c "ip link set lo up; python3 '$work/left_behind.py' '$core_library' '${LEFT_BEHIND:-1000}' '$seconds' 2>/dev/null" |
    grep "left behind"
