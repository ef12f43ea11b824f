#!/usr/bin/env bash
# Renders the API screens to PNGs in a real X window under Xvfb, for
# reviewers to look at: the screen with a chosen country and city, the same
# with the guide's sample reply raised, the request history, and the detail
# of its first row. It is not compared with anything.
# Usage: tests/app/api/render_api.sh [build-dir] [output-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
out=${2:-$build}

cmake --build "$build" --target api_screen_render
for shot in screen sample history detail; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/app/api/api_screen_render" "$out/api-$shot.png" "$shot"
done
