#!/usr/bin/env bash
# Runs a test program on a real headless GNOME desktop: GNOME Shell (--headless, one virtual monitor
# of 1280x720), a session bus and a system bus of its own, and the GNOME desktop portal.
#   gnome-session.sh PROGRAM ARGS...
# With ZQT_GNOME_ALLOW=1 the user has allowed screenshots already (the benchmark's desktop).
# GNOME Shell would join the machine's systemd session: /run/systemd is hidden in a mount namespace
# of the test's own, which needs root (the program then runs as the user zqt-wayland). Exit code 77
# (skipped) without GNOME Shell or when not root.
set -u
source "$(dirname "$(readlink -f "$0")")/wayland-run.sh"
command -v gnome-shell >/dev/null || { echo "no gnome-shell: skipped"; exit 77; }

case "${1:-}" in
--namespace)  # as root, in the new mount namespace
  shift
  mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd || exit 1
  mkdir -p /run/dbus && mount -t tmpfs tmpfs /run/dbus || exit 1
  bus=$(dbus-daemon --system --fork --nopidfile --print-pid) || exit 1
  trap 'kill $bus' EXIT  # the bus and the services it started (they end with it) go with the test
  user=$(desktop_user)
  reach_for "$user" "$1" "$0"
  shift
  [ -n "$copy" ] && trap 'kill $bus; rm -rf "$copy"' EXIT
  runuser -u "$user" -- env -u DISPLAY -u WAYLAND_DISPLAY HOME="$(getent passwd "$user" | cut -d: -f6)" \
    dbus-run-session -- "$script" --inside "$program" "$@"
  exit $?
  ;;
--inside)
  shift
  ;;
*)
  [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
  # The desktop runs in a session of its own, so that everything it starts, whoever starts it (the
  # session bus's services among them), ends with it and none is left holding the test's output. A
  # desktop that crashes or gets stuck (the program's time bound runs out) is started once more.
  in_new_desktop --stuck unshare -m "$0" --namespace "$@"
  exit $?
  ;;
esac

program=$1; shift
runtime=$(mktemp -d /tmp/zqt-gnome.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
export XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data XDG_CACHE_HOME=$runtime/cache
# Only GNOME's portal backends, as on a GNOME desktop.
mkdir "$runtime/portals"
for backend in gnome gtk; do
  [ -f /usr/share/xdg-desktop-portal/portals/$backend.portal ] && cp /usr/share/xdg-desktop-portal/portals/$backend.portal "$runtime/portals/"
done
export XDG_DESKTOP_PORTAL_DIR=$runtime/portals
cleanup() {
  end_jobs
  fusermount -u "$runtime/doc" 2>/dev/null
  rm -rf "$runtime" 2>/dev/null
}
trap cleanup EXIT
dbus-update-activation-environment XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_CONFIG_HOME \
  XDG_DATA_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR 2>/dev/null
# No notification banners over the windows (the shell announces that screen locking is off).
gsettings set org.gnome.desktop.notifications show-banners false 2>/dev/null
# A session mode of the user's session without the overview, which GNOME Shell 40 and later otherwise
# starts in (windows are only thumbnails there); GNOME 48 no longer lets the bus leave it.
# (GNOME Shell reads modes from the system's data folders only.)
mkdir -p "$runtime/share/gnome-shell/modes"
echo '{"parentMode": "user", "hasOverview": false}' >"$runtime/share/gnome-shell/modes/zqt-test.json"
XDG_DATA_DIRS=$runtime/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
  gnome-shell --headless --virtual-monitor 1280x720 --wayland --no-x11 --mode=zqt-test >"$runtime/gnome-shell.log" 2>&1 &
shell_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/wayland-0" ] && break
  sleep 0.1
done
[ -S "$runtime/wayland-0" ] || { echo "GNOME Shell did not start"; cat "$runtime/gnome-shell.log"; exit 1; }
export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
dbus-update-activation-environment WAYLAND_DISPLAY 2>/dev/null
sleep 1
# GNOME Shell starts in its overview, where windows are only thumbnails: leave it.
dbus-send --session --dest=org.gnome.Shell --print-reply /org/gnome/Shell org.freedesktop.DBus.Properties.Set \
  string:org.gnome.Shell string:OverviewActive variant:boolean:false >/dev/null 2>&1
if [ -n "${ZQT_GNOME_ALLOW:-}" ]; then
  dbus-send --session --dest=org.freedesktop.impl.portal.PermissionStore --print-reply \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null
fi
run_bounded "$program" "$@"
desktop_verdict $? $shell_pid "$runtime/gnome-shell.log"
