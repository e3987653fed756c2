#!/usr/bin/env bash
# Installs what the project needs on Debian, only where something is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config libgtest-dev libgmock-dev
    # The synthesizer, a General MIDI SoundFont and MIDI ports. jackd2's
    # development files are named with RtMidi's, or apt picks JACK 1.
    libfluidsynth-dev timgm6mb-soundfont librtmidi-dev libjack-jackd2-dev jackd2
    # ALSA's plugins carry the synthesizer's sound to PulseAudio or PipeWire.
    libasound2-plugins
    # An audio server for the tests that listen to real sound, and its client
    # library for the benchmark's recorder, which times what it records.
    pulseaudio pulseaudio-utils libpulse-dev
    # bgm's command line, its audio files, and reading MIDI files back in tests.
    libcli11-dev libsndfile1-dev python3-mido
    # groff formats bgm's man page, and Doxygen makes the API reference, both
    # checked by tests.
    groff-base doxygen
    # curses for the full-screen example, examples/game_loop.cpp.
    libncurses-dev
)
# `setup.sh fuzz` adds clang and its libFuzzer runtime; `setup.sh bench` the
# fluidsynth program, which bgm render's benchmark measures itself against,
# and numpy, with which bench/velocity_levels.sh measures levels.
if [[ "${1:-}" == "fuzz" ]]; then
    packages+=(clang libclang-rt-14-dev)
fi
if [[ "${1:-}" == "bench" ]]; then
    packages+=(fluidsynth python3-numpy)
fi
# `setup.sh windows` the cross compiler for Windows and Wine to run its builds.
if [[ "${1:-}" == "windows" ]]; then
    packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v apt-get >/dev/null; then
    echo "setup: please install: ${missing[*]}" >&2
    exit 1
fi
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
