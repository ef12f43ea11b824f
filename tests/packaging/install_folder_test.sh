#!/usr/bin/env bash
# Installs the build into a temporary prefix, signed with a throwaway key,
# and checks that the folder is complete, runs from where it lies and
# verifies against that key only.
set -euo pipefail
build=$1
sign=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

public_key=$("$sign" generate "$work/key.pem")
if ! ZANTARO_SIGNING_KEY="$work/key.pem" cmake --install "$build" --prefix "$work/prefix" >"$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi

for file in bin/zantaro lib/libzantaro_core.so bin/zantaro-updater libexec/zantaro-install-updater \
            share/zantaro/updater/zantaro-updater.socket zantaro-manifest.json zantaro-manifest.sig; do
  [ -f "$work/prefix/$file" ] || { echo "missing $file"; exit 1; }
done
# The application finds its core inside the folder, wherever the folder lies.
# (ldd's output is read whole: `grep -q` stops at the first match, and under
# pipefail the SIGPIPE of an ldd still writing would fail the check.)
libraries=$(ldd "$work/prefix/bin/zantaro")
grep -q "$work/prefix/bin/../lib/libzantaro_core.so" <<<"$libraries" \
  || { echo "bin/zantaro does not load the core from the folder"; echo "$libraries"; exit 1; }

# The manifest names the build's version code, which no update may go below.
verified=$("$sign" verify "$work/prefix" "$public_key")
echo "$verified"
case "$verified" in
  "verified: version "[1-9]*) ;;
  *) echo "the install folder's manifest names no version"; exit 1 ;;
esac
if "$sign" verify "$work/prefix" >/dev/null; then
  echo "the built-in publisher key accepted a folder signed by another key"
  exit 1
fi
echo extra >"$work/prefix/bin/extra"
if "$sign" verify "$work/prefix" "$public_key" >/dev/null; then
  echo "a file added after signing was accepted"
  exit 1
fi
echo "install folder: complete and signed"
