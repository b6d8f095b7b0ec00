#!/usr/bin/env bash
# The main job: installs dependencies, builds both deliverables and loads the
# extension module into Debian's Python 3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${ZARVEL_BUILD_DIR:-build}"
export QT_NO_GLIB=1
PYTHONPATH="$BUILD_DIR/python" /usr/bin/python3 - <<'PY'
import cef_zarvel
names = sorted(n for n in dir(cef_zarvel) if not n.startswith("__"))
print("cef_zarvel loaded from", cef_zarvel.__file__)
print("module contents:", ", ".join(names) if names else "(none yet)")
PY
ls -l "$BUILD_DIR/python/cef_zarvel.so" "$BUILD_DIR/cef_zarvel_subprocess" 2>/dev/null || true
