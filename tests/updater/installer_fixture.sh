# Shared by the installer's tests (sourced): an install folder as `cmake
# --install` lays it out, and a run of the installed updater on a written
# configuration. Needs $system and $updater.

# lay_out_install_folder FOLDER
lay_out_install_folder() {
  local folder=$1
  mkdir -p "$folder/bin" "$folder/libexec" "$folder/share/zantaro/updater"
  install -m 0755 "$updater" "$folder/bin/zantaro-updater"
  install -m 0755 "$system/zantaro-install-updater" "$folder/libexec/"
  install -m 0644 "$system/zantaro-updater.socket" "$system/zantaro-updater.service.in" \
    "$system/org.zantaro.updater.install.policy.in" "$folder/share/zantaro/updater/"
}

# updater_accepts UPDATER CONFIG SOCKET [RUNNER]: the updater starts on that
# configuration (run through RUNNER, when given) and is stopped again.
updater_accepts() {
  local helper=$1 config=$2 socket=$3 runner=${4:-}
  local log
  log=$(mktemp)
  $runner "$helper" --config "$config" --listen "$socket" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 300); do
    grep -q BLESS_RUN_1 "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # A RUNNER that is a shell function runs in a subshell of its own, with the
  # updater as its child: both are stopped.
  pkill -P "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  if ! grep -q BLESS_RUN_1 "$log"; then cat "$log"; rm -f "$log"; return 1; fi
  rm -f "$log"
}
