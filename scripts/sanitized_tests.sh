#!/usr/bin/env bash
# Builds everything with sanitizers and runs the whole test suite:
#   scripts/sanitized_tests.sh address,undefined|thread
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=$1
build_dir="build-${sanitizers//,/-}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSIC_SANITIZE="$sanitizers" \
    -DMUSIC_BUILD_TESTS=ON -DMUSIC_BUILD_DEMO=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/sanitizer/leaks.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The same tests run many times slower: timing tolerances grow with them,
# and the stress test's watchdog allows a step plus this much for a destruction.
export MUSIC_TIMING_SCALE=4
export MUSIC_STRESS_ALLOWANCE_MS=5000
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/sanitizer/threads.supp"
skip=()
# RtMidi and libjack are not built for ThreadSanitizer; slowed down by it, the
# JACK round trip hands over repeated, bunched messages. It runs in the other builds.
[[ "$sanitizers" == thread ]] && skip=(-E "^JackServer\.")
cd "$build_dir"
ctest --output-on-failure -j2 "${skip[@]}"
