#pragma once
// Finding notes in recorded audio: where they start and what pitch they have.
// Enough to tell that a synthesizer played a score, not a transcriber.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace audio {

struct Recording {
    double sampleRate = 44100;
    std::vector<float> samples;  // mono, -1..1
};

// Reads a 16-bit PCM or 32-bit float WAV file, mixing its channels to mono.
std::optional<Recording> readWav(const std::string& path);

// Seconds at which a note starts: the loudness jumps well above what rang
// just before.
std::vector<double> findOnsets(const Recording& recording);

// The fundamental frequency in Hz of what sounds from `seconds` on, by a
// harmonic product spectrum (a plain spectrum peak is often a harmonic).
double pitchAt(const Recording& recording, double seconds);

// The spectrum's strength near `frequency` against its strongest peak, 0..1.
double presenceAt(const Recording& recording, double seconds, double frequency);

double keyOfFrequency(double hertz);
double frequencyOfKey(int key);

// Peak level in dB below full scale.
double peakDbfs(const Recording& recording);

}  // namespace audio
