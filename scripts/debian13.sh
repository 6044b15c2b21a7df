#!/usr/bin/env bash
# Runs the README's two commands in a Debian 13 (trixie) system, from this tree as it stands:
#   scripts/debian13.sh [COMMAND ...]
# makes the system with debootstrap in $ZQT_DEBIAN13 (default /var/tmp/zqt-debian13), reusing it when it is
# already there, copies the tree into it (without build folders), and runs there, as root:
#   QT_QPA_PLATFORM=offscreen make run   (the program must build, start and keep running; it is ended 5 s on)
#   make test
#   make package, then apt-get install ./build-release/*.deb and the installed program's --version
# with warnings as errors (WERROR=ON, as CI builds). Given a COMMAND, runs that in the tree instead
# (e.g. scripts/debian13.sh bash). Needs root: it mounts /proc, /sys and /dev into the system, in a
# mount namespace of its own, so nothing stays mounted when it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${ZQT_DEBIAN13:-/var/tmp/zqt-debian13}
mirror=${ZQT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

if [ ! -e "$root/.zqt-ready" ]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  rm -rf "$root"
  echo "making a Debian 13 system in $root"
  debootstrap --variant=minbase --include=make,ca-certificates trixie "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -20 "$root.log" >&2; exit 1; }
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror trixie main
deb $mirror trixie-updates main
deb ${mirror%/debian}/debian-security trixie-security main
EOF
  touch "$root/.zqt-ready"
fi

# The tree as it stands, committed or not; the system's own build folders are kept between runs.
mkdir -p "$root/src"
tar -C "$here" --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$root/src" -xf -

# Tests left out of the Debian 13 run: none now (ZQT_DEBIAN13_KNOWN_FAILING, a regular expression of
# test names, leaves some out by hand).
known_failing=${ZQT_DEBIAN13_KNOWN_FAILING-}

if [ $# -eq 0 ]; then
  set -- bash -c '
    set -euo pipefail
    export WERROR=ON
    echo "== make run"
    # make run installs, builds, then starts the program: it must come up and keep running.
    QT_QPA_PLATFORM=offscreen make run &
    run=$!
    running() { grep -qx ZhuQingTing_QRC /proc/[0-9]*/comm 2>/dev/null; }
    until running; do
      kill -0 $run 2>/dev/null || { rc=0; wait $run || rc=$?; echo "make run ended with $rc before the program started" >&2; exit 1; }
      sleep 1
    done
    sleep 5
    kill -0 $run 2>/dev/null || { echo "the program started by make run ended by itself" >&2; exit 1; }
    kill $(grep -lx ZhuQingTing_QRC /proc/[0-9]*/comm | cut -d/ -f3); wait $run || true
    echo "== make test"
    make test CTEST_EXCLUDE="$known_failing"
    echo "== the package"
    make package
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./build-release/zhuqingting-qrcode_*.deb
    ZhuQingTing_QRCode --version
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zhuqingting-qrcode'
fi

cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
export known_failing
# A mount namespace and a process namespace of their own: their mounts and processes end with them.
exec unshare --mount --pid --fork --propagation private bash -c '
  set -e
  root=$1; shift
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI="${CI:-}" known_failing="$known_failing" \
    bash -c "cd /src && exec \"\$@\"" bash "$@"' bash "$root" "$@"
