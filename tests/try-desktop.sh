#!/usr/bin/env bash
# Tries the program by hand on one of the tests' headless desktops:
#   tests/try-desktop.sh sway|kwin|gnome [BUILD_DIR] [BASH ARGUMENTS]
# starts the desktop (as the tests do), the program on it, and a shell in which zqt-try, the tests'
# own picture, pointer, keyboard and screenshot helpers, is on the PATH: "zqt-try show /tmp/code.png",
# "zqt-try key F1", "zqt-try drag 100 100 300 300", "zqt-try shot /tmp/a.png", "zqt-try help". The shell
# reads this terminal (it gets a terminal of its own inside the desktop's session). Leaving the shell ends the desktop and everything
# in it. BUILD_DIR (default: build) holds a built tree ("make build"). The GNOME desktop needs root; as
# root sway and KWin run as the user zqt-wayland, so keep the pictures in a folder that user may write
# (/tmp). Bash arguments run a command instead of the interactive shell (-c '...').
set -u
here=$(dirname "$(readlink -f "$0")")
desktop=${1:-}
build=$(readlink -f "${2:-$here/../build}")
shift 2 2>/dev/null || shift $#
helper=$build/bin/zqt-try
[ -x "$helper" ] || { echo "no $helper: build first (make build)" >&2; exit 2; }
export ZQT_UNBOUNDED=1  # no time bound on the program: it is the shell
case "$desktop" in
sway) exec "$here/sway-session.sh" "$helper" shell "$@" ;;
kwin) exec "$here/kwin-session.sh" --trusted "$build" "$helper" shell "$@" ;;
gnome) ZQT_GNOME_ALLOW=1 exec "$here/gnome-session.sh" "$helper" shell "$@" ;;
*) echo "usage: $0 sway|kwin|gnome [BUILD_DIR] [BASH ARGUMENTS]" >&2; exit 2 ;;
esac
