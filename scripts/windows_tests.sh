#!/usr/bin/env bash
# Cross-builds the library, try, bgm and the tests for 64-bit Windows with
# MinGW-w64, and runs the tests under Wine, in a Wine prefix of the build's
# own. Usage: scripts/windows_tests.sh [BUILD_DIR] [ctest arguments...]
set -euo pipefail
# A step that fails says which, instead of ending the job without a word.
trap 'echo "windows: failed (status $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
scripts/setup.sh windows

build=${1:-build-windows}
shift || true
mkdir -p "$build/host-headers"
build=$(cd "$build" && pwd)
# CLI11 is headers only; the build machine's copy serves, without the rest of
# its /usr/include.
ln -sfn /usr/include/CLI "$build/host-headers/CLI"

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# Every Wine program's output goes to /dev/null here: the services Wine
# starts with the first one inherit it, and would hold a pipe of ours open.
# One Wine server for the whole run, so that each test program starts quickly
# (one already running for this prefix serves as well).
wineserver -p >/dev/null 2>&1 || true
# Waits for the server to have gone, so that a job started right after this
# one does not meet a server that is still shutting down.
trap 'wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1 || true' EXIT
export MUSIC_WINE_START_FAILURES="$build/wine-start-failures.txt"
: >"$MUSIC_WINE_START_FAILURES"
# A set-up command that Wine fails to run is tried once more, and said and
# noted as a test program that Wine failed to start is; a second failure
# ends the job with Wine's words. Into a file, not a pipe: the services that
# Wine starts would hold a pipe open.
wine_setup() {
    local output="$build/wine-set-up.txt"
    "$@" >"$output" 2>&1 && return 0
    echo "windows: Wine failed to run \`$*\`; trying once more: $(tail -n 3 "$output")"
    echo "set-up: $*" >>"$MUSIC_WINE_START_FAILURES"
    sleep 1
    "$@" >"$output" 2>&1 && return 0
    echo "windows: Wine failed to run \`$*\` again: $(cat "$output")" >&2
    return 1
}
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "windows: making a Wine prefix"
    wine_setup wineboot --init
fi
# No audio or MIDI driver: the machine has no sound card, and Wine's ALSA
# driver would print its failures into every test's output. winmm then lists
# no MIDI device, which is what the tests of its failure path expect.
wine_setup wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f
# A program that crashes has its backtrace written by winedbg, and ends: no
# crash dialog, which without a display only tries to start Wine's desktop.
wine_setup wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f

# Optimised without debug information, which would make every static test
# program tens of megabytes to link. MinGW has no FluidSynth here: the build
# is without the synthesizer on purpose, and its ports are winmm's.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DMUSIC_BUILD_TESTS=ON -DMUSIC_BUILD_DEMO=ON -DMUSIC_WITH_FLUIDSYNTH=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DMUSIC_WINEPREFIX="$WINEPREFIX" -DMUSIC_CLI11_INCLUDE_DIR="$build/host-headers" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Every test runs once: a failed test is a failure. Only a program that Wine
# failed to start is started once more, by the toolchain's emulator
# (cmake/toolchains/run-with-wine.sh), which says so in the test's output and
# notes it here.
export MUSIC_WINE_START_FAILURES="$build/wine-start-failures.txt"
# Wine 8 gives a thread no more of the machine for its priority (a voice
# thread's THREAD_PRIORITY_TIME_CRITICAL stays at nice 0), and a wake goes
# through the Wine server as well: with both cores busy the real-time tests'
# wakes came 16 to 25 ms late, beyond their 15 ms, and tens of the stress
# test's 10000 destructions took more than a step and 100 ms. Their
# tolerances are doubled and a destruction may take 500 ms, as sanitizer
# builds widen theirs; a destruction that hangs still fails.
export MUSIC_TIMING_SCALE=${MUSIC_TIMING_SCALE:-2}
export MUSIC_STRESS_ALLOWANCE_MS=${MUSIC_STRESS_ALLOWANCE_MS:-500}
status=0
ctest -j2 --output-on-failure --timeout 900 "$@" || status=$?
if [[ -s $MUSIC_WINE_START_FAILURES ]]; then
    echo "windows: Wine (not a test) failed to start a program $(wc -l <"$MUSIC_WINE_START_FAILURES") time(s):"
    sed 's/^/    /' "$MUSIC_WINE_START_FAILURES"
fi
exit "$status"
