#!/usr/bin/env bash
# The main job: installs dependencies, builds what the demo runs (the module,
# the helper, the stand-in layers and cef_zarvel_tools; no tests) and starts
# the demo host (a Qt window standing in for the 3D application) with a tool
# panel served from a tool archive. Without a display it runs under Xvfb,
# lets the panel press its own buttons and writes demo_screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh zarvel_demo
BUILD_DIR="${ZARVEL_BUILD_DIR:-build}"
export QT_NO_GLIB=1
export PYTHONPATH="$BUILD_DIR/python"
export ZARVEL_SUBPROCESS_PATH="$PWD/$BUILD_DIR/cef_zarvel_subprocess"
if [ -n "${DISPLAY:-}" ]; then
  exec /usr/bin/python3 examples/demo_host.py "$@"
fi
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
  /usr/bin/python3 examples/demo_host.py --screenshot demo_screenshot.png "$@"
echo "wrote $(pwd)/demo_screenshot.png"
