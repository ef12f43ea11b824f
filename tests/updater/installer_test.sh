#!/usr/bin/env bash
# The updater's installer from an install folder laid out as `cmake
# --install` makes it. Its test mode (--root PREFIX, never as root) writes
# into a temporary prefix, checked file by file, the units through
# `systemd-analyze verify` where it exists. As if under root (PKEXEC_UID
# set) it takes nothing from its caller: every argument, a control
# character in its own path and a folder it does not trust are refused
# before anything is written. Every run here is by a user who is not root,
# so a fault cannot reach the system's folders; installer_as_root_test.sh
# runs the installer as root, in a mount namespace of its own.
set -euo pipefail
system=$1
updater=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/installer_fixture.sh"

# The test mode runs as a user who is not root: this one, or nobody when
# the test runs as root.
if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"; }
  user=nobody
else
  as_user() { "$@"; }
  user=$(id -un)
fi

app="$work/opt/zantaro"
lay_out_install_folder "$app"
installer="$app/libexec/zantaro-install-updater"
root="$work/root"
mkdir "$root"
chown "$user" "$root"

as_user "$installer" --root "$root" --user "$user" >"$work/out" 2>&1 || { cat "$work/out"; fail "installer"; }

[ -x "$root/usr/local/libexec/zantaro/zantaro-updater" ] || fail "helper not installed"
[ ! -e "$root/usr/local/libexec/zantaro/zantaro-install-updater" ] || fail "a copy of the installer that nothing names"
[ "$(grep -cv '^#' "$root/etc/zantaro/updater.conf")" = 2 ] || fail "configuration holds more than its two settings"
grep -qx "install_path = $app" "$root/etc/zantaro/updater.conf" || fail "install path not configured"
grep -qx "allowed_users = $user" "$root/etc/zantaro/updater.conf" || fail "user not configured"
grep -qx "ExecStart=/usr/local/libexec/zantaro/zantaro-updater --config /etc/zantaro/updater.conf" \
  "$root/etc/systemd/system/zantaro-updater.service" || fail "service ExecStart"
# The action names the installer where the application hands it to pkexec.
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$app/libexec/zantaro-install-updater</annotate>" \
  "$root/usr/share/polkit-1/actions/org.zantaro.updater.install.policy" || fail "polkit action"
[ "$(stat -c %a "$root/etc/zantaro/updater.conf")" = 644 ] || fail "configuration mode"
# The written configuration is one the updater accepts.
updater_accepts "$root/usr/local/libexec/zantaro/zantaro-updater" "$root/etc/zantaro/updater.conf" "$root/s" as_user \
  || fail "the updater refused the configuration"

# A second user joins the first; nobody is dropped, and a word that is no
# plain name (put there by hand) does not carry over.
sed -i "s/^allowed_users = .*/& bad\$name/" "$root/etc/zantaro/updater.conf"
as_user "$installer" --root "$root" --user daemon >/dev/null 2>"$work/err" || { cat "$work/err"; fail "second user"; }
grep -qx "allowed_users = daemon $user" "$root/etc/zantaro/updater.conf" || fail "users not merged"
grep -q 'dropping the configured user "bad$name"' "$work/err" || fail "a foreign word was kept"

# refused CASE EXPECTED COMMAND...: the command fails, says why, and writes nothing.
mkdir "$work/logs"
refused() {
  local name=$1 expected=$2
  shift 2
  touch "$work/stamp"
  if "$@" >"$work/logs/out" 2>&1; then cat "$work/logs/out"; fail "$name: accepted"; fi
  grep -qF -- "$expected" "$work/logs/out" || { cat "$work/logs/out"; fail "$name: not refused for \"$expected\""; }
  if [ -n "$(find "$work" -newer "$work/stamp" ! -path "$work/logs*")" ]; then
    find "$work" -newer "$work/stamp" ! -path "$work/logs*"
    fail "$name: wrote something"
  fi
}

