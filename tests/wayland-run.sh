# Sourced by the Wayland desktop scripts: in_own_session runs a desktop, run_bounded a test program
# on it, bounded in time (a stuck desktop fails the test with status 124, never hangs it; the bound
# leaves ctest's own time for a second start of the desktop).
# Debian 12's Qt 6.4.2 Wayland client has a race between its frame-callback thread and a window being
# hidden or destroyed: the same frame callback is destroyed twice, or a destroyed window is woken. It
# aborts the program, rarely, with one of the two messages below. Such a run is repeated once, saying
# so; any other failure stands.
qt_frame_callback_race='wl_proxy_unref: Assertion|QWaitCondition::wakeAll\(\): mutex lock failure'

run_bounded() {
  local log status
  if [ -n "${ZQT_UNBOUNDED:-}" ]; then  # tried by hand (tests/try-desktop.sh): the user ends it
    "$@"
    return
  fi
  log=$(mktemp)
  { timeout --kill-after=10 240 "$@" 2>&1 >&3 | tee "$log" >&2; } 3>&1  # its errors are seen and kept
  status=${PIPESTATUS[0]}
  if [ $status -eq 134 ] && grep -qE "$qt_frame_callback_race" "$log"; then
    echo "note: the program hit Qt 6.4's Wayland frame-callback race (a fault in Qt); running it once more" >&2
    timeout --kill-after=10 240 "$@"
    status=$?
  fi
  rm -f "$log"
  return $status
}

# Runs a desktop (the script's inner part) in a session of its own and ends every process left in
# that session when it returns: whoever started them (the session bus's services, the accessibility
# bus a GTK portal starts), none outlives the test holding its output. The session keeps the caller's
# standard input (a job in the background would get /dev/null): tried by hand, the shell inside reads it.
in_own_session() {
  local leader status
  setsid "$@" <&0 &
  leader=$!
  wait $leader
  status=$?
  pkill -KILL -s "$leader" 2>/dev/null
  return $status
}

# A desktop that crashed under a test is started once more, saying so: the inner part of a desktop
# script ends with `desktop_verdict STATUS DESKTOP_PID`, which turns a failure with the desktop gone into
# status 75, and the outer part starts it with `in_new_desktop`, which runs it a second time on 75 (and,
# given --stuck too, on the time bound's 124 and 137).
desktop_verdict() {
  local status=$1 desktop=$2 log=${3:-}
  if [ "$status" -ne 0 ] && ! kill -0 "$desktop" 2>/dev/null; then
    echo "note: the desktop ended during the test (status $status)" >&2
    [ -n "$log" ] && tail -5 "$log" >&2
    return 75
  fi
  return "$status"
}

in_new_desktop() {
  local stuck="" attempt status
  [ "$1" = "--stuck" ] && { stuck=1; shift; }
  for attempt in 1 2; do
    in_own_session "$@"
    status=$?
    [ $attempt -eq 2 ] && break
    if [ $status -eq 75 ]; then
      echo "note: the desktop crashed during the test; starting it and the test once more" >&2
    elif [ -n "$stuck" ] && { [ $status -eq 124 ] || [ $status -eq 137 ]; }; then
      echo "note: the desktop got stuck; starting it and the test once more" >&2
    else
      break
    fi
  done
  return $status
}

# No accessibility bus: no test needs one. The services the session bus starts see this too.
export NO_AT_BRIDGE=1 GTK_A11Y=none

# Ends the script's background jobs (the desktop and its helpers): asked first, then killed after 5 s,
# never waited for without end (a GNOME Shell that got stuck ignored the request and held a CI run).
end_jobs() {
  kill $(jobs -p) 2>/dev/null
  for _ in $(seq 50); do
    [ -z "$(jobs -pr)" ] && break
    sleep 0.1
  done
  kill -KILL $(jobs -pr) 2>/dev/null
  wait 2>/dev/null
}

# As root, the desktops run as this unprivileged user (they refuse root), made when missing.
desktop_user() {
  id zqt-wayland >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin zqt-wayland
  echo zqt-wayland
}

# reach_for USER PROGRAM SCRIPT: sets program and script to what USER can run. Where that user cannot
# reach them (a tree in a folder only root may enter, as a clone in /root), they are copies in a
# folder of their own, copy, which the caller removes: the program's folder, and these scripts.
reach_for() {
  local user=$1
  program=$2 script=$3 copy=""
  runuser -u "$user" -- test -x "$program" && runuser -u "$user" -- test -r "$script" && return 0
  copy=$(mktemp -d)
  cp -a "$(dirname "$program")/." "$copy/"
  mkdir "$copy/zqt-scripts"
  cp "$(dirname "$(readlink -f "$script")")"/*.sh "$copy/zqt-scripts/"
  chmod -R a+rX "$copy"
  chmod 755 "$copy"
  program="$copy/$(basename "$program")"
  script="$copy/zqt-scripts/$(basename "$script")"
}
