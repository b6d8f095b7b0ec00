#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (Debian's archive only).
set -euo pipefail

if [ "${ZARVEL_SKIP_INSTALL:-0}" = "1" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" != "0" ]; then
  SUDO="sudo"
fi

PACKAGES=(
  build-essential cmake pkg-config ccache
  qtbase5-dev libboost-python-dev python3-dev python3-pytest
  libminizip-dev zlib1g-dev libglib2.0-dev
  libx11-dev libxtst-dev xvfb xauth x11-utils x11-apps imagemagick
  libgtk-3-dev libwebkit2gtk-4.1-dev
  python3-pyside2.qtcore python3-pyside2.qtgui python3-pyside2.qtwidgets
  googletest libgtest-dev
  mypy node-typescript
  xz-utils
)

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
