/*
 * Reads a RIFF/WAVE file into one mono track of float samples and measures things in it: note
 * starts, pitch, how strongly a frequency is present, silent gaps, sudden sample steps, how the
 * sound ends, and where a stretch of one recording best lines up with another. Every measurement
 * takes the Recording that readWav returns, and times go in and out in seconds through its
 * sampleRate. Most analyses share one in-place power-of-two FFT on Hann-windowed frames. The three
 * spectral-flux passes (findOnsets, and refineOnset on a finer hop) and pitchAt's before/after
 * subtraction all look for energy that a new note adds. compareSpacing then works only on lists of
 * onset times, comparing heard gaps with written ones.
 */
#include "audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

namespace audio {
namespace {

// Zero-padded length of the spectra from spectrumAt, which must be a power of two for fft; half of
// it gives 4096 magnitudes, each bin sampleRate/8192 wide, about 5.38 Hz at 44100 Hz.
constexpr std::size_t kFftSize = 8192;

// Iterative radix-2 transform in place with no scaling; the size must be a power of two, because
// the bit-reversal step assumes it. Callers pass 8192, 512 or 2048.
void fft(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    // Bit-reversal reordering: j is i with its bits reversed, advanced by carrying a one down from
    // the top bit, and swapping only when i < j moves each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Butterfly stages of length 2, 4, and so on up to n; the twiddle factor w turns by
    // e^(-2πi/length) each step, and the minus sign makes this the forward transform.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto u = data[i + k];
                const auto v = data[i + k + length / 2] * w;
                data[i + k] = u + v;
                data[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Magnitudes of a Hann-windowed stretch starting shortly after `seconds`.
std::vector<double> spectrumAt(const Recording& recording, double seconds) {
    std::vector<std::complex<double>> data(kFftSize);
    // The window starts 15 ms after the given time, clamped to the recording's start; samples past
    // the end stay zero, as does the second half of the 8192-long buffer, which is zero padding
    // for finer bins.
    const auto start = static_cast<std::size_t>(std::max(0.0, seconds + 0.015) * recording.sampleRate);
    constexpr std::size_t kWindow = 4096;
    for (std::size_t i = 0; i < kWindow && start + i < recording.samples.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kWindow - 1));
        data[i] = recording.samples[start + i] * hann;
    }
    fft(data);
    std::vector<double> magnitude(kFftSize / 2);
    // Only the first half is kept, since a real input's upper half mirrors it.
    for (std::size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = std::abs(data[i]);
    return magnitude;
}

// Unsigned little-endian value of count bytes, built from the last byte down; for example bytes 44
// AC 00 00 (hex) give 0xAC44, which is 44100.
std::uint32_t little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Root mean square between two times; negative times clamp to zero, the end clamps to the last
// sample, and an empty or reversed range gives 0.
double rms(const Recording& recording, double from, double to) {
    const auto first = static_cast<std::size_t>(std::max(0.0, from) * recording.sampleRate);
    const auto last = std::min(recording.samples.size(), static_cast<std::size_t>(std::max(0.0, to) * recording.sampleRate));
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += recording.samples[i] * recording.samples[i];
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
}

// Level in decibels relative to full scale, floored at 1e-10 (-200 dB) so silence does not take
// the logarithm of zero.
double dbfs(double level) { return 20 * std::log10(std::max(level, 1e-10)); }

// Clamped to [0, size], so the result can equal the size and serve as an exclusive end.
std::size_t sampleAt(const Recording& recording, double seconds) {
    return static_cast<std::size_t>(std::clamp(seconds * recording.sampleRate, 0.0,
                                               static_cast<double>(recording.samples.size())));
}

}  // namespace

// Returns nothing for an unreadable or too-short file, a missing RIFF/WAVE header, a data chunk
// met before a usable fmt chunk, any encoding other than 16-bit PCM or 32-bit float, or no data
// chunk at all. Otherwise it returns the first data chunk averaged to mono.
std::optional<Recording> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    int format = 0, channels = 0, bits = 0;
    Recording recording;
    std::size_t position = 12;
    while (position + 8 <= bytes.size()) {
        // The size comes from the header and may claim more bytes than the file holds; available
        // below is the part that is really there.
        const std::uint32_t size = little(&bytes[position + 4], 4);
        const unsigned char* body = &bytes[position + 8];
        // parecord writes a data chunk of unknown size when stopped by a signal.
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - position - 8);
        // The fmt fields are read at their WAVE offsets: format tag 0, channels 2, sample rate 4,
        // bits per sample 14.
        if (std::memcmp(&bytes[position], "fmt ", 4) == 0 && available >= 16) {
            format = static_cast<int>(little(body, 2));
            channels = static_cast<int>(little(body + 2, 2));
            recording.sampleRate = little(body + 4, 4);
            bits = static_cast<int>(little(body + 14, 2));
            // The extensible tag (0xFFFE) carries the real format in the first two bytes of its
            // sub-format at offset 24.
            if (format == 0xFFFE && available >= 26) format = static_cast<int>(little(body + 24, 2));
        } else if (std::memcmp(&bytes[position], "data", 4) == 0) {
            // A data chunk ahead of fmt leaves channels at 0 and is rejected here.
            if (channels <= 0 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) return std::nullopt;
            const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
            // Only whole frames are read; a trailing partial frame is dropped.
            for (std::size_t frame = 0; (frame + 1) * frameBytes <= available; ++frame) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* sample = body + frame * frameBytes + c * (bits / 8);
                    if (format == 1) {
                        // Signed 16-bit samples divided by 32768 land in [-1, 1).
                        sum += static_cast<std::int16_t>(little(sample, 2)) / 32768.0;
                    } else {
                        float value;
                        std::memcpy(&value, sample, 4);
                        sum += value;
                    }
                }
                // Channels are averaged, so a stereo frame of 0.5 and -0.5 becomes 0.
                recording.samples.push_back(static_cast<float>(sum / channels));
            }
            return recording;
        }
        // Chunks are padded to an even length, so an odd size skips one more byte.
        position += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<double> findOnsets(const Recording& recording) {
    // Spectral flux: how much the spectrum grew since the last hop. A new note
    // adds energy at its own partials, whatever else is still ringing.
    constexpr std::size_t kFrame = 512;
    // At 44100 Hz the hop is 220 samples, and frames of 512 overlap by more than half.
    const auto hop = static_cast<std::size_t>(recording.sampleRate * 0.005);  // 5 ms
    std::vector<double> flux;
    std::vector<double> previous(kFrame / 2, 0.0);
    std::vector<std::complex<double>> data(kFrame);
    for (std::size_t start = 0; start + kFrame <= recording.samples.size(); start += hop) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kFrame - 1));
            data[i] = recording.samples[start + i] * hann;
        }
        fft(data);
        double rise = 0;
        // Bin 0, the constant offset, is left out of the sum.
        for (std::size_t bin = 1; bin < kFrame / 2; ++bin) {
            // Compressed, so a quiet new note counts beside loud old ones.
            const double magnitude = std::log1p(100 * std::abs(data[bin]));
            rise += std::max(0.0, magnitude - previous[bin]);
            previous[bin] = magnitude;
        }
        flux.push_back(rise);
    }
    // The first note rises from silence, far above any later one: the floor
    // is low, and the loudness test below does the sorting.
    const double strongest = flux.size() < 2 ? 0 : *std::max_element(flux.begin() + 1, flux.end());
    std::vector<double> onsets;
    const std::size_t around = 8;  // 40 ms either side
    for (std::size_t i = 0; i < flux.size(); ++i) {
        // Frames below 5% of the strongest later rise are never onsets.
        if (flux[i] < 0.05 * strongest) continue;
        bool peak = true;
        // A frame is a peak only if nothing within 8 hops either side is higher; on a tie the
        // earliest frame wins, so a flat top yields one onset.
        for (std::size_t j = i >= around ? i - around : 0; j < std::min(flux.size(), i + around + 1) && peak; ++j) {
            if (flux[j] > flux[i] || (flux[j] == flux[i] && j < i)) peak = false;
        }
        if (!peak) continue;
        // The spectrum grows fastest once the note's attack has reached the
        // middle of the frame (measured on rendered piano notes).
        const double seconds =
            i == 0 ? 0.0 : (static_cast<double>(i * hop) + 0.5 * kFrame) / recording.sampleRate;
        // A new note adds loudness; a ringing sample's loop only moves it about.
        if (i > 0 && rms(recording, seconds, seconds + 0.03) < 1.25 * rms(recording, seconds - 0.04, seconds - 0.01)) {
            continue;
        }
        // Peaks are visited in time order, so a second peak within 60 ms joins the previous onset,
        // which keeps the earlier time.
        if (!onsets.empty() && seconds - onsets.back() < 0.06) {
            onsets.back() = std::min(onsets.back(), seconds);  // one note's rise seen twice
        } else {
            onsets.push_back(seconds);
        }
    }
    return onsets;
}

