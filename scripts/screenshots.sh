#!/usr/bin/env bash
# Renders the README's pictures of the main window, the capture overlay and the download dialog into
# docs/, under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
make build >/dev/null
XDG_RUNTIME_DIR=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/screenshots docs
ls -1 docs/*.png
