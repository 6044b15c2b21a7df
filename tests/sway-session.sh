#!/usr/bin/env bash
# Runs a test program on a real headless Wayland desktop: sway with two outputs (the second at scale
# 2), its own session bus with pipewire and the desktop portals (wlr, with gtk for the access
# backend), and a virtual keyboard kept by wtype. With ZQT_NO_PORTAL set, the session bus starts no
# service of its own: there is no portal at all. sway refuses to run as root: as root, the program runs
# as the unprivileged user zqt-wayland, made when missing. Exit code 77 (skipped) without sway.
# With ZQT_SWAY_DEBUG=FILE, sway logs at debug level and its log is copied to FILE at the end.
set -u
source "$(dirname "$(readlink -f "$0")")/wayland-run.sh"
command -v sway >/dev/null || { echo "no sway: skipped"; exit 77; }

if [ "${1:-}" != "--inside" ]; then
  program=$1; shift
  bus=()
  if [ -n "${ZQT_NO_PORTAL:-}" ]; then  # a session bus that activates nothing
    busconfig=$(mktemp --suffix=.conf)
    chmod 644 "$busconfig"
    cat >"$busconfig" <<'BUS'
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
BUS
    bus=(--config-file="$busconfig")
  fi
  if [ "$(id -u)" -eq 0 ]; then
    user=$(desktop_user)
    reach_for "$user" "$program" "$0"
    [ -n "$copy" ] && trap 'rm -rf "$copy"' EXIT
    in_new_desktop runuser -u "$user" -- env -u DISPLAY -u XDG_RUNTIME_DIR HOME="$(getent passwd "$user" | cut -d: -f6)" \
      dbus-run-session "${bus[@]}" -- "$script" --inside "$program" "$@"
  else
    in_new_desktop env -u DISPLAY dbus-run-session "${bus[@]}" -- "$0" --inside "$program" "$@"
  fi
  status=$?
  [ -n "${busconfig:-}" ] && rm -f "$busconfig"
  exit $status
fi

shift
runtime=$(mktemp -d /tmp/zqt-wayland.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=2
export XDG_CURRENT_DESKTOP=sway:gnome
# Only this desktop's portal backends: the portal would otherwise start any other installed one that
# offers an interface these lack (KDE's, for GlobalShortcuts), and it cannot run here.
mkdir "$runtime/portals"
for backend in wlr gtk; do
  [ -f /usr/share/xdg-desktop-portal/portals/$backend.portal ] && cp /usr/share/xdg-desktop-portal/portals/$backend.portal "$runtime/portals/"
done
export XDG_DESKTOP_PORTAL_DIR=$runtime/portals
cat >"$runtime/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x720 position 0,0
output HEADLESS-2 resolution 1600x1000 position 1280,0 scale 2
default_border none
CONF
sway ${ZQT_SWAY_DEBUG:+-d} -c "$runtime/sway.conf" >"$runtime/sway.log" 2>&1 &
sway_pid=$!
cleanup() {
  end_jobs
  [ -n "${ZQT_SWAY_DEBUG:-}" ] && cp "$runtime/sway.log" "$ZQT_SWAY_DEBUG"
  fusermount -u "$runtime/doc" 2>/dev/null
  rm -rf "$runtime" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  display=$(ls "$runtime" | grep -E '^wayland-[0-9]+$' | head -1)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "sway did not start"; cat "$runtime/sway.log"; exit 1; }
export WAYLAND_DISPLAY=$display
export SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -1)
dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP SWAYSOCK XDG_DESKTOP_PORTAL_DIR 2>/dev/null
pipewire >"$runtime/pipewire.log" 2>&1 &
wtype -s 3600000 &  # a keyboard for the session from the start, or keys are ignored
# The notification server is mako, started here: the bus would start whichever server's service it
# finds first (dunst, where that is installed too).
if [ -z "${ZQT_NO_PORTAL:-}" ] && command -v mako >/dev/null; then
  mako >"$runtime/mako.log" 2>&1 &
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true && break
    sleep 0.1
  done
fi
sleep 1
kill -0 $sway_pid || { cat "$runtime/sway.log"; exit 1; }
QT_QPA_PLATFORM=wayland run_bounded "$@"
desktop_verdict $? $sway_pid "$runtime/sway.log"
