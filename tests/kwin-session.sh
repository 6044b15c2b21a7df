#!/usr/bin/env bash
# Runs a test program on a real headless KDE desktop: KWin (kwin_wayland --virtual, one output of
# 800x600 at scale 2: 1600x1200 device pixels), its own session bus with the desktop portal (KDE's backend: GlobalShortcuts;
# its Screenshot does not start without Plasma's QML modules) and kglobalaccel inside KWin.
#   kwin-session.sh [--trusted] BUILD_DIR PROGRAM ARGS...
# The program in BUILD_DIR is installed into a temporary prefix whose share folder KWin searches, so
# the installed program has the desktop entry KWin asks for (ZQT_INSTALLED is that program). With
# --trusted the test program gets an entry too, allowing it ScreenShot2 and fake input (keys); without
# it KWin refuses the test program as it refuses any program without an entry.
# /usr/bin/kwin_wayland carries a file capability that unprivileged containers refuse: a plain copy
# runs. KWin refuses to run as root: as root, everything runs as the user zqt-wayland.
# Exit code 77 (skipped) without KWin.
set -u
source "$(dirname "$(readlink -f "$0")")/wayland-run.sh"
command -v kwin_wayland >/dev/null || { echo "no kwin_wayland: skipped"; exit 77; }

if [ "${1:-}" != "--inside" ]; then
  trusted=""
  [ "${1:-}" = "--trusted" ] && { trusted=1; shift; }
  build=$1 program=$2; shift 2
  work=$(mktemp -d /tmp/zqt-kwin.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null || exit 1
  mkdir "$work/bin"
  cp /usr/bin/kwin_wayland "$work/bin/kwin_wayland"  # the copy keeps the name: KWin checks it
  cp -a "$(dirname "$program")/." "$work/bin/"  # a folder every user can reach
  program="$work/bin/$(basename "$program")"
  mkdir "$work/scripts"  # and these scripts, wherever the tree is
  cp "$(dirname "$(readlink -f "$0")")"/*.sh "$work/scripts/"
  chmod -R a+rX "$work"
  user_cmd=()
  if [ "$(id -u)" -eq 0 ]; then
    user=$(desktop_user)
    user_cmd=(runuser -u "$user" -- env -u XDG_RUNTIME_DIR HOME="$(getent passwd "$user" | cut -d: -f6)")
  fi
  in_new_desktop "${user_cmd[@]}" env -u DISPLAY -u WAYLAND_DISPLAY ZQT_TRUSTED="$trusted" ZQT_WORK="$work" \
    dbus-run-session -- "$work/scripts/kwin-session.sh" --inside "$program" "$@"
  exit $?
fi

shift
program=$1; shift
runtime=$(mktemp -d /tmp/zqt-kwin-run.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
export XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data XDG_CACHE_HOME=$runtime/cache
export XDG_DATA_DIRS=$ZQT_WORK/prefix/share:/usr/local/share:/usr/share
# Plasma 5 (Debian 12) or 6 (Debian 13), as KWin's package says (KWin itself answers only on a display).
plasma=$(dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null | sed -E 's/^[0-9]+://; s/[^0-9].*//')
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=${plasma:-5} XDG_SESSION_TYPE=wayland
# KWin 6 started headless as part of a "full" KDE session crashes at once (it looks for the session's
# other parts): Plasma 5's KWin is told it is one, as before.
[ "${plasma:-5}" -lt 6 ] && export KDE_FULL_SESSION=true
export ZQT_INSTALLED=$ZQT_WORK/prefix/bin/ZhuQingTing_QRCode
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
if [ -n "$ZQT_TRUSTED" ]; then
  cat >"$XDG_DATA_HOME/applications/zqt-test-program.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Test program
Exec=$program
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
fi
cleanup() {
  end_jobs
  rm -rf "$runtime" 2>/dev/null
}
trap cleanup EXIT
for sycoca in kbuildsycoca5 kbuildsycoca6; do command -v $sycoca >/dev/null && $sycoca >/dev/null 2>&1; done
# Only KDE's portal backend, as on a Plasma desktop (GNOME's would be tried for what KDE's lacks).
mkdir "$runtime/portals"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$runtime/portals/"
export XDG_DESKTOP_PORTAL_DIR=$runtime/portals
# Services started by the bus (the portal, which KWin may start first) see this desktop.
dbus-update-activation-environment XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP XDG_DATA_DIRS XDG_CONFIG_HOME \
  XDG_DATA_HOME XDG_CACHE_HOME KDE_FULL_SESSION KDE_SESSION_VERSION XDG_DESKTOP_PORTAL_DIR 2>/dev/null
"$ZQT_WORK/bin/kwin_wayland" --virtual --width 800 --height 600 --scale 2 --no-lockscreen \
  --socket wayland-zqt >"$runtime/kwin.log" 2>&1 &
kwin_pid=$!
kwin_ready() {
  [ -S "$runtime/wayland-zqt" ] && dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.kde.KWin.ScreenShot2 2>/dev/null | grep -q true
}
for _ in $(seq 150); do
  kwin_ready && break
  sleep 0.1
done
if ! kwin_ready; then
  # KWin 6 composites with OpenGL only on a GPU's render node; without one it falls back to QPainter,
  # where it offers no ScreenShot2, which every test here needs to see the screen.
  if [ -S "$runtime/wayland-zqt" ] && [ "${plasma:-5}" -ge 6 ] && ! ls /dev/dri/renderD* >/dev/null 2>&1; then
    echo "KWin $plasma without a GPU render node composites without OpenGL and offers no ScreenShot2: skipped"
    exit 77
  fi
  echo "KWin did not start"; cat "$runtime/kwin.log"; exit 1
fi
export WAYLAND_DISPLAY=wayland-zqt
export QT_QPA_PLATFORM=wayland  # KDE's portal would try X11 otherwise
dbus-update-activation-environment WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE 2>/dev/null
kill -0 $kwin_pid || { cat "$runtime/kwin.log"; exit 1; }
run_bounded "$program" "$@"
status=$?
[ $status -ne 0 ] && tail -20 "$runtime/kwin.log"
desktop_verdict $status $kwin_pid
