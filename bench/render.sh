#!/usr/bin/env bash
# bgm render against FluidSynth's own renderer, `fluidsynth -F`, on the same
# score: bgm exports it with --ring (note-ons only, as render plays them) and
# fluidsynth renders that file, once as it comes (reverb and chorus on, its
# gain and polyphony) and once with render's set-up (no reverb or chorus,
# gain 2, 64 voices). Wall and CPU time of each, the best of RUNS.
#
# usage: bench/render.sh BGM MINUTES RUNS
set -euo pipefail
bgm=$1 minutes=$2 runs=$3
soundfont=${BGM_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two voices of eighth notes and chords at 120 beats a minute, as the
# synthesizer's CPU benchmark plays: a paragraph is 4 s.
awk -v paragraphs=$((minutes * 15)) 'BEGIN {
    srand(7); print 500
    split("1;2;3;4;5;6;7;1^;5,;[1 3 5];[2 4 6];[5, 7, 2]", notes, ";")
    for (p = 0; p < paragraphs; ++p) {
        first = ""; second = ""
        for (i = 0; i < 16; ++i) first = first notes[int(rand() * 9) + 1] "_ "
        for (i = 0; i < 4; ++i) second = second notes[int(rand() * 3) + 10] " "
        print first; print second; print ""
    }
}' >"$work/score.txt"
"$bgm" export "$work/score.txt" -o "$work/score.mid" --ring

# Runs the command RUNS times; prints the best wall time and that run's CPU time.
best() {
    local best_real="" best_cpu="" times real user system
    for _ in $(seq "$runs"); do
        times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
        read -r real user system <<<"$times"
        if [[ -z "$best_real" ]] || (($(echo "$real < $best_real" | bc))); then
            best_real=$real
            best_cpu=$(echo "$user + $system" | bc)
        fi
    done
    echo "$best_real $best_cpu"
}

# Seconds of audio in a 16-bit stereo WAV file at 44.1 kHz.
audio_seconds() { echo "scale=1; ($(stat -c %s "$1") - 44) / 4 / 44100" | bc; }

# One line of the table: what, its best wall time and CPU time, against bgm's.
report() {
    local what=$1 real=$2 cpu=$3 file=$4
    printf '%-40s %6.2f s wall, %6.2f s CPU, %6.1f s of audio' "$what" "$real" "$cpu" "$(audio_seconds "$file")"
    if [[ "$what" != "bgm render" ]]; then
        printf ', %.1fx the wall time, %.1fx the CPU' "$(echo "scale=3; $real / $bgm_real" | bc)" \
            "$(echo "scale=3; $cpu / $bgm_cpu" | bc)"
    fi
    echo
}

echo "score: $minutes min of two voices, $(grep -c . "$work/score.txt") lines; SoundFont $soundfont; best of $runs"
read -r bgm_real bgm_cpu < <(best "$bgm" render "$work/score.txt" -o "$work/bgm.wav")
report "bgm render" "$bgm_real" "$bgm_cpu" "$work/bgm.wav"
if ! command -v fluidsynth >/dev/null; then
    echo "fluidsynth -F: not installed (scripts/setup.sh bench installs it); no comparison"
    exit 0
fi
read -r real cpu < <(best fluidsynth -ni -q -F "$work/plain.wav" -r 44100 "$soundfont" "$work/score.mid")
report "fluidsynth -F, as it comes" "$real" "$cpu" "$work/plain.wav"
read -r real cpu < <(best fluidsynth -ni -q -F "$work/same.wav" -r 44100 -R 0 -C 0 -g 2 -o synth.polyphony=64 \
    "$soundfont" "$work/score.mid")
report "fluidsynth -F, with render's set-up" "$real" "$cpu" "$work/same.wav"
