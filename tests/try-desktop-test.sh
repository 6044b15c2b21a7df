#!/usr/bin/env bash
# tests/try-desktop.sh brings up each desktop with the program and a shell whose helpers work there:
# zqt-try shows a picture, takes a screenshot, clicks and presses a key. Both forms: a command (-c), and
# the interactive shell as a contributor uses it, typed into from a pseudo-terminal (script).
#   try-desktop-test.sh BUILD_DIR
set -u
here=$(dirname "$(readlink -f "$0")")
build=$1
out=$(mktemp -d)
chmod 1777 "$out"  # the desktops' user writes here
trap 'rm -rf "$out"' EXIT
failed=0 ran=0

fail() { echo "$1: failed"; tr -d '\r' <"$2" | grep -v '^dbus\|^$' | tail -20; failed=1; }

for desktop in sway kwin; do
  # The -c form: the helpers reach the desktop.
  script="sleep 3; zqt-try shot $out/$desktop.png && zqt-try click 5 5 && zqt-try key Escape && echo helpers-done"
  timeout 200 "$here/try-desktop.sh" $desktop "$build" -c "$script" >"$out/$desktop.log" 2>&1
  status=$?
  [ $status -eq 77 ] && { echo "$desktop: skipped"; continue; }
  ran=1
  if grep -q helpers-done "$out/$desktop.log" && [ "$(head -c 4 "$out/$desktop.png" | tail -c 3)" = PNG ]; then
    echo "$desktop: the shell's helpers reached the desktop"
  else
    fail "$desktop" "$out/$desktop.log"
  fi

  # The interactive form: the shell waits for what is typed, has a terminal of its own, and a picture it
  # shows is on the desktop, where a screenshot reads its code back. The typed line names no result, so
  # only the shell's own output can match.
  text="https://zqt.example/try/$desktop"
  qrencode -s 6 -o "$out/code-$desktop.png" "$text"
  # A screenshot each second until one holds the code (a busy desktop shows the window a moment later).
  shots="for i in \$(seq 10); do zqt-try shot $out/shown-$desktop-\$i.png >/dev/null; for f in $out/shown-$desktop-\$i*.png; do $build/bin/kit_decode \$f; done 2>/dev/null | grep -qxF '$text' && break; sleep 1; done"
  typed="zqt-try show $out/code-$desktop.png && $shots && tty | sed 's/^/term=/' && echo \"done-\$((6*7))\""
  printf '%s\nexit\n' "$typed" |
    timeout 200 script --quiet --return --command "$here/try-desktop.sh $desktop $build" /dev/null >"$out/i-$desktop.log" 2>&1
  status=$?
  # The desktop puts the window on the monitor it likes: the code is read from every picture taken.
  decoded=$(for shot in "$out/shown-$desktop"*.png; do "$build/bin/kit_decode" "$shot" 2>/dev/null; done | head -1)
  if [ $status -eq 0 ] && grep -q '^done-42' "$out/i-$desktop.log" && grep -q '^term=/dev/pts/' "$out/i-$desktop.log" &&
    [ "$decoded" = "$text" ]; then
    echo "$desktop: the interactive shell read the typed commands and showed the picture"
  else
    echo "status $status, decoded: '$decoded'"
    fail "$desktop (interactive)" "$out/i-$desktop.log"
  fi
done
[ $ran -eq 1 ] || exit 77
exit $failed
