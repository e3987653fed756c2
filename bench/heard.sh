#!/usr/bin/env bash
# What a listener hears from the default output: a PulseAudio server of its
# own with a null sink (tests/support/with_sound_server.sh), a dense two-voice score (heard_score.txt: sixteenth
# notes at 120 crotchets a minute in both voices, chords in the upper) played
# by bench/heard through the library's default output, then STARTS sound
# effects (heard_effect.txt, one short note each, 300 ms apart), the sink's
# monitor recorded, and the recording aligned by cross-correlation to a
# rendering of the same notes by the same synthesizer: each note's delay from
# its due time, the first note after each play(), effect latency, drop-outs,
# how soon pause() and stopNow() fall silent, the sound at exit, and the CPU
# of the playing process while idle and while playing; a table of the goals'
# figures at the end.
#   heard.sh [--seconds N] [--idle N] [--starts N] [--no-load | --load] [--make] [--anchors]
#            [--idle-and-loaded] [--build DIR]
# Load (on by default): two processes spin, one a core. --make adds a
# `make -j2` of a copy of this project's sources in a loop beside the run
# (no ccache). --anchors also plays the same notes with the fluidsynth program
# through the same server, with its default buffer and with -z 1024 -c 3,
# each recorded and aligned the same way (it costs twice --seconds more).
# --idle-and-loaded measures twice, with no load and with --make and the
# spinners, and ends with the two tables side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
idle=5
starts=100
load=true
make_load=false
anchors=false
build_dir=build-bench
usage="usage: heard.sh [--seconds N] [--idle N] [--starts N] [--no-load | --load] [--make] [--anchors] [--idle-and-loaded] [--build DIR]"
both=false
while [[ $# -gt 0 ]]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --idle) idle=$2; shift 2 ;;
        --starts) starts=$2; shift 2 ;;
        --no-load) load=false; shift ;;
        --load) load=true; shift ;;
        --make) make_load=true; shift ;;
        --anchors) anchors=true; shift ;;
        --idle-and-loaded) both=true; shift ;;
        --build) build_dir=$2; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
for program in pulseaudio pactl; do
    command -v "$program" >/dev/null || { echo "heard: $program is not installed; nothing measured"; exit 0; }
done
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMUSIC_BUILD_BENCHMARKS=ON -DMUSIC_BUILD_TESTS=OFF >/dev/null
fi
targets="heard heard_report monitor_recorder"
$anchors && targets="$targets bgm"
# shellcheck disable=SC2086
cmake --build "$build_dir" -j"$(nproc)" --target $targets >/dev/null 2>&1 || {
    echo "heard: not built (it needs FluidSynth and libpulse-simple); nothing measured"; exit 0
}
bench=$(cd "$build_dir/bench" && pwd)
score=$PWD/bench/heard_score.txt
effect=$PWD/bench/heard_effect.txt

if $both; then
    flags=(--seconds "$seconds" --idle "$idle" --starts "$starts" --build "$build_dir")
    $anchors && flags+=(--anchors)
    tables=$(mktemp -d)
    trap 'rm -rf "$tables"' EXIT
    bash bench/heard.sh "${flags[@]}" --no-load | tee "$tables/idle.txt"
    echo
    bash bench/heard.sh "${flags[@]}" --load --make | tee "$tables/loaded.txt"
    # Row by row: both runs print the same goals in the same order.
    echo
    awk -F' [|] ' '
        FNR == 1 { file++; inTable = 0 }
        /^goal [|] figure [|] anchor$/ { inTable = 1; row = 0; next }
        !inTable || NF < 3 { next }
        { row++; if (file == 1) goal[row] = $1; figure[file, row] = $2; anchor[file, row] = $3; rows = row }
        END {
            print "goal | idle | loaded | anchors, idle | anchors, loaded"
            for (r = 1; r <= rows; r++)
                print goal[r] " | " figure[1, r] " | " figure[2, r] " | " anchor[1, r] " | " anchor[2, r]
        }' "$tables/idle.txt" "$tables/loaded.txt"
    exit 0
fi

if [[ -z "${MUSIC_SOUND_SINK:-}" ]]; then
    flags=(--seconds "$seconds" --idle "$idle" --starts "$starts" --build "$build_dir")
    $load && flags+=(--load) || flags+=(--no-load)
    $make_load && flags+=(--make)
    $anchors && flags+=(--anchors)
    exec bash tests/support/with_sound_server.sh bash bench/heard.sh "${flags[@]}"