double pitchAt(const Recording& recording, double seconds) {
    // What the new note added: the spectrum after its start less the one
    // before, so that notes still ringing do not pull the estimate.
    std::vector<double> magnitude = spectrumAt(recording, seconds);
    // spectrumAt adds 15 ms, so this window ends 5 ms before the given time, while the after
    // window starts 15 ms after it.
    const std::vector<double> before = spectrumAt(recording, seconds - 0.015 - 4096 / recording.sampleRate - 0.005);
    // The before window is 4096 samples long (about 0.093 s at 44.1 kHz) and clamps at zero, so
    // near the start it would overlap the note itself; there, the raw spectrum is used.
    if (seconds > 0.12) {
        for (std::size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = std::max(0.0, magnitude[i] - before[i]);
    }
    // At 48000 Hz a bin is about 5.86 Hz, so the search runs from bin 8 (50 Hz) to bin 341 (2000
    // Hz).
    const double binHz = recording.sampleRate / kFftSize;
    const auto lowest = static_cast<std::size_t>(50 / binHz);
    const auto highest = static_cast<std::size_t>(2000 / binHz);
    std::size_t best = lowest;
    double bestValue = -1;
    // Each candidate bin scores the product of its first four harmonics' magnitudes; 1e-9 keeps a
    // zero bin from flattening every product to 0, and the strict comparison keeps the lower bin
    // on ties.
    for (std::size_t bin = lowest; bin <= highest; ++bin) {
        double product = 1;
        for (std::size_t harmonic = 1; harmonic <= 4 && bin * harmonic < magnitude.size(); ++harmonic) {
            product *= magnitude[bin * harmonic] + 1e-9;
        }
        if (product > bestValue) {
            bestValue = product;
            best = bin;
        }
    }
    // Parabolic interpolation on the fundamental's own peak.
    const double a = magnitude[best - 1], b = magnitude[best], c = magnitude[best + 1];
    const double denominator = a - 2 * b + c;
    // Vertex of the parabola through three bins: for a=1, b=3, c=2 the denominator is -3 and the
    // offset is 0.167 bins toward c, clamped to half a bin.
    const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
    return (static_cast<double>(best) + std::clamp(offset, -0.5, 0.5)) * binHz;
}

// Ratio in [0, 1] of the largest magnitude within two bins of the frequency to the largest from
// bin 2 up. For 440 Hz at 44100 Hz the centre is lround(81.74), so bins 80 to 84 are checked.
double presenceAt(const Recording& recording, double seconds, double frequency) {
    const std::vector<double> magnitude = spectrumAt(recording, seconds);
    const double binHz = recording.sampleRate / kFftSize;
    const double strongest = *std::max_element(magnitude.begin() + 2, magnitude.end());
    const auto centre = static_cast<std::size_t>(std::lround(frequency / binHz));
    double near = 0;
    for (std::size_t bin = centre - 2; bin <= centre + 2; ++bin) near = std::max(near, magnitude[bin]);
    return strongest > 0 ? near / strongest : 0;
}

// Keys follow MIDI numbering with A at 440 Hz as 69: 880 Hz gives 81, and key 60 gives about
// 261.63 Hz.
double keyOfFrequency(double hertz) { return 69 + 12 * std::log2(hertz / 440); }
double frequencyOfKey(int key) { return 440 * std::pow(2.0, (key - 69) / 12.0); }

// The peak absolute sample in dBFS, floored at 1e-9 (-180 dB) for silence.
double peakDbfs(const Recording& recording) {
    float peak = 0;
    for (const float sample : recording.samples) peak = std::max(peak, std::fabs(sample));
    return 20 * std::log10(std::max(peak, 1e-9f));
}

// Span from the first to the last sample louder than silence, or nothing if none is; loud samples
// 100 to 199 at 1000 Hz give start 0.1 s and length 0.1 s.
std::optional<Stretch> soundSpan(const Recording& recording, float silence) {
    const auto& x = recording.samples;
    const auto loud = [silence](float sample) { return std::fabs(sample) > silence; };
    const auto first = std::find_if(x.begin(), x.end(), loud);
    if (first == x.end()) return std::nullopt;
    const auto last = std::find_if(x.rbegin(), x.rend(), loud);
    const auto begin = static_cast<double>(first - x.begin());
    const auto end = static_cast<double>(x.rend() - last);  // one past the last loud sample
    return Stretch{begin / recording.sampleRate, (end - begin) / recording.sampleRate};
}

// Runs of samples at or below silence inside [from, to) that follow some sound and end when sound
// returns, kept when at least shortest long. Silence before the first sound and a run still open
// at to are not reported. shortest is rounded up to samples: 1 ms at 44100 Hz needs 45.
std::vector<Stretch> findDropouts(const Recording& recording, double from, double to, double shortest, float silence) {
    const std::size_t first = sampleAt(recording, from), last = sampleAt(recording, to);
    const auto shortestSamples = static_cast<std::size_t>(std::ceil(shortest * recording.sampleRate));
    std::vector<Stretch> dropouts;
    bool soundBefore = false;
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = first; i < last; ++i) {
        if (std::fabs(recording.samples[i]) <= silence) {
            if (soundBefore && !inRun) {
                runStart = i;
                inRun = true;
            }
            continue;
        }
        if (inRun && i - runStart >= shortestSamples) {
            dropouts.push_back({static_cast<double>(runStart) / recording.sampleRate,
                                static_cast<double>(i - runStart) / recording.sampleRate});
        }
        inRun = false;
        soundBefore = true;
    }
    return dropouts;
}

