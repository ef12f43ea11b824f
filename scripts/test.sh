#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then
# rebuilds the core and its tests with the address and undefined-behaviour
# sanitizers and runs them again; last, each fuzz target runs over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# The free space, for reading the log of a build that ran out of it.
df -h . | tail -n 1

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTARO_BUILD_APP=ON -DZANTARO_BUILD_BENCH=ON
cmake --build build/release -j "$jobs"
# Qt Quick tests render without a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTARO_SANITIZE=ON \
  -DZANTARO_BUILD_APP=OFF -DZANTARO_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" -L "core|testbed" --output-on-failure --timeout 600

# The readers of outside bytes keep taking their seeds without a finding.
if command -v clang++ >/dev/null; then
  JOBS=$jobs ./scripts/fuzz.sh --seeds
fi
