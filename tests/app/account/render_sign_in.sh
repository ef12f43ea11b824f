#!/usr/bin/env bash
# Signs in through the sign-in card in a real X window under Xvfb and saves
# the signed-in window to a PNG for reviewers to look at: the window test
# against the testbed, from a fresh data folder. It is not compared with
# anything.
# Usage: tests/app/account/render_sign_in.sh [build-dir] [output.png]
# Default output: <build-dir>/sign-in-window.png

set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=${2:-$build/sign-in-window.png}
case "$output" in /*) ;; *) output=$PWD/$output ;; esac

cmake --build "$build" --target sign_in_window_tests
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software ZANTARO_SCREENSHOT=$output
xvfb-run -a -s "-screen 0 1300x750x24" "$build/tests/app/account/sign_in_window_tests"
echo "render_sign_in: wrote $output"
