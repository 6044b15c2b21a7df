#!/usr/bin/env bash
# The program as a user installs it and as a packager ships it: the desktop entry and the software
# centre's metadata valid, the entry naming the installed program by its absolute path, and the Debian
# package stripped and clean under lintian. Usage: package-test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake --install "$build" --prefix "$out/prefix" >/dev/null
# Everything that names the program to the desktop uses its one application id.
entry=$out/prefix/share/applications/$id.desktop
desktop-file-validate "$entry"
grep -qx "Icon=$id" "$entry"
for size in 16 32 48 256; do test -f "$out/prefix/share/icons/hicolor/${size}x$size/apps/$id.png"; done
grep -qx "Exec=$out/prefix/bin/ZhuQingTing_QRCode %f" "$entry"
grep -qx "Exec=$out/prefix/bin/ZhuQingTing_QRCode --capture" "$entry"
grep -qx "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "$entry"

metainfo=$out/prefix/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
report=$(appstreamcli validate --no-net "$metainfo" || true)
echo "$report"
if grep -qE '^(E|W):' <<<"$report"; then echo "the metainfo has errors or warnings" >&2; exit 1; fi

(cd "$out" && cpack -B "$out/package" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$out"/package/zhuqingting-qrcode_*.deb)
lintian --fail-on error --tag-display-limit 0 "$deb"
dpkg-deb -x "$deb" "$out/unpacked"
for binary in "$out/unpacked/usr/bin/ZhuQingTing_QRCode" "$out"/unpacked/usr/lib/*/zhuqingting-qrcode/libPtQRDecode.so.1; do
  if readelf -S "$binary" | grep -q '\.debug_info'; then echo "$binary is not stripped" >&2; exit 1; fi
done
# It installs on this release as the README says (apt-get install ./FILE.deb): every dependency is there
# (apt's simulation; scripts/debian13.sh installs it for real in its system).
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; echo "the package does not install on this release" >&2; exit 1; }
grep -q "^Inst zhuqingting-qrcode" "$out/apt.log" || { cat "$out/apt.log" >&2; exit 1; }
# The packaged program finds its kit and answers without a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$out/unpacked/usr/bin/ZhuQingTing_QRCode" --version
echo "package test passed"
