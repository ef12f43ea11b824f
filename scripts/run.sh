#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zantaro against the testbed:
# the testbed plays the service on loopback, and the application starts
# signed in to the testbed's demo account. Closing the window stops both.
#
# The demo keeps its own settings and data in build/demo-home, apart from
# yours; ZANTARO_SERVICE_URL points the application at the testbed (without
# it the application talks to the real service).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTARO_BUILD_APP=ON -DZANTARO_BUILD_BENCH=ON
cmake --build build/release -j "$(nproc)"

app=$root/build/release/app/shell/zantaro
home=$root/build/demo-home
mkdir -p "$home"
# Each run signs in afresh to this run's testbed.
rm -f "$home/data/Zantaro/secrets"

. "$root/scripts/lib/testbed.sh"
trap stop_testbed EXIT
start_testbed "$root/build/release/testbed/zantaro-testbed" "$home/testbed.log"
use_testbed_demo "$home"

echo
echo "Started the service stand-in at $testbed_url (its log: build/demo-home/testbed.log)."
echo "Starting Zantaro, signed in as demo@zantaro.test; programs can use its forwarded ports"
echo "as SOCKS5 or HTTP proxies on 127.0.0.1, and scripts its local API on port 10101."
"$app"
