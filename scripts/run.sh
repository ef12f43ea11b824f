#!/usr/bin/env bash
# Installs what is missing, builds, and starts what exists of Zantaro.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTARO_BUILD_APP=ON -DZANTARO_BUILD_BENCH=ON
cmake --build build/release -j "$(nproc)"

echo
echo "Built the proxy core: build/release/core/libzantaro_core.so"
echo "Built the service stand-in: build/release/testbed/zantaro-testbed (start it by hand to try the REST API)"
echo "The application window is not built yet; nothing else to start."
