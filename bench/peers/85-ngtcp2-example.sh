# shellcheck shell=bash disable=SC2154  # sourced by the peer harness's run.sh, which defines the helpers
# The QUIC library's own ceiling beside zantaro-quic: ngtcp2's example client
# and server (GnuTLS builds, HTTP/3 over one QUIC connection, one stream each
# way), as Debian ships them. Only throughput is measured: one download of a
# file and one upload of a request body per repeat, each timed around the
# client process, less the time of a one-byte request on a fresh connection
# (process start and handshake), median of BULK_REPEATS.
requires gtlsclient ngtcp2-client
requires gtlsserver ngtcp2-server
requires openssl openssl

NGTCP2_DOWN_BYTES=${NGTCP2_DOWN_BYTES:-600000000}
NGTCP2_UP_BYTES=${NGTCP2_UP_BYTES:-300000000}

start_ngtcp2_example() {
    mkdir -p "$PWORK/htdocs" || return 1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost \
        -keyout "$PWORK/key.pem" -out "$PWORK/cert.pem" 2>/dev/null || return 1
    # Sparse files: read from the page cache, never written to disk.
    truncate -s "$NGTCP2_DOWN_BYTES" "$PWORK/htdocs/bulk" || return 1
    truncate -s "$NGTCP2_UP_BYTES" "$PWORK/upload" || return 1
    printf 'p' >"$PWORK/htdocs/ping"
    spawn ngtcp2-example-server gtlsserver -q -d "$PWORK/htdocs" --cc=bbr2 \
        "$LHOST" "$PORT" "$PWORK/key.pem" "$PWORK/cert.pem"
    wait_udp "$PORT" 10
}

# Seconds one client run takes: URL_PATH [OPTION...]
ngtcp2_client_seconds() {
    local path=$1
    shift
    "$PY" -c '
import subprocess, sys, time
start = time.monotonic()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
if done.returncode != 0:
    sys.exit(1)
print(time.monotonic() - start)
' timeout -k 2 60 gtlsclient -q --exit-on-all-streams-close --max-data=67108864 \
        --max-stream-data-bidi-local=16777216 "$@" "$LHOST" "$PORT" "https://$LHOST:$PORT/$path"
}

measure_ngtcp2_example() {
    local i base down up downs=() ups=()
    for ((i = 0; i < BULK_REPEATS; i++)); do
        base=$(ngtcp2_client_seconds ping) || return 1
        down=$(ngtcp2_client_seconds bulk) || return 1
        up=$(ngtcp2_client_seconds ping --data="$PWORK/upload") || return 1
        downs+=("$base:$down")
        ups+=("$base:$up")
    done
    "$PY" -c '
import json, statistics, sys
down_bytes, up_bytes = int(sys.argv[1]), int(sys.argv[2])
def rates(pairs, size):
    return [size / max(float(t) - float(b), 1e-3) / 1e6 for b, t in (p.split(":") for p in pairs.split())]
down, up = rates(sys.argv[3], down_bytes), rates(sys.argv[4], up_bytes)
print(json.dumps({"pipeline": "ngtcp2-example", "up_MBps": statistics.median(up),
                  "down_MBps": statistics.median(down), "up_MBps_all": up, "down_MBps_all": down,
                  "note": "ngtcp2 example client and server: the QUIC library alone, no proxy"}))
' "$NGTCP2_DOWN_BYTES" "$NGTCP2_UP_BYTES" "${downs[*]}" "${ups[*]}"
}

pipeline ngtcp2-example none start_ngtcp2_example measure_ngtcp2_example
