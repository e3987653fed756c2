#!/usr/bin/env bash
# Configures and builds into build/ (or $MUSIC_BUILD_DIR): everything, the tests
# and the demonstration too, or only the targets named with --target NAME;
# other arguments go to CMake's configure.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MUSIC_BUILD_DIR:-build}"
configure=()
targets=()
while [[ $# -gt 0 ]]; do
    if [[ "$1" == --target && $# -ge 2 ]]; then
        targets+=(--target "$2")
        shift 2
    else
        configure+=("$1")
        shift
    fi
done
cmake -S . -B "$build_dir" -DMUSIC_BUILD_TESTS=ON -DMUSIC_BUILD_DEMO=ON "${configure[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
