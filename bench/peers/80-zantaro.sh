# shellcheck shell=bash disable=SC2154  # sourced by the peer harness's run.sh, which defines the helpers
# Our core beside its peers, each pair measured in the same run:
#   zantaro-direct       SOCKS5 -> core -> SOCKS5 with login -> v2ray socks inbound (password) -> destination
#                        (beside chain-socks5-login-v2ray: the same v2ray upstream behind a v2ray client)
#   zantaro-quic         SOCKS5 -> core -> QUIC stream -> the testbed's upstream server -> destination
#                        (beside chain-quic)
#   zantaro-*-http       the same ports driven with HTTP CONNECT (beside tinyproxy-connect)
#   zantaro-upstream-alone  SOCKS5 with login -> that v2ray socks inbound -> destination
#                        (no core: zantaro-direct minus this is the core's hop)
# The core runs alone in zantaro-peer-core, so its RSS is its own. The binaries
# come from ZANTARO_BIN_DIR (default: build/release/bench of this checkout).
requires v2ray v2ray

ZANTARO_BIN_DIR=${ZANTARO_BIN_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/release/bench}

# The v2ray socks inbound with a password that the direct pipelines use as
# their upstream, listening on LHOST:$1.
start_v2ray_upstream() {
    local up=$1
    cat >"$PWORK/v2ray-upstream.json" <<JSON
{
  "log": {"loglevel": "warning", "access": "none"},
  "inbounds": [{"listen": "$LHOST", "port": $up, "protocol": "socks",
                "settings": {"auth": "password", "udp": false,
                             "accounts": [{"user": "bench", "pass": "benchpw"}]}}],
  "outbounds": [{"protocol": "freedom", "settings": {}}]
}
JSON
    spawn v2ray-socks-upstream v2ray -config "$PWORK/v2ray-upstream.json"
    wait_tcp "$up" 10
}

start_zantaro_direct() {
    local up
    up=$(freeport) || return 1
    start_v2ray_upstream "$up" || return 1
    spawn zantaro-core "$ZANTARO_BIN_DIR/zantaro-peer-core" --listen "$LHOST:$PORT" \
        --upstream "$LHOST:$up" --user bench --password benchpw --path direct
    wait_tcp "$PORT" 10
}

# The direct pipeline's upstream alone, spoken to by the client itself: the
# core's hop on the first byte is zantaro-direct's ttfb minus this one's.
start_zantaro_upstream_alone() {
    start_v2ray_upstream "$PORT"
}

start_zantaro_quic() {
    local up i
    up=$(freeport) || return 1
    spawn zantaro-upstream "$ZANTARO_BIN_DIR/zantaro-peer-upstream" --port "$up" --login-file "$PWORK/login"
    for ((i = 0; i < 200; i++)); do
        [ -s "$PWORK/login" ] && break
        sleep 0.05
    done
    [ -s "$PWORK/login" ] || return 1
    local user password
    read -r user password <"$PWORK/login"
    spawn zantaro-core "$ZANTARO_BIN_DIR/zantaro-peer-core" --listen "$LHOST:$PORT" \
        --upstream "$LHOST:$up" --user "$user" --password "$password" --path quic
    wait_tcp "$PORT" 10
}

if [ -x "$ZANTARO_BIN_DIR/zantaro-peer-core" ] && [ -x "$ZANTARO_BIN_DIR/zantaro-peer-upstream" ]; then
    pipeline zantaro-direct      socks5 start_zantaro_direct
    pipeline zantaro-direct-http http   start_zantaro_direct
    pipeline zantaro-upstream-alone socks5:bench:benchpw start_zantaro_upstream_alone
    pipeline zantaro-quic        socks5 start_zantaro_quic
    pipeline zantaro-quic-http   http   start_zantaro_quic
else
    echo "bench/peers: no zantaro-peer-core in $ZANTARO_BIN_DIR (build with -DZANTARO_BUILD_BENCH=ON)" >&2
fi
