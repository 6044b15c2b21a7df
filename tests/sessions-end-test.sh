#!/usr/bin/env bash
# Each headless desktop script ends every process started inside it: a program that leaves a process
# behind (as a session bus's services or a portal's accessibility bus do) leaves nothing once the
# script has returned. A desktop that crashes under a test is started again once, with the test, and
# the script says so.
#   sessions-end-test.sh BUILD_DIR
set -u
build=$1
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mark="zqt-left-behind-$$"
# The program: starts a process that outlives it and ends at once.
cat >"$work/leaves-a-process" <<PROGRAM
#!/bin/bash
(exec -a $mark sleep 300 </dev/null >/dev/null 2>&1) &
echo started
PROGRAM
chmod 755 "$work/leaves-a-process"
# The other program: the first time, kills the desktop it runs on and fails; the second time passes.
mkdir -m 1777 "$work/runs"
cat >"$work/crashes-its-desktop-once" <<'PROGRAM'
#!/bin/bash
runs=$1  # a file outside the desktop's copy of the program
echo run >>"$runs"
[ "$(wc -l <"$runs")" -gt 1 ] && exit 0
pkill -KILL -s 0 -x 'sway|kwin_wayland|gnome-shell'
sleep 1
exit 1
PROGRAM
chmod 755 "$work/crashes-its-desktop-once"

failed=0 ran=0
for desktop in sway kwin gnome; do
  args=("$work/leaves-a-process")
  [ $desktop = kwin ] && args=("$build" "${args[@]}")
  timeout 200 "$here/$desktop-session.sh" "${args[@]}" >"$work/$desktop.log" 2>&1
  status=$?
  [ $status -eq 77 ] && { echo "$desktop: skipped"; continue; }
  ran=1
  if [ $status -ne 0 ]; then
    echo "$desktop: the desktop failed ($status)"; cat "$work/$desktop.log"; failed=1
  elif pgrep -f "^$mark" >/dev/null; then
    echo "$desktop: a process started in the desktop outlived it"; failed=1
    pkill -f "^$mark"
  else
    echo "$desktop: nothing left"
  fi

  args=("$work/crashes-its-desktop-once" "$work/runs/$desktop")
  [ $desktop = kwin ] && args=("$build" "${args[@]}")
  timeout 200 "$here/$desktop-session.sh" "${args[@]}" >"$work/$desktop-crash.log" 2>&1
  status=$?
  if [ $status -eq 0 ] && [ "$(wc -l <"$work/runs/$desktop")" -eq 2 ] &&
    grep -q "the desktop crashed during the test; starting it and the test once more" "$work/$desktop-crash.log"; then
    echo "$desktop: a crashed desktop was started again, saying so"
  else
    echo "$desktop: a crashed desktop was not started again ($status)"; cat "$work/$desktop-crash.log"; failed=1
  fi
done
[ $ran -eq 1 ] || exit 77
exit $failed
