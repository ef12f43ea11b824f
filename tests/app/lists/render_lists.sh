#!/usr/bin/env bash
# Renders the list screens (Proxy list, Today list, Favourites) to PNGs
# in real X windows under Xvfb, for reviewers to look at: each screen over
# the real core, signed in to the testbed's demo account, with its rows.
# Usage: tests/app/lists/render_lists.sh [build-dir] [output-dir]
# Default output: <build-dir>/lists-screens/
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=${2:-$build/lists-screens}
mkdir -p "$output"
output=$(cd "$output" && pwd)

cmake --build "$build" --target lists_screen_end_to_end_tests
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software ZANTARO_RENDER_DIR=$output
xvfb-run -a -s "-screen 0 1300x750x24" \
  "$build/tests/app/lists/lists_screen_end_to_end_tests" --gtest_filter='*TheThreeScreensShowTheDemoAccountsRows'
echo "render_lists: wrote $output/proxy-list.png, today-list.png, favorites.png"
