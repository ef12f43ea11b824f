#!/usr/bin/env bash
# The updater's installer run as root, as pkexec runs it (PKEXEC_UID set),
# in a mount namespace of its own: /etc and /usr are overlays that hide the
# machine's own Zantaro files and whose changes vanish with the namespace,
# /run is empty, and install folders lie on a fresh tmpfs at /mnt that only
# root can write. It refuses arguments, a folder anyone but root could
# change (the install folder, anything in it, any folder above it) and a
# control character in its path, writing nothing; from a trusted folder it
# installs for the user pkexec names.
# Without root or mount namespaces it is skipped (exit 77).
set -euo pipefail
system=$1
updater=$2
if [ "$(id -u)" != 0 ]; then echo "needs root"; exit 77; fi
if [ -z "${ZANTARO_INSTALLER_NAMESPACE:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "no mount namespaces here"; exit 77; }
  ZANTARO_INSTALLER_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/installer_fixture.sh"

# hide_zantaro_files LAYER TREE [FOLDER...]: whiteouts in LAYER for what
# this machine holds of Zantaro in TREE (under each FOLDER of it, or all of
# it), so an overlay of TREE with LAYER above it shows the system as if
# nothing had been installed: the test checks the installer, not the
# machine. The folders on the way keep their owner and mode.
hide_zantaro_files() {
  local layer=$1 tree=$2 found folder
  shift 2
  mkdir -p "$layer"
  while IFS= read -r -d '' found; do
    folder=$(dirname "$found")
    mkdir -p "$layer${folder#"$tree"}"
    while [ "$folder" != "$tree" ]; do
      chown --reference="$folder" "$layer${folder#"$tree"}"
      chmod --reference="$folder" "$layer${folder#"$tree"}"
      folder=$(dirname "$folder")
    done
    mknod "$layer${found#"$tree"}" c 0 0
  done < <(find "${@:-$tree}" -xdev -name '*zantaro*' -prune -print0 2>/dev/null)
}

mount -t tmpfs -o mode=0755 tmpfs /mnt
mount -t tmpfs -o mode=0755 tmpfs /run
hide_zantaro_files /mnt/.overlay/etc/hidden /etc
hide_zantaro_files /mnt/.overlay/usr/hidden /usr /usr/local/libexec /usr/share/polkit-1
for tree in etc usr; do
  mkdir -p "/mnt/.overlay/$tree/upper" "/mnt/.overlay/$tree/work"
  mount -t overlay overlay \
    -o "lowerdir=/mnt/.overlay/$tree/hidden:/$tree,upperdir=/mnt/.overlay/$tree/upper,workdir=/mnt/.overlay/$tree/work" \
    "/$tree" || { echo "cannot lay an overlay on /$tree"; exit 77; }
done
# Stands in for systemd's control once /run says systemd runs.
printf '#!/bin/sh\necho "$*" >>%s\n' "$work/systemctl.calls" >/usr/bin/systemctl
chmod 0755 /usr/bin/systemctl
written() { find /mnt/.overlay/etc/upper /mnt/.overlay/usr/upper -mindepth 1 ! -path /mnt/.overlay/usr/upper/bin ! -path '/mnt/.overlay/usr/upper/bin/*'; }

app=/mnt/opt/zantaro
lay_out_install_folder "$app"
installer="$app/libexec/zantaro-install-updater"

refused() {
  local name=$1 expected=$2
  shift 2
  if "$@" >"$work/out" 2>&1; then cat "$work/out"; fail "$name: accepted"; fi
  grep -qF -- "$expected" "$work/out" || { cat "$work/out"; fail "$name: not refused for \"$expected\""; }
  [ -z "$(written)" ] || { written; fail "$name: wrote into the system"; }
}

# Nothing the caller says is taken, the test mode least of all.
mkdir "$work/prefix"
refused "the test mode as root" "as root it takes no arguments" "$installer" --root "$work/prefix" --user nobody
for arguments in "--root $work/prefix" "--user nobody" "--from $work" "--from $app"; do
  # shellcheck disable=SC2086
  refused "PKEXEC_UID with $arguments" "as root it takes no arguments" env PKEXEC_UID=65534 "$installer" $arguments
done
[ -z "$(ls -A "$work/prefix")" ] || fail "the test mode wrote under its prefix as root"

# change_then_refused CASE EXPECTED CHANGE UNDO: the installer refuses while the change holds.
change_then_refused() {
  local name=$1 expected=$2 change=$3 undo=$4
  eval "$change"
  refused "$name" "$expected" env PKEXEC_UID=65534 "$installer"
  eval "$undo"
}
change_then_refused "a group-writable parent" "/mnt/opt must be owned by root and writable by root only" \
  "chmod 0775 /mnt/opt" "chmod 0755 /mnt/opt"
change_then_refused "a parent owned by a user" "/mnt/opt must be owned by root and writable by root only" \
  "chown nobody /mnt/opt" "chown root /mnt/opt"
change_then_refused "a world-writable / above it" "/ must be owned by root and writable by root only" \
  "chmod 0777 /" "chmod 0755 /"
change_then_refused "a folder inside writable by others" "$app/share must be owned by root and writable by root only" \
  "chmod 0757 $app/share" "chmod 0755 $app/share"
change_then_refused "a file inside owned by a user" "$app/bin/zantaro-updater must be owned by root" \
  "chown nobody $app/bin/zantaro-updater" "chown root $app/bin/zantaro-updater"
# A link root owns, to a folder another account fills: the installer would
# put that account's template in /etc/systemd/system.
change_then_refused "a root-owned link in the install folder" "$app/share is a link" \
  "mv $app/share $work/share && chown -R nobody $work/share && ln -s $work/share $app/share" \
  "rm $app/share && mv $work/share $app/share && chown -R root $app/share"

# Reached through a link, the folder it really lives in counts: a copy in a
# temporary folder, linked from a trusted place, is refused for /tmp.
mkdir "$work/copy"
lay_out_install_folder "$work/copy/zantaro"
ln -s "$work/copy" /mnt/linked
refused "a linked install folder in a temporary folder" "$(dirname "$work") must be owned by root and writable by root only" \
  env PKEXEC_UID=65534 /mnt/linked/zantaro/libexec/zantaro-install-updater
newline=$'/mnt/new\nline'
lay_out_install_folder "$newline/zantaro"
refused "a newline in the install folder" "the installer's own path holds a control character" \
  env PKEXEC_UID=65534 "$newline/zantaro/libexec/zantaro-install-updater"
refused "root without a user to serve" "no user to serve" "$installer"

# The real install, reached through a link among trusted folders: the
# configuration names the real folder and the user pkexec names, nothing more.
ln -s /mnt/opt /mnt/alias
env PKEXEC_UID=65534 /mnt/alias/zantaro/libexec/zantaro-install-updater >"$work/out" 2>&1 \
  || { cat "$work/out"; fail "the install from a trusted folder"; }
grep -q "systemd is not running" "$work/out" || { cat "$work/out"; fail "systemd's absence not told"; }
[ ! -e "$work/systemctl.calls" ] || fail "systemctl run without systemd"
printf '# Written by zantaro-install-updater.\ninstall_path = %s\nallowed_users = nobody\n' "$app" >"$work/expected"
cmp -s "$work/expected" /etc/zantaro/updater.conf || { cat /etc/zantaro/updater.conf; fail "configuration"; }
for file in /usr/local/libexec/zantaro/zantaro-updater:755 \
            /etc/zantaro/updater.conf:644 /etc/systemd/system/zantaro-updater.socket:644 \
            /etc/systemd/system/zantaro-updater.service:644 /usr/share/polkit-1/actions/org.zantaro.updater.install.policy:644; do
  [ "$(stat -c '%u %a' "${file%:*}")" = "0 ${file##*:}" ] || fail "${file%:*}: $(stat -c '%u %a' "${file%:*}")"
done
[ ! -e /usr/local/libexec/zantaro/zantaro-install-updater ] || fail "a copy of the installer that nothing names"
# pkexec shows the action's message only for the path it is handed: the
# installer where it lies, as the application runs it.
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$app/libexec/zantaro-install-updater</annotate>" \
  /usr/share/polkit-1/actions/org.zantaro.updater.install.policy || fail "polkit action"
updater_accepts /usr/local/libexec/zantaro/zantaro-updater /etc/zantaro/updater.conf "$work/s" \
  || fail "the updater refused the configuration"

# Where systemd runs, the socket is enabled and a running updater ends; a
# second user joins the first.
mkdir -p /run/systemd/system
env PKEXEC_UID=1 "$installer" >"$work/out" 2>&1 || { cat "$work/out"; fail "the second install"; }
grep -qx "allowed_users = daemon nobody" /etc/zantaro/updater.conf || fail "users not merged"
printf 'daemon-reload\nenable --now zantaro-updater.socket\nstop zantaro-updater.service\n' >"$work/expected"
cmp -s "$work/expected" "$work/systemctl.calls" || { cat "$work/systemctl.calls"; fail "systemctl calls"; }
# Root itself, without pkexec, serves the users configured already.
"$installer" >"$work/out" 2>&1 || { cat "$work/out"; fail "the install by root"; }
grep -qx "allowed_users = daemon nobody" /etc/zantaro/updater.conf || fail "users lost"
echo "installer as root: ok"
