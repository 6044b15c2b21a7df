#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config dpkg-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libzxing-dev libstb-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  libzbar-dev zlib1g-dev
  libgtest-dev libbenchmark-dev libcpp-httplib-dev
  qt6-translations-l10n
  xvfb xauth openssl curl fonts-wqy-zenhei trayer openbox x11-xkb-utils xclip dbus
  haskell-status-notifier-item-utils qt6-wayland libwayland-dev libwayland-bin
  sway pipewire xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim wtype
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