// Finds steps between neighbouring samples that are at least floor and at least factor times the
// largest step in the millisecond blocks 2 to 5 away on either side. Its own block and the
// adjacent ones are skipped, so the jump does not raise its own yardstick. At 48000 Hz a block is
// 48 samples.
std::vector<Jump> findJumps(const Recording& recording, double factor, double floor) {
    const auto& x = recording.samples;
    if (x.size() < 2) return {};
    // The largest step of each millisecond, so that the music's own level
    // around a sample is a look at ten numbers.
    const auto block = std::max<std::size_t>(1, static_cast<std::size_t>(recording.sampleRate / 1000));
    std::vector<double> blockMax((x.size() + block - 1) / block, 0.0);
    for (std::size_t i = 1; i < x.size(); ++i) {
        // A step is filed under the block of its later sample.
        blockMax[i / block] = std::max(blockMax[i / block], static_cast<double>(std::fabs(x[i] - x[i - 1])));
    }
    std::vector<Jump> jumps;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double step = std::fabs(x[i] - x[i - 1]);
        if (step < floor) continue;
        const std::size_t b = i / block;
        double own = 0;
        for (std::size_t distance = 2; distance <= 5; ++distance) {
            if (b >= distance) own = std::max(own, blockMax[b - distance]);
            if (b + distance < blockMax.size()) own = std::max(own, blockMax[b + distance]);
        }
        if (step < factor * own) continue;
        const double seconds = static_cast<double>(i) / recording.sampleRate;
        // A jump within 1 ms of the last kept one replaces it only if larger, so a burst reports
        // its biggest step.
        if (!jumps.empty() && seconds - jumps.back().seconds < 0.001) {
            if (step > jumps.back().step) jumps.back() = {seconds, step, own};
        } else {
            jumps.push_back({seconds, step, own});
        }
    }
    return jumps;
}

