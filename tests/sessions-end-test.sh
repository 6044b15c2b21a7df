#!/usr/bin/env bash
# Each headless desktop script ends every process started inside it: a program that leaves a process
# behind (as a session bus's services or a portal's accessibility bus do) leaves nothing once the
# script has returned.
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
done
[ $ran -eq 1 ] || exit 77
exit $failed
