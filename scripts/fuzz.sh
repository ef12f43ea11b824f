#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan in
# build/fuzz, then runs each for SECONDS (default 10).
#
#   scripts/fuzz.sh [SECONDS]      fuzz each target for SECONDS
#   scripts/fuzz.sh --seeds        run each target once over its seeds (CI)
#   FUZZ_TARGETS="api_query data_file" scripts/fuzz.sh 60
#
# New inputs that reach new code are kept in build/fuzz/corpus/<target>;
# a crash, hang, leak or sanitizer report stops that target, leaves its input
# in build/fuzz/findings/<target>/ and makes the script fail at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
seeds_only=0
case "${1:-}" in
  --seeds) seeds_only=1 ;;
  "") ;;
  *) seconds=$1 ;;
esac
jobs=${JOBS:-2}
build=build/fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTARO_BUILD_FUZZ=ON \
  -DZANTARO_BUILD_APP=OFF -DZANTARO_BUILD_TESTS=OFF -DZANTARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

targets=${FUZZ_TARGETS:-$(ls fuzz/corpus)}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in $targets; do
  binary=$build/fuzz/fuzz_$target
  findings=$build/findings/$target
  mkdir -p "$findings"
  if [ "$seeds_only" -eq 1 ]; then
    echo "== $target: the seeds"
    args=(-runs=0 fuzz/corpus/"$target")
  else
    echo "== $target: ${seconds}s"
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    args=(-max_total_time="$seconds" -print_final_stats=1 "$corpus" fuzz/corpus/"$target")
  fi
  # -timeout: an input that takes this long is a hang; -rss_limit_mb: a
  # reader that buffers without bound is a finding too.
  if ! "$binary" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$findings/" \
      "${args[@]}" >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log" >&2
  else
    grep -E "stat::(number_of_executed_units|average_exec_per_sec)|Done [0-9]+ runs" "$build/$target.log" | tr '\n' ' '
    echo
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs under $build/findings/)" >&2
  exit 1
fi
echo "fuzz: every target ran clean"