// Treats heard[0] as the score's first onset and matches each later heard onset, after shifting
// the score by the last match, to the nearest later written onset within tolerance. Written times
// are expected in ascending order. Example: score 0, 0.5, 1.0 and heard 0.1, 0.62, 1.1 with
// tolerance 0.05. The first match gives firstError 0.02; the second is predicted at 1.12 and gives
// error -0.02.
SpacingReport compareSpacing(const std::vector<double>& heard, const std::vector<double>& written, double tolerance) {
    // Notes that start together (two voices, a chord) are one onset.
    std::vector<double> score;
    for (const double onset : written) {
        if (score.empty() || onset - score.back() > 1e-9) score.push_back(onset);
    }
    SpacingReport report;
    if (heard.empty() || score.empty()) {
        report.missed = score.size();
        return report;
    }
    std::vector<double> errors;
    std::size_t matched = 0;  // the score's onset that the last heard one matched
    double matchedAt = heard[0];
    for (std::size_t h = 1; h < heard.size(); ++h) {
        // Where each later note should be, counted on from the last match.
        const double offset = matchedAt - score[matched];
        std::size_t best = score.size();
        double bestDistance = tolerance;
        // The search stops once a shifted written onset passes heard[h] + tolerance, since later
        // ones only lie further off.
        for (std::size_t j = matched + 1; j < score.size() && score[j] + offset <= heard[h] + tolerance; ++j) {
            const double distance = std::fabs(heard[h] - (score[j] + offset));
            // Using <= lets a later, equally close written onset win.
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = j;
            }
        }
        if (best == score.size()) {
            ++report.unmatched;
            continue;
        }
        // Only gaps between neighbouring written onsets are timed; a match that skips some still
        // counts them as missed.
        if (best == matched + 1) {
            const double error = (heard[h] - matchedAt) - (score[best] - score[matched]);
            ++report.intervals;
            if (matched == 0) {
                report.firstError = error;
                report.firstHeard = true;
            } else {
                errors.push_back(std::fabs(error));
            }
        }
        report.missed += best - matched - 1;
        matched = best;
        matchedAt = heard[h];
    }
    // Written onsets after the last match count as missed.
    report.missed += score.size() - 1 - matched;
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        report.maxError = errors.back();
        // Nearest-rank 95th percentile: with 20 errors it takes index 18, the second largest; with
        // 10 it takes the largest.
        report.p95Error = errors[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(errors.size()))) - 1];
    }
    return report;
}

