#!/usr/bin/env bash
# Renders the update road in a real X window under Xvfb, for reviewers to
# look at: runs the window's end-to-end update test (the testbed in-process,
# a fake signature check and a fake updater), which saves the offered
# version's dialog and the progress popup at work. Compared with nothing.
# Usage: tests/app/update/render_update.sh [build-dir] [output-folder]
# Default output: <build-dir> (update-offer.png, update-progress.png)

set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)

cmake --build "$build" --target update_window_tests
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software ZANTARO_UPDATE_SCREENSHOTS="$output"
xvfb-run -a -s "-screen 0 1300x750x24" "$build/tests/app/update/update_window_tests"
echo "render_update: wrote $output/update-offer.png and $output/update-progress.png"
