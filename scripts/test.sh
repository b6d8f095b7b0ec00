#!/usr/bin/env bash
# The whole test suite: installs dependencies, builds, and runs CTest (C++
# GoogleTest binaries and the pytest suite) under a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${ZARVEL_BUILD_DIR:-build}"
# Qt must not use its GLib dispatcher: the browser runtime owns GLib's default
# context on its own UI thread.
export QT_NO_GLIB=1
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600