# The test mode's own limits: a prefix reached through a link, a link on
# the way below the prefix, a control character or '#' in a path.
mkdir "$work/real" "$work/elsewhere" "$work/linked"
chown "$user" "$work/real" "$work/linked"
ln -s "$work/real" "$work/link"
ln -s "$work/elsewhere" "$work/linked/etc"
# A link inside the install folder, to files of the same user even.
cp -a "$app" "$work/linked-inside"
mv "$work/linked-inside/share" "$work/share-elsewhere"
ln -s "$work/share-elsewhere" "$work/linked-inside/share"
newline_folder="$work/new
line"
mkdir -p "$newline_folder"
cp -a "$app" "$newline_folder/zantaro"
cp -a "$app" "$work/hash#folder"
refused "linked prefix" "--root must be a folder named by its real path" \
  as_user "$installer" --root "$work/link" --user "$user"
refused "link below the prefix" "$work/linked/etc is a link" \
  as_user "$installer" --root "$work/linked" --user "$user"
refused "newline in --from" "the install folder holds a control character" \
  as_user "$installer" --root "$root" --user "$user" --from "$newline_folder/zantaro"
refused "newline in --root" "--root holds a control character" \
  as_user "$installer" --root "$root
install_path = /etc/cron.d" --user "$user"
refused "a link inside the install folder" "$work/linked-inside/share is a link" \
  as_user "$installer" --root "$root" --user "$user" --from "$work/linked-inside"
refused "'#' in --from" "the install folder holds a control character or '#'" \
  as_user "$installer" --root "$root" --user "$user" --from "$work/hash#folder"
refused "a user name with a newline" "--user must name a user" \
  as_user "$installer" --root "$root" --user "$user
publisher_key = 00"
refused "test mode without a prefix" "without root it writes only under --root PREFIX" \
  as_user "$installer" --user "$user"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "a write went through the link"

# Under root the caller chooses nothing: not the prefix, the user or the
# source; PKEXEC_UID alone makes it so, whoever runs it, and a test without
# root may ask for the same strictness (never for less).
uid=$(id -u "$user")
for how in "env PKEXEC_UID=$uid" "env ZANTARO_INSTALLER_AS_ROOT=1"; do
  for arguments in "--root $root" "--user $user" "--from $work/hash#folder" \
                   "--root $root --user $user --from $app"; do
    # shellcheck disable=SC2086
    refused "$how $arguments" "as root it takes no arguments" as_user $how "$installer" $arguments
  done
done
# The folder it lives in is its only source: a newline in it, or a folder
# that root does not own alone (a temporary folder above all), is refused.
refused "newline in the installer's own path" "the installer's own path holds a control character" \
  as_user env PKEXEC_UID="$uid" "$newline_folder/zantaro/libexec/zantaro-install-updater"
refused "an install folder root does not own alone" "must be owned by root and writable by root only" \
  as_user env PKEXEC_UID="$uid" "$installer"
refused "a PKEXEC_UID that is no uid" "PKEXEC_UID is not a user id" as_user env PKEXEC_UID="0
1" "$installer"

if command -v systemd-analyze >/dev/null; then
  # The units as written, with the helper's path moved into the alternate root.
  mkdir "$work/units"
  cp "$root/etc/systemd/system/zantaro-updater.socket" "$work/units/"
  sed "s|/usr/local/libexec|$root/usr/local/libexec|" "$root/etc/systemd/system/zantaro-updater.service" \
    >"$work/units/zantaro-updater.service"
  systemd-analyze verify "$work/units/zantaro-updater.socket" "$work/units/zantaro-updater.service" \
    >"$work/verify" 2>&1 || { cat "$work/verify"; fail "systemd-analyze verify"; }
  if [ -s "$work/verify" ]; then cat "$work/verify"; fail "systemd-analyze verify reported problems"; fi
else
  echo "systemd-analyze is not available: the units are not verified"
fi
echo "installer: ok"
