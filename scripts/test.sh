#!/usr/bin/env bash
# The whole test suite: installs dependencies, builds, and runs CTest (C++
# GoogleTest binaries and the pytest suite) on every core. Tests that need X
# start a private Xvfb display each (tests/support/private_display.sh); the
# rest run with no display at all.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${ZARVEL_BUILD_DIR:-build}"
# Qt must not use its GLib dispatcher: the browser runtime owns GLib's default
# context on its own UI thread.
export QT_NO_GLIB=1
unset DISPLAY WAYLAND_DISPLAY
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 \
  --parallel "$(nproc)"
