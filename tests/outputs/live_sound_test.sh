#!/usr/bin/env bash
# The default output as a user hears it: a PulseAudio server of the test's own
# with a null sink (tests/support/with_sound_server.sh), the demonstration program playing a score through it, and
# the sink's monitor recorded and listened to.
#   live_sound_test.sh TRY_PROGRAM LISTEN_PROGRAM
set -euo pipefail
try_program=$1
listen_program=$2

if [[ -z "${MUSIC_SOUND_SINK:-}" ]]; then
    exec bash "$(dirname "$0")/../support/with_sound_server.sh" bash "$0" "$@"
fi
work=$(mktemp -d)
recorder=""
cleanup() {
    [[ -n "$recorder" ]] && kill "$recorder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

parecord --device="$MUSIC_SOUND_SINK.monitor" --file-format=wav --rate=44100 --channels=1 "$work/heard.wav" &
recorder=$!
sleep 0.3

printf '250\n1 3 5 7 2 4 6\n' >"$work/song.txt"
if ! (cd "$work" && { printf 'song 2 3'; sleep 2.8; printf '\n'; } | "$try_program" >"$work/stdout.txt" 2>"$work/stderr.txt"); then
    echo "the program failed:"; cat "$work/stderr.txt"; exit 1
fi
sleep 0.2
kill -INT "$recorder"
wait "$recorder" || true
recorder=""

expected_dialogue=$'Please Input FILE NAME (without .txt)\nPlease Input A & B\nA + B = 5\nPress Any Key to EXIT'
if [[ "$(cat "$work/stdout.txt")" != "$expected_dialogue" ]]; then
    echo "unexpected dialogue:"; cat "$work/stdout.txt"; exit 1
fi
if [[ -s "$work/stderr.txt" ]]; then
    echo "the default output did not play:"; cat "$work/stderr.txt"; exit 1
fi
# Two passes of the score, measured from the first note heard; sanitizer
# builds get twice the time tolerance, no more, or notes 250 ms apart blur.
# Notes are placed in the audio at their due time, so the spacing and the
# first interval are checked to what the onset finder resolves (about 10 ms,
# with room for a loaded machine). A lost period now and then is the sound
# server's, not ours (with 23 ms of buffer, one in some runs even when the
# machine is idle; bench/heard counts them): the synthesizer lets one pass
# and moves to longer periods after a second, so more than two is a fault.
# Sanitizer builds, which slow the audio thread itself, get twice the
# tolerances and their drop-outs are only reported.
time_tolerance=0.06 spacing_tolerance=0.025 first_tolerance=0.025 dropouts=(--max-dropouts 2)
if [[ "${MUSIC_TIMING_SCALE:-1}" != "1" ]]; then
    time_tolerance=0.12 spacing_tolerance=0.05 first_tolerance=0.05 dropouts=()
fi
"$listen_program" "$work/heard.wav" "60@0,64@0.25,67@0.5,71@0.75,62@1.0,65@1.25,69@1.5,60@1.75,64@2.0" "$time_tolerance" 0.5 \
    --max-spacing-error "$spacing_tolerance" --max-first-error "$first_tolerance" "${dropouts[@]}"
