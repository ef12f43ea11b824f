#!/usr/bin/env bash
# Renders the forwarded-ports popup to a PNG under Xvfb, for reviewers to
# look at: two forwarded ports, one row copied, a test running.
# Usage: tests/app/home/forward/render_forward_list.sh [build-dir] [output.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=${2:-$build/forward-list.png}
case "$output" in /*) ;; *) output=$PWD/$output ;; esac

cmake --build "$build" --target forward_quick_tests
export QT_QPA_PLATFORM=xcb ZANTARO_RENDER_PNG=$output
xvfb-run -a -s "-screen 0 1300x750x24" \
  "$build/tests/app/home/forward_quick_tests" -input "$root/tests/app/home/forward/tst_forward_list.qml" ProxyForwardListView::test_render
echo "render_forward_list: wrote $output"
