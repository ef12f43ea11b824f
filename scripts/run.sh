#!/usr/bin/env bash
# Installs what is missing, builds the application and the testbed, and
# starts Zantaro against the testbed (scripts/demo.sh): the testbed plays the
# service on loopback, and the application starts signed in to the testbed's
# demo account. Closing the window, or Ctrl+C here, stops both.
#
# It builds only what it runs, in build/demo (no tests, no benchmarks): the
# application with its login launcher, and the testbed. The
# demo keeps its own settings and data in build/demo-home, apart from yours;
# ZANTARO_SERVICE_URL points the application at the testbed (without it the
# application talks to the real service).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cache=()
if command -v ccache >/dev/null; then
  cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTARO_BUILD_APP=ON \
  -DZANTARO_BUILD_TESTS=OFF -DZANTARO_BUILD_BENCH=OFF "${cache[@]}"
cmake --build build/demo --target zantaro zantaro-launcher zantaro-testbed

exec ./scripts/demo.sh build/demo build/demo-home
