#!/bin/sh
# with_xvfb.sh SCREEN COMMAND [ARG...]: runs COMMAND on an X server of its
# own (Xvfb, screen SCREEN such as 1400x850x24) and ends the server after it.
# The server picks a free display itself (-displayfd) and says which once it
# takes clients: xvfb-run -a guesses a number from the lock files, and when
# many start at once two may guess one, so a client meets the other's server,
# which refuses it. The server ends with this script, killed or not.
set -eu
screen=$1
shift
folder=$(mktemp -d)
server=
end() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$folder"
}
trap end EXIT
trap 'exit 143' TERM INT HUP
mkfifo "$folder/display"
setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" 2>"$folder/errors" &
server=$!
read -r display <"$folder/display" || true
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$folder/errors" >&2
    exit 1
fi
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
