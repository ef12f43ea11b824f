#!/usr/bin/env bash
# Renders the application's window to a PNG in a real X window under Xvfb,
# for reviewers to look at: starts the testbed, then the application signed
# in to the testbed's demo account, and captures the screen once the window
# has settled. It is not compared with anything.
# Usage: tests/app/shell/render_window.sh [build-dir] [output.png]
# Default output: <build-dir>/app-window.png
#
# Until the `zantaro` executable is built (it waits for the core's whole
# interface), the application runs as zantaro_fake_core_app: the real core's
# functions where they exist, the recording fake elsewhere, with two sample
# forwarded ports in the fake's forward list.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=${2:-$build/app-window.png}
case "$output" in /*) ;; *) output=$PWD/$output ;; esac

cmake --build "$build" --target zantaro-testbed
if cmake --build "$build" --target help | grep -q '^zantaro: '; then
  cmake --build "$build" --target zantaro
  app=$build/app/shell/zantaro
else
  cmake --build "$build" --target zantaro_fake_core_app
  app=$build/tests/app/shell/zantaro_fake_core_app
  export ZANTARO_TEST_FORWARD_LIST='[
    {"proxy_id":"1042","country_code":"US","address":":60000","index":60000,"is_online":true,"city":"Austin"},
    {"proxy_id":"1107","country_code":"DE","address":":60001","index":60001,"is_online":false,"city":"Berlin"}]'
fi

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
