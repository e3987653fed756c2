#!/usr/bin/env bash
# Starts or stops the PulseAudio server of tests/support/with_sound_server.sh, whose
# runtime folder is PULSE_RUNTIME_PATH; a test that restarts the server under
# a playing program calls it too.
#   sound_server.sh start
#   sound_server.sh stop [SIGNAL]    (TERM by default; waits until it has gone)
set -euo pipefail
: "${PULSE_RUNTIME_PATH:?sound_server.sh runs under with_sound_server.sh}"
case "${1:-}" in
start)
    # norewinds=1, or the start of the audio is lost.
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target="file:$PULSE_RUNTIME_PATH/../pulse.log" \
        --load="module-null-sink sink_name=test_sink norewinds=1 rate=44100" \
        --load=module-native-protocol-unix
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    pactl set-default-sink test_sink
    ;;
stop)
    pid_file="$PULSE_RUNTIME_PATH/pid"
    [[ -f "$pid_file" ]] || exit 0
    pid=$(cat "$pid_file")
    kill -"${2:-TERM}" "$pid" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    # Killed outright, it leaves its pid file behind.
    rm -f "$pid_file"
    ;;
*)
    echo "usage: sound_server.sh start|stop [SIGNAL]" >&2
    exit 2
    ;;
esac
