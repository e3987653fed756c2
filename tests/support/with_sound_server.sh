#!/usr/bin/env bash
# Runs a command with a PulseAudio server of its own, whose default sink is a
# null sink: real audio streams, on a machine without a sound card. The
# command finds the sink's name in MUSIC_SOUND_SINK (its monitor records it),
# and tests/support/sound_server.sh restarts the server under it.
#   with_sound_server.sh COMMAND [ARGUMENT...]
# Exits 77 (skipped) where there is no pulseaudio.
set -euo pipefail
command -v pulseaudio >/dev/null && command -v pactl >/dev/null || { echo "skipped: no pulseaudio"; exit 77; }
work=$(mktemp -d)
export PULSE_RUNTIME_PATH="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" HOME="$work"
mkdir -p "$PULSE_RUNTIME_PATH"
unset BGM_OUTPUT BGM_SOUNDFONT BGM_LATENCY
server="$(cd "$(dirname "$0")" && pwd)/sound_server.sh"
cleanup() {
    bash "$server" stop
    rm -rf "$work"
}
trap cleanup EXIT
bash "$server" start
export MUSIC_SOUND_SINK=test_sink
"$@"
