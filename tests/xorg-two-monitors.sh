#!/usr/bin/env bash
# Runs a test program on a real X server with two monitors: Xorg with its dummy driver, a 1280x1024
# monitor left of the 1920x1080 primary one. Xvfb cannot give Qt two screens. Xorg runs as root here,
# as it does in CI; elsewhere the test is skipped (exit code 77).
set -u
[ "$(id -u)" -eq 0 ] || { echo "Xorg needs root here: skipped"; exit 77; }
if ! command -v Xorg >/dev/null || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
  echo "no Xorg dummy driver: skipped"; exit 77
fi
dir=$(mktemp -d)
cat >"$dir/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 2160
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
CONF
Xorg -config "$dir/xorg.conf" -noreset -nolisten tcp -logfile "$dir/xorg.log" -displayfd 3 3>"$dir/display" \
  >/dev/null 2>&1 &
xorg=$!
trap 'kill $xorg 2>/dev/null; wait $xorg 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || { echo "Xorg did not start"; cat "$dir/xorg.log"; exit 1; }
export DISPLAY=":$(head -1 "$dir/display")"
xrandr --addmode DUMMY1 1280x1024
xrandr --fb 3200x1080 --output DUMMY1 --mode 1280x1024 --pos 0x0 --output DUMMY0 --mode 1920x1080 --pos 1280x0 --primary
"$@"
