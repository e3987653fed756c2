#!/usr/bin/env bash
# How loud each velocity plays through the synthesizer: the score rendered
# with `bgm render --volume V` at several velocities, and the peak and RMS
# level of each file in dBFS (RMS over the score's pass, from `bgm export`),
# with the exponent k that fits level = (velocity / 127)^k. A volume slider
# is made from these figures (docs/games.md).
#
# usage: bench/velocity_levels.sh BGM [SCORE]
# Needs /usr/bin/python3 with numpy and mido (scripts/setup.sh bench).
set -euo pipefail
bgm=$1
score=${2:-$(dirname "$0")/../scores/twinkle.txt}
velocities=(127 112 96 79 64 48 32 25 16 10 5 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bgm" export "$score" -o "$work/pass.mid"
for velocity in "${velocities[@]}"; do
    "$bgm" render "$score" -o "$work/$velocity.wav" --volume "$velocity"
done
echo "score: $score; SoundFont: ${BGM_SOUNDFONT:-the first in the usual places}"
/usr/bin/python3 - "$work" "${velocities[@]}" <<'EOF'
import sys, wave
import mido
import numpy as np

work, velocities = sys.argv[1], [int(v) for v in sys.argv[2:]]
pass_seconds = mido.MidiFile(f"{work}/pass.mid").length
rows = []
for velocity in velocities:
    with wave.open(f"{work}/{velocity}.wav") as sound:
        rate, channels = sound.getframerate(), sound.getnchannels()
        samples = np.frombuffer(sound.readframes(sound.getnframes()), dtype="<i2") / 32768.0
    played = samples[: int(pass_seconds * rate) * channels]
    peak = 20 * np.log10(np.max(np.abs(samples)))
    rms = 20 * np.log10(np.sqrt(np.mean(played**2)))
    rows.append((velocity, peak, rms))

top_rms = rows[0][2]
print(f"pass of {pass_seconds:.1f} s; levels in dBFS, and RMS against velocity 127")
print("velocity  peak     RMS      RMS - RMS(127)  40*log10(v/127)")
for velocity, peak, rms in rows:
    print(f"{velocity:8d}  {peak:6.1f}  {rms:6.1f}  {rms - top_rms:14.1f}  {40 * np.log10(velocity / 127):15.1f}")
# level = (v / 127)^k in amplitude, so dB = 20 k log10(v / 127): a line
# through the origin. A 16-bit file's RMS near its floor (-96 dBFS) is its
# rounding, not the synthesizer: those rows are left out of the fit.
fitted = [(v, rms) for v, _, rms in rows if rms > -80]
x = np.array([20 * np.log10(v / 127) for v, _ in fitted])
y = np.array([rms - top_rms for _, rms in fitted])
k = float(np.dot(x, y) / np.dot(x, x))
worst = float(np.max(np.abs(y - k * x)))
print(f"fit: amplitude = (velocity / 127)^{k:.2f}, at most {worst:.2f} dB from the measured RMS"
      f" (velocities {fitted[-1][0]} to 127; below, the RMS is under -80 dBFS)")
EOF
