#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then
# rebuilds the core and its tests with the address and undefined-behaviour
# sanitizers and runs them again; last, each fuzz target runs over its seeds.
# The time each phase took is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# The free space, for reading the log of a build that ran out of it.
df -h . | tail -n 1

# children_cpu: sets cpu_now to the CPU seconds (user+sys) of every child
# process that has ended so far. `times` must run in this shell, not in a
# subshell, to see them.
times_file=$(mktemp)
children_cpu() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%.0f", total }' "$times_file")
}

phases=()
total_start=$SECONDS
# phase <name> <command...>: runs the command and records its wall and CPU time.
phase() {
  local name=$1 start=$SECONDS cpu_start status=0
  shift
  children_cpu
  cpu_start=$cpu_now
  "$@" || status=$?
  children_cpu
  phases+=("$(printf '%-16s %6ds wall %7ds CPU' "$name" $((SECONDS - start)) $((cpu_now - cpu_start)))")
  [ "$status" -eq 0 ] || { echo "${name} failed" >&2; return "$status"; }
}
report_times() {
  children_cpu
  rm -f "$times_file"
  echo "== Times on $(nproc) cores (CPU is user+sys of every process)"
  printf '%s\n' "${phases[@]}"
  printf '%-16s %6ds wall %7ds CPU\n' total $((SECONDS - total_start)) "$cpu_now"
}
# The times print on a failure too: they show where a slow run went.
trap report_times EXIT

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTARO_BUILD_APP=ON -DZANTARO_BUILD_BENCH=ON
phase "release build" cmake --build build/release -j "$jobs"
# Qt Quick tests render without a display.
export QT_QPA_PLATFORM=offscreen
phase "release tests" ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTARO_SANITIZE=ON \
  -DZANTARO_BUILD_APP=OFF -DZANTARO_BUILD_BENCH=OFF
# Only the binaries of the labels that run under the sanitizers.
phase "sanitizer build" cmake --build build/asan -j "$jobs" --target tests_core tests_testbed
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  phase "sanitizer tests" ctest --test-dir build/asan -j "$jobs" -L "core|testbed" --output-on-failure --timeout 600

# The readers of outside bytes keep taking their seeds without a finding.
if command -v clang++ >/dev/null; then
  JOBS=$jobs phase "fuzz seeds" ./scripts/fuzz.sh --seeds
fi
