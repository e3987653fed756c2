#!/usr/bin/env bash
# The music comes back when the sound server restarts under a playing
# program: the server is ended (TERM, then KILL) while the default output
# plays, started again, and the sink's monitor must hear notes again; the
# program says once that its stream stopped. And a program stopped for
# seconds (SIGSTOP, Ctrl-Z, a debugger) is heard in time again as soon as it
# goes on, not those seconds late, and says nothing of its stream.
#   sound_server_restart_test.sh BGM_PROGRAM LISTEN_PROGRAM
set -euo pipefail
bgm_program=$1
listen_program=$2

if [[ -z "${MUSIC_SOUND_SINK:-}" ]]; then
    exec bash "$(dirname "$0")/../support/with_sound_server.sh" bash "$0" "$@"
fi
server="$(cd "$(dirname "$0")/../support" && pwd)/sound_server.sh"
work=$(mktemp -d)
player=""
cleanup() {
    [[ -n "$player" ]] && kill "$player" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A note every 200 ms, all the time.
printf '200\n1 3 5 1^ 5 3 1 5,\n' >"$work/song.txt"

start_player() {
    "$bgm_program" play --output synth "$work/song.txt" </dev/null >/dev/null 2>"$work/stderr.txt" &
    player=$!
    sleep 1.5
}
# Records the sink, running COMMAND... half a second in and going on for
# $listen seconds after it (1.5 unless set); then ends the player, and prints
# how many notes were heard.
record_then_end_player() {
    parecord --device="$MUSIC_SOUND_SINK.monitor" --file-format=wav --rate=44100 --channels=1 "$work/heard.wav" &
    local recorder=$!
    sleep 0.5
    "$@"
    sleep "${listen:-1.5}"
    kill -INT "$recorder"
    wait "$recorder" || true
    kill -TERM "$player"
    wait "$player" || true
    player=""
    "$listen_program" "$work/heard.wav" | sed -n 's/.*, \([0-9]*\) onsets$/\1/p'
}
fail() {
    echo "$1"
    cat "$work/stderr.txt"
    exit 1
}

for signal in TERM KILL; do
    start_player
    bash "$server" stop "$signal"
    sleep 1
    bash "$server" start
    # The stream is noticed to have stopped within about a second, and
    # opened again; a little more on a loaded machine.
    sleep 3
    onsets=$(record_then_end_player true)
    if [[ -z "$onsets" || "$onsets" -lt 4 ]]; then
        fail "after the server was ended with SIG$signal and started again, ${onsets:-no} notes were heard in 2 s"
    fi
    stopped=$(grep -c "the audio stream stopped" "$work/stderr.txt" || true)
    [[ "$stopped" -eq 1 ]] || fail "SIG$signal: the stream's end was said $stopped times, not once:"
    echo "SIG$signal: $onsets notes heard after the restart; said: $(tr '\n' '|' <"$work/stderr.txt")"
done

start_player
kill -STOP "$player"
sleep 4
# 2.5 s: a sanitized build under the whole suite's load took up to a second
# to be heard again; the fault was notes 4 s late.
onsets=$(listen=2.5 record_then_end_player kill -CONT "$player")
# A note every 200 ms from when it went on; before, they came 4 s late,
# and only the note that rang when it stopped went on ringing.
if [[ -z "$onsets" || "$onsets" -lt 4 ]]; then
    fail "stopped for 4 s: ${onsets:-no} notes heard in the 2.5 s after it went on"
fi
[[ -s "$work/stderr.txt" ]] && fail "stopped for 4 s, it said:"
echo "SIGSTOP for 4 s: $onsets notes heard in the 2.5 s after SIGCONT"
