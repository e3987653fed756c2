#!/usr/bin/env bash
# What a listener hears from the default output: a PulseAudio server of its
# own with a null sink (tests/support/with_sound_server.sh), a dense two-voice score (heard_score.txt: sixteenth
# notes at 120 crotchets a minute in both voices, chords in the upper) played
# by bench/heard through the library's default output, the sink's monitor
# recorded, and the recording measured against the score: drop-outs, clicks,
# note spacing, the first note after play(), the sound at exit, and the CPU
# of the playing process while idle and while playing. Two processes spin
# meanwhile, one a core.
#   heard.sh [--seconds N] [--idle N] [--no-load] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
idle=5
load=true
build_dir=build-bench
while [[ $# -gt 0 ]]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --idle) idle=$2; shift 2 ;;
        --no-load) load=false; shift ;;
        --load) load=true; shift ;;
        --build) build_dir=$2; shift 2 ;;
        *) echo "usage: heard.sh [--seconds N] [--idle N] [--no-load] [--build DIR]" >&2; exit 2 ;;
    esac
done
for program in pulseaudio pactl; do
    command -v "$program" >/dev/null || { echo "heard: $program is not installed; nothing measured"; exit 0; }
done
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMUSIC_BUILD_BENCHMARKS=ON -DMUSIC_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target heard heard_report monitor_recorder >/dev/null 2>&1 || {
    echo "heard: not built (it needs FluidSynth and libpulse-simple); nothing measured"; exit 0
}
bench=$(cd "$build_dir/bench" && pwd)
score=$PWD/bench/heard_score.txt

if [[ -z "${MUSIC_SOUND_SINK:-}" ]]; then
    exec bash tests/support/with_sound_server.sh bash bench/heard.sh --seconds "$seconds" --idle "$idle" \
        "$($load && echo --load || echo --no-load)" --build "$build_dir"
fi
work=$(mktemp -d)
unset BGM_OUTPUT BGM_SOUNDFONT
recorder="" loads=()
cleanup() {
    for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n "$recorder" ]] && kill "$recorder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bench/monitor_recorder" "$MUSIC_SOUND_SINK.monitor" "$work/heard.wav" >"$work/recorder.txt" &
recorder=$!
sleep 0.5
if $load; then
    for _ in 1 2; do yes >/dev/null & loads+=($!); done
fi
echo "heard: ${seconds} s of bench/heard_score.txt, ${idle} s idle before and after, load: $($load && echo "two spinning processes" || echo none); machine load average $(cut -d' ' -f1-3 /proc/loadavg)"
if ! "$bench/heard" "$score" "$seconds" "$idle" >"$work/heard.txt" 2>"$work/stderr.txt"; then
    echo "heard: the program failed:"; cat "$work/stderr.txt"; exit 1
fi
for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
loads=()
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true
recorder=""
[[ -s "$work/stderr.txt" ]] && { echo "heard: the program said:"; cat "$work/stderr.txt"; }
first_sample=$(awk '$1 == "first-sample" {print $2}' "$work/recorder.txt")
[[ -n "$first_sample" ]] || { echo "heard: the recording has no time"; exit 1; }
[[ -n "${HEARD_KEEP:-}" ]] && cp "$work/heard.wav" "$work/heard.txt" "$work/recorder.txt" "$HEARD_KEEP"/
"$bench/heard_report" "$work/heard.wav" "$first_sample" "$work/heard.txt" "$score"