double refineOnset(const Recording& recording, double seconds, double before, double after) {
    // Spectral flux again, on plain magnitudes and a hop of 0.5 ms: a new
    // note's partials grow fastest near the middle of the frame, whatever the
    // phase of what still rings (logarithms, as in findOnsets, would make a
    // loud note peak earlier than a quiet one). Where exactly depends on the
    // note's attack: a note found here is a fixed offset from its start.
    // 46 ms: long enough that one attack gives one peak, short of the next note.
    constexpr std::size_t kFrame = 2048;
    // About 22 samples at 44100 Hz, at least 1 whatever the rate.
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(recording.sampleRate * 0.0005));
    // Frame starts are placed so that frame centres cover the span from seconds - before to
    // seconds + after.
    const double from = (seconds - before) * recording.sampleRate - kFrame / 2.0;
    const double to = (seconds + after) * recording.sampleRate - kFrame / 2.0;
    std::vector<std::complex<double>> data(kFrame);
    std::vector<double> previous(kFrame / 2, 0.0), flux;
    // One extra frame before from only fills previous; its rise, measured against zeros, is not
    // kept.
    for (double start = from - static_cast<double>(hop); start <= to; start += static_cast<double>(hop)) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            const double position = std::floor(start) + static_cast<double>(i);
            const bool inside = position >= 0 && position < static_cast<double>(recording.samples.size());
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kFrame - 1));
            // Samples outside the recording read as zero, so the search may run past either end.
            data[i] = inside ? recording.samples[static_cast<std::size_t>(position)] * hann : 0.0;
        }
        fft(data);
        double rise = 0;
        for (std::size_t bin = 1; bin < kFrame / 2; ++bin) {
            const double magnitude = std::abs(data[bin]);
            rise += std::max(0.0, magnitude - previous[bin]);
            previous[bin] = magnitude;
        }
        if (start >= from) flux.push_back(rise);
    }
    // With no frames, which happens when the range is reversed, the given time comes back
    // unchanged.
    if (flux.empty()) return seconds;
    const auto peak = static_cast<std::size_t>(std::max_element(flux.begin(), flux.end()) - flux.begin());
    double offset = 0;  // parabolic interpolation between hops
    if (peak > 0 && peak + 1 < flux.size()) {
        const double a = flux[peak - 1], b = flux[peak], c = flux[peak + 1];
        const double denominator = a - 2 * b + c;
        if (denominator != 0) offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    // The rise between two frames is centred half a hop before the later one's middle.
    const double sample = std::floor(from) + (static_cast<double>(peak) + offset) * static_cast<double>(hop) +
                          kFrame / 2.0 - static_cast<double>(hop) / 2;
    return sample / recording.sampleRate;
}

