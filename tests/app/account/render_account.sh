#!/usr/bin/env bash
# Renders the More pane's Settings and Help tabs in a real X window under
# Xvfb, for reviewers to look at (the testbed serves the FAQ in-process, a
# recording fake core answers the port check). Compared with nothing.
# Usage: tests/app/account/render_account.sh [build-dir] [output-folder]
# Default output: <build-dir> (account-settings.png, account-help.png)

set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
output=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)

cmake --build "$build" --target account_render
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
xvfb-run -a -s "-screen 0 1300x750x24" "$build/tests/app/account/account_render" "$output"
echo "render_account: wrote $output/account-settings.png and $output/account-help.png"
