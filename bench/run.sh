#!/usr/bin/env bash
# Builds the benchmarks and runs them all; `--smoke` runs each briefly, only
# to show that they run (CI does this; the figures then mean nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true

build_dir=build-bench
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMUSIC_BUILD_BENCHMARKS=ON -DMUSIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
bench="$build_dir/bench"
work=$(mktemp -d)
pulse_pid=""
cleanup() {
    [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== what including the public header costs a program"
bench/header_cost.sh

echo "== onset timing and CPU"
if $smoke; then "$bench/timing" 20 1; else "$bench/timing" 400 3; fi

echo "== a whole score's timeline: paragraph boundaries and the loop's wrap"
if $smoke; then "$bench/timeline" 10 1; else "$bench/timeline" 120 3; fi

echo "== reading and scheduling large scores"
if $smoke; then sizes="1 2"; else sizes="10 100"; fi
for size in $sizes; do
    "$bench/throughput" generate "$work/score.txt" "$size"
    "$bench/throughput" "$work/score.txt"
done
# The largest numbered score again, note for note, with directive lines.
"$bench/throughput" generate "$work/directed.txt" "${sizes##* }" directed
echo -n "the same with directives: "
"$bench/throughput" "$work/directed.txt"
"$bench/throughput" generate "$work/keys.txt" "$(echo "$sizes" | cut -d' ' -f1)" keyboard
echo -n "keyboard notation: "
"$bench/throughput" "$work/keys.txt"
rm -f "$work"/*.txt

echo "== bgm render against fluidsynth -F on the same score"
if $smoke; then bench/render.sh "$build_dir/bgm" 1 1; else bench/render.sh "$build_dir/bgm" 5 3; fi

echo "== start-up weight: libraries loaded and launch to first note, one output a process"
if $smoke; then bench/startup_weight.sh "$build_dir" 3; else bench/startup_weight.sh "$build_dir" 20; fi

echo "== start-up: program start to first note-on"
outputs="none file:$work/startup.mid"
if [[ -x "$bench/synth_cpu" ]] && command -v pulseaudio >/dev/null; then
    export PULSE_RUNTIME_PATH="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" HOME="$work"
    mkdir -p "$PULSE_RUNTIME_PATH"
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target="file:$work/pulse.log" \
        --load="module-null-sink sink_name=bench_sink norewinds=1 rate=44100" --load=module-native-protocol-unix
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    pulse_pid=$(cat "$PULSE_RUNTIME_PATH/pid")
    outputs="$outputs synth"
fi
"$bench/startup" $outputs

if [[ -n "$pulse_pid" ]]; then
    echo "== synthesizer CPU, whole process, dense two-voice score"
    if $smoke; then
        "$bench/synth_cpu" 512 2 64 1
    else
        for config in "64 2 256" "256 2 256" "512 2 256" "512 2 64" "512 2 1"; do
            for run in 1 2 3; do "$bench/synth_cpu" $config 8; done
        done
    fi
fi

echo "== a game's controls: crossfades, effects and beats against the timeline, a game loop's CPU"
game_controls_synth=""
if [[ -n "$pulse_pid" ]]; then game_controls_synth=--synth; fi
if $smoke; then "$bench/game_controls" --smoke $game_controls_synth; else "$bench/game_controls" $game_controls_synth; fi

if [[ -x "$bench/program_decay" ]]; then
    echo "== how loud each velocity plays, and which instruments' notes die away by themselves"
    if /usr/bin/python3 -c "import numpy, mido" 2>/dev/null; then
        bench/velocity_levels.sh "$build_dir/bgm"
    else
        echo "velocity levels: no numpy or mido for /usr/bin/python3 (scripts/setup.sh bench installs them)"
    fi
    "$bench/program_decay"
fi

echo "== what is heard through the default output, aligned to a rendering: delay and spread, first notes, effects, drop-outs, CPU"
if $smoke; then
    bench/heard.sh --build "$build_dir" --seconds 4 --idle 1 --starts 3 --no-load
else
    bench/heard.sh --build "$build_dir" --seconds 60 --make --anchors
    bench/heard.sh --build "$build_dir" --seconds 60 --no-load --anchors
fi