std::optional<Ending> endOfSound(const Recording& recording, float silence) {
    const auto& x = recording.samples;
    const auto span = soundSpan(recording, silence);
    if (!span) return std::nullopt;
    // The span's end is one past the last loud sample; rounding undoes the division by the rate,
    // and -1 gives that sample's index.
    const auto last = static_cast<std::size_t>(std::lround((span->start + span->length) * recording.sampleRate)) - 1;
    const auto samplesIn = [&](double seconds) { return static_cast<std::size_t>(seconds * recording.sampleRate); };
    const std::size_t fiftyBefore = last >= samplesIn(0.050) ? last - samplesIn(0.050) : 0;
    const std::size_t twoBefore = last >= samplesIn(0.002) ? last - samplesIn(0.002) : 0;
    const std::size_t oneBefore = last >= samplesIn(0.001) ? last - samplesIn(0.001) : 0;
    Ending ending;
    ending.seconds = static_cast<double>(last) / recording.sampleRate;
    // RMS from a given index up to and including the last loud sample.
    const auto rmsOf = [&](std::size_t first) {
        double sum = 0;
        for (std::size_t i = first; i <= last; ++i) sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(last - first + 1));
    };
    ending.levelDbfs = dbfs(rmsOf(fiftyBefore));
    ending.lastLevelDbfs = dbfs(rmsOf(twoBefore));
    // The step from the last loud sample to the next one, or to zero when it is the final sample.
    ending.lastStep = std::fabs((last + 1 < x.size() ? x[last + 1] : 0.0f) - x[last]);
    // The largest step in the 50 ms before the end, stopping 1 ms short so that the final fall is
    // not counted.
    for (std::size_t i = fiftyBefore + 1; i < oneBefore; ++i) {
        ending.ownStep = std::max(ending.ownStep, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    }
    return ending;
}

