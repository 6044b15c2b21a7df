#!/usr/bin/env bash
# tests/try-desktop.sh brings up each desktop with the program and a shell whose helpers work there:
# zqt-try takes a screenshot, clicks and presses a key.
#   try-desktop-test.sh BUILD_DIR
set -u
here=$(dirname "$(readlink -f "$0")")
build=$1
out=$(mktemp -d)
chmod 1777 "$out"  # the desktops' user writes here
trap 'rm -rf "$out"' EXIT
failed=0 ran=0
for desktop in sway kwin; do
  script="sleep 3; zqt-try shot $out/$desktop.png && zqt-try click 5 5 && zqt-try key Escape && echo helpers-done"
  timeout 200 "$here/try-desktop.sh" $desktop "$build" -c "$script" >"$out/$desktop.log" 2>&1
  status=$?
  [ $status -eq 77 ] && { echo "$desktop: skipped"; continue; }
  ran=1
  if grep -q helpers-done "$out/$desktop.log" && [ "$(head -c 4 "$out/$desktop.png" | tail -c 3)" = PNG ]; then
    echo "$desktop: the shell's helpers reached the desktop"
  else
    echo "$desktop: failed ($status)"; grep -v '^dbus\|^$' "$out/$desktop.log" | tail -20; failed=1
  fi
done
[ $ran -eq 1 ] || exit 77
exit $failed
