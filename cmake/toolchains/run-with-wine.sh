#!/usr/bin/env bash
# The MinGW-w64 toolchain's emulator: runs a Windows program under Wine, as
# `wine PROGRAM ARGS...` does, and tells Wine's failure to start it apart
# from the program's own failure. Usage: run-with-wine.sh PROGRAM [ARGS...]
#
# Wine failed to start the program when the program has written nothing to
# its standard output and
#   - Wine says so itself ("wine: failed to open ...", "wine: could not
#     load ...", "wine client error", ...), or
#   - it ends with a status that only a start gives: 53, 66 or 123, the low
#     byte of STATUS_DLL_NOT_FOUND, STATUS_DLL_INIT_FAILED and
#     STATUS_INVALID_IMAGE_FORMAT, or
#   - MUSIC_WINE_FIRST_OUTPUT_WITHIN=SECONDS is set (for programs that write
#     a line as soon as they start, as the test programs do) and it has
#     written nothing by then: it is stopped.
# Such a start, and only such, is tried once more, and said to be Wine's
# failure. A program that has written anything has started, and whatever it
# does then is its own: it is never run again. MUSIC_WINE_START_FAILURES=FILE
# notes each start failure there too, for the Windows job's summary.
set -uo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: run-with-wine.sh PROGRAM [ARGS...]" >&2
    exit 2
fi
within=${MUSIC_WINE_FIRST_OUTPUT_WITHIN:-0}
[[ $within =~ ^[0-9]+$ ]] || within=0
# Wine's own words for a program it could not start.
start_errors="^wine: (failed to open|could not load|could not exec|cannot find|failed to start|chdir to|failed to initialize)|^wine client error|^wine: .* is not owned by you"

files=$(mktemp -d "${TMPDIR:-/tmp}/run-with-wine.XXXXXX") || exit 125
program=""
cleanup() {
    [[ -n $program ]] && kill -KILL "$program" 2>/dev/null
    rm -rf "$files"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# True while the process has not ended (a child that has ended but is not
# yet waited for still answers kill -0).
running() {
    local state
    [[ -r /proc/$1/stat ]] || return 1
    state=$(<"/proc/$1/stat")
    state=${state##*) }
    [[ ${state:0:1} != Z ]]
}

# Runs the program once. Its output goes to files of ours, not to a pipe
# that the Wine services it may start would inherit and hold open, and is
# copied on to ours as it comes. Sets `status`, and `why` when Wine failed
# to start it.
run_once() {
    : >"$files/out"
    : >"$files/err"
    why=""
    wine "$@" 0<&0 >"$files/out" 2>"$files/err" &
    program=$!
    tail -s 0.1 -c +1 -f --pid="$program" "$files/out" &
    local out_copy=$!
    tail -s 0.1 -c +1 -f --pid="$program" "$files/err" >&2 &
    local err_copy=$!
    if ((within > 0)); then
        local tenths=0
        while running "$program" && [[ ! -s $files/out ]]; do
            if ((tenths >= within * 10)); then
                why="it wrote nothing within ${within} s, and was stopped"
                kill -KILL "$program" 2>/dev/null
                break
            fi
            sleep 0.1
            tenths=$((tenths + 1))
        done
    fi
    wait "$program" 2>/dev/null  # not bash's word that it was killed
    status=$?
    program=""
    wait "$out_copy" "$err_copy"
    [[ -s $files/out ]] && { why=""; return; }
    if [[ -z $why ]]; then
        local said
        said=$(grep -m1 -E "$start_errors" "$files/err")
        if [[ -n $said ]]; then
            why="Wine said: $said"
        elif [[ $status -eq 53 || $status -eq 66 || $status -eq 123 ]]; then
            why="it ended with status $status before writing anything, as only a failed start does"
        fi
    fi
}

note() {
    echo "run-with-wine: $1" >&2
    if [[ -n ${MUSIC_WINE_START_FAILURES:-} ]]; then
        echo "$1" >>"$MUSIC_WINE_START_FAILURES" 2>/dev/null
    fi
}

run_once "$@"
if [[ -n $why ]]; then
    note "Wine failed to start $1 ($why): Wine's failure, not the program's; starting it once more"
    run_once "$@"
    if [[ -n $why ]]; then
        note "Wine failed to start $1 again ($why): Wine's failure, not the program's; giving up"
        exit 125
    fi
fi
exit "$status"
