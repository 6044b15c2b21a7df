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