fi
work=$(mktemp -d)
unset BGM_OUTPUT BGM_SOUNDFONT
recorder="" loads=() builder=""
cleanup() {
    for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The build loop runs in a process group of its own: it and its make and compilers.
    [[ -n "$builder" ]] && kill -- "-$builder" 2>/dev/null || true
    [[ -n "$recorder" ]] && kill "$recorder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

load_said=none
if $make_load; then
    # Another project's build beside the music: this one's sources, copied,
    # configured once, then built from clean again and again.
    mkdir -p "$work/other/source"
    git archive HEAD | tar -x -C "$work/other/source"
    env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
        cmake -S "$work/other/source" -B "$work/other/build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
        >"$work/other/configure.log" 2>&1 || { echo "heard: the other project did not configure"; exit 1; }
    setsid bash -c 'while true; do make -C "$1" -j2 >/dev/null 2>&1; make -C "$1" clean >/dev/null 2>&1; done' \
        build-loop "$work/other/build" &
    builder=$!
    load_said="make -j2 of another project in a loop"
fi
if $load; then
    for _ in 1 2; do yes >/dev/null & loads+=($!); done
    [[ "$load_said" == none ]] && load_said="two spinning processes" || load_said="$load_said, two spinning processes"
fi

start_recorder() {
    "$bench/monitor_recorder" "$MUSIC_SOUND_SINK.monitor" "$1" >"$2" &
    recorder=$!
    sleep 0.5
}
stop_recorder() {
    sleep 0.5
    kill -INT "$recorder"
    wait "$recorder" || true
    recorder=""
}

start_recorder "$work/heard.wav" "$work/recorder.txt"
echo "heard: ${seconds} s of bench/heard_score.txt, ${idle} s idle before and after, ${starts} effects;" \
    "load: $load_said; machine load average $(cut -d' ' -f1-3 /proc/loadavg)"
effect_arguments=()
[[ "$starts" -gt 0 ]] && effect_arguments=("$effect" "$starts")
if ! "$bench/heard" "$score" "$seconds" "$idle" "${effect_arguments[@]}" >"$work/heard.txt" 2>"$work/stderr.txt"; then
    echo "heard: the program failed:"; cat "$work/stderr.txt"; exit 1
fi
stop_recorder

anchor_arguments=()
if $anchors; then
    if command -v fluidsynth >/dev/null; then
        synth=$("$bench/heard_report" --synth "$score" "$seconds")
        soundfont=$(awk '$1 == "soundfont" {print $2}' <<<"$synth")
        gain=$(awk '$1 == "gain" {print $2}' <<<"$synth")
        polyphony=$(awk '$1 == "polyphony" {print $2}' <<<"$synth")
        passes=$(awk '$1 == "passes" {print $2}' <<<"$synth")
        anchor_arguments+=(--anchor-seconds "$(awk '$1 == "pass-seconds" {p = $2} $1 == "passes" {print p * $2}' <<<"$synth")")
        "$build_dir/bgm" export "$score" -o "$work/heard.mid" --loops "$passes" --ring
        # The library's synthesizer settings: its gain and polyphony, no reverb or chorus.
        for anchor in "default" "-z 1024 -c 3"; do
            name="fluidsynth $anchor"
            file="$work/anchor${#anchor_arguments[@]}.wav"
            start_recorder "$file" /dev/null
            buffer=()
            [[ "$anchor" != default ]] && read -r -a buffer <<<"$anchor"
            fluidsynth -ni -a pulseaudio -r 44100 -R 0 -C 0 -g "$gain" -o synth.polyphony="$polyphony" "${buffer[@]}" "$soundfont" "$work/heard.mid" \
                >"$work/fluidsynth.txt" 2>&1 || { echo "heard: fluidsynth failed:"; cat "$work/fluidsynth.txt"; }
            stop_recorder
            anchor_arguments+=(--anchor "$name=$file")
        done
    else
        echo "heard: no fluidsynth program; no anchors"
    fi
fi
for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
loads=()
[[ -n "$builder" ]] && { kill -- "-$builder" 2>/dev/null || true; builder=""; }

[[ -s "$work/stderr.txt" ]] && { echo "heard: the program said:"; cat "$work/stderr.txt"; }
first_sample=$(awk '$1 == "first-sample" {print $2}' "$work/recorder.txt")
[[ -n "$first_sample" ]] || { echo "heard: the recording has no time"; exit 1; }
[[ -n "${HEARD_KEEP:-}" ]] && cp "$work"/*.wav "$work/heard.txt" "$work/recorder.txt" "$HEARD_KEEP"/
"$bench/heard_report" "$work/heard.wav" "$first_sample" "$work/heard.txt" "$score" "$effect" "${anchor_arguments[@]}"