// Normalised cross-correlation of reference[from, to) against the recording moved by every
// whole-sample lag from minShift to maxShift. Recording samples off either end read as zero. Both
// recordings are taken to share the reference's rate. A positive shift means the stretch appears
// later in the recording. An empty range or a silent pattern returns match untouched.
Match matchStretch(const Recording& reference, double from, double to, const Recording& recording, double minShift,
                   double maxShift) {
    Match match;
    const double rate = reference.sampleRate;
    const auto first = static_cast<std::ptrdiff_t>(std::lround(std::max(0.0, from) * rate));
    const auto last = std::min(static_cast<std::ptrdiff_t>(std::lround(to * rate)),
                               static_cast<std::ptrdiff_t>(reference.samples.size()));
    const auto lowest = static_cast<std::ptrdiff_t>(std::floor(minShift * rate));
    const auto highest = static_cast<std::ptrdiff_t>(std::ceil(maxShift * rate));
    if (last <= first || highest < lowest) return match;
    const std::vector<float>& pattern = reference.samples;
    const std::vector<float>& signal = recording.samples;
    const auto size = static_cast<std::ptrdiff_t>(signal.size());
    double patternEnergy = 0;
    for (std::ptrdiff_t i = first; i < last; ++i) patternEnergy += static_cast<double>(pattern[i]) * pattern[i];
    if (patternEnergy <= 0) return match;
    // The recording's energy under the pattern, slid along with the shift.
    const auto sampleAt = [&](std::ptrdiff_t i) { return i >= 0 && i < size ? static_cast<double>(signal[i]) : 0.0; };
    double signalEnergy = 0;
    // The recording's energy under the pattern at the lowest lag, over [first + lowest, last +
    // lowest).
    for (std::ptrdiff_t i = first + lowest; i < last + lowest; ++i) signalEnergy += sampleAt(i) * sampleAt(i);
    std::vector<double> correlations;
    correlations.reserve(static_cast<std::size_t>(highest - lowest + 1));
    for (std::ptrdiff_t lag = lowest; lag <= highest; ++lag) {
        if (lag > lowest) {
            // Each step up in lag drops sample first + lag - 1 and adds last + lag - 1; the clamp
            // at zero absorbs rounding drift.
            const double leaving = sampleAt(first + lag - 1), entering = sampleAt(last + lag - 1);
            signalEnergy = std::max(0.0, signalEnergy - leaving * leaving + entering * entering);
        }
        // The part of the pattern that lies over the recording.
        const std::ptrdiff_t begin = std::max(first, -lag), end = std::min(last, size - lag);
        double dot = 0;
        for (std::ptrdiff_t i = begin; i < end; ++i) dot += static_cast<double>(pattern[i]) * signal[i + lag];
        // The value lies in [-1, 1]; a recording that is almost silent under the pattern gives 0.
        correlations.push_back(signalEnergy > 1e-20 ? dot / std::sqrt(patternEnergy * signalEnergy) : 0.0);
    }
    const auto peak =
        static_cast<std::size_t>(std::max_element(correlations.begin(), correlations.end()) - correlations.begin());
    double offset = 0;
    if (peak > 0 && peak + 1 < correlations.size()) {
        const double a = correlations[peak - 1], b = correlations[peak], c = correlations[peak + 1];
        const double denominator = a - 2 * b + c;
        // Interpolation only refines a real maximum, where the parabola opens downward.
        if (denominator < 0) offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    } else {
        // A best lag at either end of the range may hide a higher peak outside it.
        match.atEdge = true;
    }
    // For example, lowest -480 at 48000 Hz with peak 500 and offset 0.2 gives (-480 + 500.2) /
    // 48000, about 0.00042 s.
    match.shift = (static_cast<double>(lowest) + static_cast<double>(peak) + offset) / rate;
    match.correlation = correlations[peak];
    return match;
}

}  // namespace audio
