#!/usr/bin/env bash
# The program as a user installs it and as a packager ships it: the desktop entry and the software
# centre's metadata valid, the entry naming the installed program by its absolute path, and the Debian
# package stripped and clean under lintian. Usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake --install "$build" --prefix "$out/prefix" >/dev/null
entry=$out/prefix/share/applications/zhuqingting-qrcode.desktop
desktop-file-validate "$entry"
grep -qx "Exec=$out/prefix/bin/ZhuQingTing_QRCode %f" "$entry"
grep -qx "Exec=$out/prefix/bin/ZhuQingTing_QRCode --capture" "$entry"
grep -qx "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "$entry"

metainfo=$out/prefix/share/metainfo/zhuqingting-qrcode.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" || true)
echo "$report"
if grep -q '^E:' <<<"$report"; then echo "metainfo has errors" >&2; exit 1; fi

(cd "$out" && cpack -B "$out/package" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$out"/package/zhuqingting-qrcode_*.deb)
lintian --fail-on error --tag-display-limit 0 "$deb"
dpkg-deb -x "$deb" "$out/unpacked"
for binary in "$out/unpacked/usr/bin/ZhuQingTing_QRCode" "$out"/unpacked/usr/lib/*/zhuqingting-qrcode/libPtQRDecode.so.1; do
  if readelf -S "$binary" | grep -q '\.debug_info'; then echo "$binary is not stripped" >&2; exit 1; fi
done
# The packaged program finds its kit and answers without a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$out/unpacked/usr/bin/ZhuQingTing_QRCode" --version
echo "package test passed"
