#!/usr/bin/env bash
# Configures and builds into build/ (override with ZARVEL_BUILD_DIR): the
# targets given as arguments, or everything (tests included) without any.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZARVEL_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
