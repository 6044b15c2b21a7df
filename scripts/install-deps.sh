#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need, and with --tests also what
# the tests, the benchmarks and the package checks need; only what is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libzxing-dev libstb-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-shm0-dev libzbar-dev
  qt6-translations-l10n fonts-wqy-zenhei qt6-wayland
  libwayland-dev libwayland-bin wayland-protocols xdg-utils
  xvfb xauth  # for the README's `xvfb-run make run` on a machine without a display
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    dpkg-dev clang-format libxcb-xtest0-dev zlib1g-dev libssl-dev qrencode libqrencode-dev
    libgtest-dev libbenchmark-dev libcpp-httplib-dev
    openssl curl trayer openbox x11-xkb-utils xclip dbus util-linux
    haskell-status-notifier-item-utils
    sway pipewire xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim wtype wl-clipboard mako-notifier
    kwin-wayland xdg-desktop-portal-kde plasma-wayland-protocols qtwayland5 libkf5service-bin
    gnome-shell gjs xdg-desktop-portal-gnome libglib2.0-bin dconf-service dconf-gsettings-backend
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    thunar tinyproxy dunst exo-utils lintian desktop-file-utils appstream
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# sudo drops the environment: the setting goes through it, or debconf asks in the middle of the install.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
