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

// What counts as silence: no more than two steps of a 16-bit sample
// (-84 dBFS). A starved sound server writes exact zeros.
inline constexpr float kNearSilence = 2.0f / 32768;

// A stretch of a recording, in seconds.
struct Stretch {
    double start = 0;
    double length = 0;
};

// From the first sample louder than `silence` to the last; nullopt when
// every sample is silent.
std::optional<Stretch> soundSpan(const Recording& recording, float silence = kNearSilence);

// Drop-outs: runs of at least `shortest` seconds in which no sample is
// louder than `silence`, with sound on both sides, all of it between `from`
// and `to` (where the music is: its first and last onset, say). A run that
// merely starts or ends the recording is no drop-out.
std::vector<Stretch> findDropouts(const Recording& recording, double from, double to, double shortest = 0.002,
                                  float silence = kNearSilence);

// A click: a step from one sample to the next far larger than the music's
// own steps around it.
struct Jump {
    double seconds = 0;
    double step = 0;     // |x[i] - x[i-1]|
    double ownStep = 0;  // the largest step within 5 ms either side, the 1 ms next to it left out
};

// Steps at least `factor` times the music's own and at least `floor`
// (a step of a quiet signal is no click). One jump per millisecond at most.
std::vector<Jump> findJumps(const Recording& recording, double factor = 4, double floor = 0.01);

// Heard onsets against the score's, interval by interval: every heard onset
// is matched to the score's onset nearest to where it should be, counted on
// from the last match (so one late note or a moved timeline shows once, not
// in every later note), and each interval between two consecutive notes of
// the score that were both heard is compared with the score's.
struct SpacingReport {
    std::size_t intervals = 0;  // compared, the first included
    std::size_t missed = 0;     // notes of the score not heard
    std::size_t unmatched = 0;  // heard onsets that match no note
    double firstError = 0;      // heard minus written, the first note to the second (seconds)
    bool firstHeard = false;    // both of the first two notes were heard
    double maxError = 0;        // |heard - written| over the intervals after the first
    double p95Error = 0;
};
// `heard` and `written` in seconds, each from its own origin; the first
// heard onset is taken as the first written one. An onset further than
// `tolerance` from every expected place matches nothing.
SpacingReport compareSpacing(const std::vector<double>& heard, const std::vector<double>& written, double tolerance);

// Where a note starts, more finely than the 5 ms grid of findOnsets, which is
// too coarse to measure spacing of a few milliseconds: the steepest rise of
// its partials from `before` seconds before `seconds` to `after` after. The
// same note in the same surroundings is found at the same offset from its
// start, to a fraction of a millisecond, but that offset differs between
// notes by a few milliseconds: to time a performance to better than that,
// find its notes in a rendering of the score on time as well, and compare.
double refineOnset(const Recording& recording, double seconds, double before = 0.020, double after = 0.015);

// Where a stretch of `reference` sounds in `recording` (both at the same
// rate): the shift, seconds in the recording minus seconds in the reference,
// from `minShift` to `maxShift` at which the stretch `from`..`to` of the
// reference best matches the recording by their normalized cross-correlation,
// refined between samples by a parabola through the peak and its neighbours.
// Times a note to a small fraction of a sample where the onset finders
// above wobble by milliseconds. A tone matches itself a period away too:
// search no wider than where the stretch can be.
struct Match {
    double shift = 0;
    double correlation = 0;  // at the peak, -1..1; 0 when either side is silent
    bool atEdge = false;     // the peak is the first or last shift searched: look wider
};
Match matchStretch(const Recording& reference, double from, double to, const Recording& recording, double minShift,
                   double maxShift);

// How the sound ends: the last 50 ms before the final silence.
struct Ending {
    double seconds = 0;          // the last sample louder than silence
    double levelDbfs = -200;     // RMS of the 50 ms before it
    double lastLevelDbfs = -200; // RMS of its last 2 ms
    double lastStep = 0;         // the step into silence
    double ownStep = 0;          // the music's largest step in the 50 ms before, the last 1 ms left out
    // Faded: the last 2 ms are at least 20 dB below the 50 ms and the step
    // into silence is within twice the music's own, or all of it was already
    // too quiet to hear (a note that rang out).
    bool faded() const {
        return levelDbfs < -60 || (lastLevelDbfs <= levelDbfs - 20 && lastStep <= 2 * ownStep);
    }
};
std::optional<Ending> endOfSound(const Recording& recording, float silence = kNearSilence);

}  // namespace audio
