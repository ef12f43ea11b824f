#!/usr/bin/env bash
# Renders the interface kit's gallery page (every kit piece) to a PNG in a
# real X window under Xvfb, for reviewers to look at.
# Usage: tests/app/kit/render_gallery.sh [build-dir] [output.png]
# Default output: <build-dir>/kit-gallery.png
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
output=${2:-$build/kit-gallery.png}

cmake --build "$build" --target kit_gallery
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$build/tests/app/kit/kit_gallery" "$output"
