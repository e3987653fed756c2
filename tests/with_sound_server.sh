#!/usr/bin/env bash
# Runs a command with a PulseAudio server of its own, whose default sink is a
# null sink: real audio streams, on a machine without a sound card. The
# command finds the sink's name in MUSIC_SOUND_SINK (its monitor records it).
#   with_sound_server.sh COMMAND [ARGUMENT...]
# Exits 77 (skipped) where there is no pulseaudio.
set -euo pipefail
command -v pulseaudio >/dev/null && command -v pactl >/dev/null || { echo "skipped: no pulseaudio"; exit 77; }
work=$(mktemp -d)
export PULSE_RUNTIME_PATH="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" HOME="$work"
mkdir -p "$PULSE_RUNTIME_PATH"
unset BGM_OUTPUT BGM_SOUNDFONT BGM_LATENCY
cleanup() {
    if [[ -f "$PULSE_RUNTIME_PATH/pid" ]]; then kill "$(cat "$PULSE_RUNTIME_PATH/pid")" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# norewinds=1, or the start of the audio is lost.
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target="file:$work/pulse.log" \
    --load="module-null-sink sink_name=test_sink norewinds=1 rate=44100" \
    --load=module-native-protocol-unix
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink test_sink
export MUSIC_SOUND_SINK=test_sink
"$@"
