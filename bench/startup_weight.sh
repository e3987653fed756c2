#!/usr/bin/env bash
# What a small program pays at start-up for the output it plays through: the
# shared libraries its process has loaded once it played a note, and the time
# from its launch to that first note sent (the system's loader included),
# the median and the best of RUNS launches, one output a process.
#   bench/startup_weight.sh [BUILD_DIR [RUNS]]
# BUILD_DIR is a build with the benchmarks (build-bench, as bench/run.sh
# makes it). The synthesizer is timed twice: with no sound server, where it
# loads FluidSynth, finds no audio device and plays nowhere, and under a
# PulseAudio of its own (tests/support/with_sound_server.sh), where it plays.
set -euo pipefail
cd "$(dirname "$0")/.."
under_sound_server=false
if [[ "${1:-}" == "--under-sound-server" ]]; then
    under_sound_server=true  # run again by this script, inside with_sound_server.sh
    shift
fi
build=${1:-build-bench}
runs=${2:-20}
startup="$build/bench/startup"
[[ -x "$startup" ]] || { echo "startup_weight: no $startup (build with -DMUSIC_BUILD_BENCHMARKS=ON)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line for OUTPUT under LABEL: libraries loaded, launch to first note.
measure() {
    local label=$1 output=$2
    local times=() libraries="" line
    for _ in $(seq "$runs"); do
        line=$("$startup" --launched-at "$EPOCHREALTIME" "$output" 2>>"$work/stderr")
        times+=("$(sed -n 's/.*first note-on *\([0-9.]*\) ms after launch.*/\1/p' <<<"$line")")
        libraries=$(sed -n 's/^shared libraries loaded: //p' <<<"$line")
    done
    local sorted
    sorted=$(printf '%s\n' "${times[@]}" | sort -g)
    printf '%-34s %4s libraries   first note %7.2f ms after launch (median), %7.2f ms (best)\n' "$label" "$libraries" \
        "$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")" "$(head -1 <<<"$sorted")"
}

if $under_sound_server; then
    measure "synth (a PulseAudio of its own)" synth
    exit 0
fi

echo "startup_weight: $startup ($(stat -c %s "$startup") bytes), $runs launches each"
unset BGM_OUTPUT BGM_SOUNDFONT BGM_LATENCY
measure "file:" "file:$work/startup.mid"
measure "none" none
(
    # Nothing to reach: FluidSynth is loaded, and no audio device opens.
    export HOME="$work" XDG_RUNTIME_DIR="$work" PULSE_SERVER=unix:/nonexistent JACK_NO_START_SERVER=1 \
           JACK_DEFAULT_SERVER=music-bench-no-server
    measure "synth (no sound server)" synth
)
status=0
bash tests/support/with_sound_server.sh bash "$0" --under-sound-server "$build" "$runs" || status=$?
[[ $status -eq 77 ]] && echo "synth (a PulseAudio of its own): skipped, no pulseaudio"
[[ $status -eq 0 || $status -eq 77 ]] || exit "$status"
