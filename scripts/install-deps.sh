#!/usr/bin/env bash
# Installs every Debian package Zantaro needs to build, test and run.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # core
  libboost1.81-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libcurl4-gnutls-dev nlohmann-json3-dev
  # signed install folders and the updater (pkexec installs the updater as root)
  libssl-dev pkexec
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev curl procps iproute2 tzdata
  # every thread's stack in the log of a test that crashed
  gdb
  # the Unicode data the escaping of outside text is checked against
  unicode-data
  # fuzzing: clang and its libFuzzer runtime
  clang libclang-rt-14-dev
  # application
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-networkauth-dev
  qt6-svg-dev qtkeychain-qt6-dev libzip-dev libgl-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qttest qml6-module-qtcore
  # the blur under a popup where the renderer runs shaders
  qml6-module-qt5compat-graphicaleffects
  # running the window headless for screenshots and smoke tests
  xvfb xauth x11-apps x11-utils xdotool imagemagick fonts-dejavu-core
  # counting the data file's writes in the popup port test benchmark
  inotify-tools
  # a real Secret Service in a private D-Bus session, for the keyring's tests
  gnome-keyring dbus-daemon libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
