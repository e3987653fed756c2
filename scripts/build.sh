#!/usr/bin/env bash
# Configures and builds into build/ (or $MUSIC_BUILD_DIR), with extra CMake
# arguments passed through.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MUSIC_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
