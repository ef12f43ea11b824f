#!/usr/bin/env bash
# Runs the updater's installer with --root into a temporary folder, from an
# install folder laid out as `cmake --install` makes it, and checks what it
# wrote; the units go through `systemd-analyze verify` where it exists.
set -euo pipefail
system=$1
updater=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

app="$work/opt/zantaro"
mkdir -p "$app/bin" "$app/libexec" "$app/share/zantaro/updater"
cp "$updater" "$app/bin/zantaro-updater"
cp "$system/zantaro-install-updater" "$app/libexec/"
cp "$system/zantaro-updater.socket" "$system/zantaro-updater.service.in" \
   "$system/org.zantaro.updater.install.policy.in" "$app/share/zantaro/updater/"
user=$(id -un)
root="$work/root"

"$app/libexec/zantaro-install-updater" --root "$root" --user "$user" >"$work/out" || { cat "$work/out"; fail "installer"; }

[ -x "$root/usr/local/libexec/zantaro/zantaro-updater" ] || fail "helper not installed"
[ -x "$root/usr/local/libexec/zantaro/zantaro-install-updater" ] || fail "installer not installed"
grep -qx "install_path = $app" "$root/etc/zantaro/updater.conf" || fail "install path not configured"
grep -qx "allowed_users = $user" "$root/etc/zantaro/updater.conf" || fail "user not configured"
grep -qx "ExecStart=/usr/local/libexec/zantaro/zantaro-updater --config /etc/zantaro/updater.conf" \
  "$root/etc/systemd/system/zantaro-updater.service" || fail "service ExecStart"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/local/libexec/zantaro/zantaro-install-updater</annotate>" \
  "$root/usr/share/polkit-1/actions/org.zantaro.updater.install.policy" || fail "polkit action"
[ "$(stat -c %a "$root/etc/zantaro/updater.conf")" = 644 ] || fail "configuration mode"
# The written configuration is one the updater accepts.
"$root/usr/local/libexec/zantaro/zantaro-updater" --config "$root/etc/zantaro/updater.conf" --listen "$work/s" \
  >"$work/updater.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do grep -q BLESS_RUN_1 "$work/updater.log" && break; sleep 0.1; done
kill "$pid"; wait "$pid" || true
grep -q BLESS_RUN_1 "$work/updater.log" || { cat "$work/updater.log"; fail "the updater refused the configuration"; }

# A second user joins the first; nobody is dropped.
if getent passwd nobody >/dev/null; then
  "$app/libexec/zantaro-install-updater" --root "$root" --user nobody >/dev/null
  grep -qx "allowed_users = nobody $user" "$root/etc/zantaro/updater.conf" || fail "users not merged"
fi
# Under pkexec the authenticated user counts, not the command line.
PKEXEC_UID=0 "$app/libexec/zantaro-install-updater" --root "$root" --user nobody >/dev/null
grep -q "^allowed_users = root" "$root/etc/zantaro/updater.conf" || fail "PKEXEC_UID ignored"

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
