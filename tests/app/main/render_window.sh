#!/usr/bin/env bash
# Renders the application's window to a PNG in a real X window under Xvfb,
# for reviewers to look at: starts the testbed, then the application signed
# in to the testbed's demo account, and captures the screen once the window
# has settled. It is not compared with anything.
# Usage: tests/app/main/render_window.sh [build-dir] [output.png]
# Default output: <build-dir>/app-window.png

set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=${2:-$build/app-window.png}
case "$output" in /*) ;; *) output=$PWD/$output ;; esac

cmake --build "$build" --target zantaro-testbed
cmake --build "$build" --target zantaro
app=$build/app/main/zantaro

work=$(mktemp -d)
. "$root/scripts/lib/testbed.sh"
cleanup() {
  stop_testbed
  rm -rf "$work"
}
trap cleanup EXIT
start_testbed "$build/testbed/zantaro-testbed" "$work/testbed.log"
use_testbed_demo "$work"
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
# The screen is the window's smallest size; without a window manager the
# window fills it from the top left corner.
xvfb-run -a -s "-screen 0 1300x750x24" bash -c '
  "$0" >"$1/app.log" 2>&1 &
  pid=$!
  sleep 6
  import -window root "$2"
  kill $pid
  wait $pid || true
' "$app" "$work" "$output"
echo "render_window: wrote $output"
