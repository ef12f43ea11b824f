#!/usr/bin/env bash
# The saved sign-in and proxy login with a real desktop keyring that does
# not answer at a start, for reviewers to watch: gnome-keyring in a private
# D-Bus session, the application under Xvfb against the testbed. A first run
# signs the demo account in (its tokens go to the keyring); a proxy login is
# then saved as the settings screen leaves it (the switch and user name in
# the settings file, the password in the keyring); the second run starts
# while the keyring daemon is paused (SIGSTOP) and resumes it once the window
# shows. Prints how long the window took to show, when the terminal said the
# login waits, and how long after the resume the login was handed over and
# the window signed in; saves both screens to PNGs. Needs gnome-keyring,
# dbus, secret-tool, Xvfb, xdotool and ImageMagick's import
# (scripts/install-deps.sh).
# Usage: tests/app/shell/keyring_paused_at_start.sh [build-dir] [output-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
out=$(mkdir -p "${2:-$build/keyring-paused}" && cd "${2:-$build/keyring-paused}" && pwd)

if [ -z "${KEYRING_CHECK_INSIDE:-}" ]; then
  export KEYRING_CHECK_INSIDE=1
  exec dbus-run-session -- "$0" "$build" "$out"
fi

home=$(mktemp -d)
. "$root/scripts/lib/testbed.sh"
export HOME=$home
echo -n "check" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
keyring=$(pgrep -n -u "$(id -u)" gnome-keyring-d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
app=
finish() {
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null && wait "$app" 2>/dev/null
  kill -CONT "$keyring" 2>/dev/null
  stop_testbed
  kill "$xvfb" "$keyring" 2>/dev/null
  rm -rf "$home"
}
trap finish EXIT
start_testbed "$build/testbed/zantaro-testbed" "$home/testbed.log" --state "$home/testbed-state"
use_testbed_demo "$home"
export ZANTARO_SECRETS_BACKEND=keyring
seconds_since() { echo "$(date +%s.%N) - $1" | bc; }

# The demo account signs in; its tokens go to the keyring.
"$build/app/main/zantaro" >"$out/first-run.log" 2>&1 &
app=$!
for _ in $(seq 300); do grep -q "the account's record" "$out/first-run.log" && break; sleep 0.1; done
kill -TERM "$app"; wait "$app" || true
app=

# A proxy login saved as the settings screen leaves it. QtKeychain keeps a
# key as the "user" of the "server" that is the service's name.
printf 'SETTING-AUTH-PROXY=true\nUSERNAME-AUTH-PROXY=alice\n' >>"$home/config/Zantaro/Zantaro.conf"
echo -n "s3cret" | secret-tool store --label="Zantaro proxy login" user PASSWORD-AUTH-PROXY server Zantaro type plaintext

# The keyring is paused before the start; nothing signs in but the saved
# sign-in.
unset ZANTARO_DEMO_EMAIL ZANTARO_DEMO_PASSWORD
kill -STOP "$keyring"
"$build/app/main/zantaro" >"$out/second-run.log" 2>&1 &
app=$!
started=$(date +%s.%N)
for _ in $(seq 300); do xdotool search --onlyvisible --name Zantaro >/dev/null 2>&1 && break; sleep 0.1; done
echo "the window showed $(seconds_since "$started") s after the start"
if grep -q "proxy login waits for the keyring" "$out/second-run.log"; then
  echo "the terminal said the proxy login waits for the keyring before the window showed"
fi
sleep 5
import -window root "$out/while-paused.png"
kill -CONT "$keyring"
resumed=$(date +%s.%N)
for _ in $(seq 600); do grep -q "update auth proxy" "$out/second-run.log" && break; sleep 0.1; done
if grep -q "update auth proxy" "$out/second-run.log"; then
  echo "the saved proxy login was handed over $(seconds_since "$resumed") s after the keyring was resumed"
else
  echo "the saved proxy login was not handed over 60 s after the keyring was resumed"
fi
for _ in $(seq 600); do grep -q "the keyring gave the saved sign-in" "$out/second-run.log" && break; sleep 0.1; done
if grep -q "the keyring gave the saved sign-in" "$out/second-run.log"; then
  echo "signed in $(seconds_since "$resumed") s after the keyring was resumed"
else
  echo "not signed in 60 s after the keyring was resumed"
fi
sleep 2
import -window root "$out/after-resume.png"
echo "keyring_paused_at_start: logs and screens in $out"
