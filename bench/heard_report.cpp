// What bench/heard.sh recorded, measured against the score:
//   heard_report RECORDING.wav FIRST_SAMPLE_MONOTONIC HEARD_OUTPUT SCORE [EFFECT_SCORE]
//                [--anchor NAME=RECORDING.wav]...
//   heard_report --synth SCORE SECONDS   (the SoundFont, gain and passes an anchor plays)
// The score is rendered on time by the library's own synthesizer engine, and
// the recording aligned to it: first as a whole, by its first sound and then
// a second of it, then note by note: the step's notes rendered alone (45 ms
// from their onset, without what still rings from before) are
// cross-correlated with the recording near where they should be, to a
// fraction of a sample, which gives when each was heard on the monotonic clock. Its due time is the call that started
// the music plus its place on the score's timeline (later by each pause's length). An anchor, a recording of the
// fluidsynth program playing the same notes, has no calls: its notes are measured against their own median.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "music.h"
#include "music/pass_schedule.h"
#include "outputs/synth/synth_engine.h"

namespace {

constexpr int kMusicVelocity = 79;
constexpr int kEffectVelocity = 100;
constexpr float kHeard = 1e-3f;  // -60 dBFS
// A note stands for itself by its first 45 ms: its attack, short of the next step.
constexpr int kPatternFrames = 1984;
// FluidSynth renders in blocks of this many frames and starts a note sent
// between two blocks with the next one, in the rendering as in the stream.
constexpr std::size_t kSynthBlock = 64;
// A note whose pattern correlates less with the recording is not taken as found.
constexpr double kMatched = 0.6;

// Each key's value, the last when it is said more than once (`all` keeps every one).
std::map<std::string, std::string> readHeardOutput(const std::string& path,
                                                   std::map<std::string, std::vector<double>>& all) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key && std::getline(in >> std::ws, value)) {
        values[key] = value;
        all[key].push_back(std::atof(value.c_str()));
    }
    return values;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
    return values[std::min(values.size() - 1, index)];
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// How the sound went quiet after a call that silences it (pause, stopNow),
// until `until` (the next call).
struct Silencing {
    double levelAfter200Ms = -200;  // dBFS, RMS of the 10 ms from 200 ms after the call
    double silentAfter = -1;        // seconds from the call until nothing is above -60 dBFS
    double largestStep = 0;         // the largest step from one sample to the next on the way
    double musicStep = 0;           // the music's own, over the 500 ms before the call
};

Silencing measureSilencing(const audio::Recording& recording, double call, double until) {
    const auto index = [&](double seconds) {
        return std::min(recording.samples.size(),
                        static_cast<std::size_t>(std::max(0.0, seconds) * recording.sampleRate));
    };
    const std::vector<float>& samples = recording.samples;
    Silencing result;
    double sum = 0;
    const std::size_t from200 = index(call + 0.200), to200 = index(call + 0.210);
    for (std::size_t i = from200; i < to200; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (to200 > from200) result.levelAfter200Ms = 10 * std::log10(sum / static_cast<double>(to200 - from200) + 1e-20);
    const std::size_t start = index(call), end = index(until);
    std::size_t lastHeard = start;
    for (std::size_t i = start; i < end; ++i) {
        if (std::fabs(samples[i]) > kHeard) lastHeard = i + 1;
    }
    if (end > start) result.silentAfter = static_cast<double>(lastHeard - start) / recording.sampleRate;
    for (std::size_t i = start + 1; i < lastHeard; ++i) {
        result.largestStep = std::max(result.largestStep, static_cast<double>(std::fabs(samples[i] - samples[i - 1])));
    }
    for (std::size_t i = index(call - 0.5) + 1; i < start; ++i) {
        result.musicStep = std::max(result.musicStep, static_cast<double>(std::fabs(samples[i] - samples[i - 1])));
    }
    return result;
}

// Prints each call's silencing; returns the latest (seconds), -1 with none.
double printSilencings(const char* what, const audio::Recording& recording, const std::vector<double>& calls,
                       const std::vector<double>& nexts) {
    if (calls.empty() || calls.size() != nexts.size()) return -1;
    double soonest = 1e9, latest = 0, loudest = -200, quietest = 0, worstStepShare = 0;
    std::printf("%s, %zu: below -60 dBFS after", what, calls.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const Silencing s = measureSilencing(recording, calls[k], nexts[k]);
        std::printf(" %.1f", 1000 * s.silentAfter);
        soonest = std::min(soonest, s.silentAfter);
        latest = std::max(latest, s.silentAfter);
        loudest = std::max(loudest, s.levelAfter200Ms);
        quietest = std::min(quietest, s.levelAfter200Ms);
        if (s.musicStep > 0) worstStepShare = std::max(worstStepShare, s.largestStep / s.musicStep);
    }
    std::printf(
        " ms (%.1f to %.1f); 200 ms after the call %.1f to %.1f dBFS; the largest step on the way %.2f of the music's "
        "own\n",
        1000 * soonest, 1000 * latest, quietest, loudest, worstStepShare);
    return latest;
}

// A recording's steps from sample to sample: what a new note brings (its
// attack's clicks and upper partials) stands out from what rings on, so a
// note's pattern matches its attack and not a period of what rings.
audio::Recording differenced(const audio::Recording& recording) {
    audio::Recording steps = recording;
    for (std::size_t i = steps.samples.size(); i-- > 1;) steps.samples[i] -= steps.samples[i - 1];
    return steps;
}

// The written onsets of a score looped for `seconds`, and a rendering of
// them on time, each message at its own sample.
struct OnTime {
    std::vector<double> onsets;    // seconds from the first step
    std::vector<double> sounding;  // where each starts in `rendering`: on the synthesizer's next block
    double passSeconds = 0;
    std::string soundFont;
    audio::Recording rendering;
    // Each onset's notes alone, one after another, `patternStarts` seconds apart.
    audio::Recording patterns;
    double patternStarts = 0;
};

// The messages of a step, its notes left out, and its notes (note-ons).
bool isNoteOn(std::uint32_t message) { return (message & 0xF0) == 0x90 && (message >> 16 & 0x7F) > 0; }
bool isNoteOff(std::uint32_t message) {
    return (message & 0xF0) == 0x80 || ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) == 0);
}

OnTime renderOnTime(const std::string& scorePath, double seconds, int velocity, std::string& whyNot) {
    MusicList list(0);
    list.readFile(scorePath, false);
    const musiclib::PassTimeline pass = musiclib::schedulePass(list.lines, velocity);
    OnTime result;
    auto engine = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
    auto alone = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
    if (!engine || !alone || list.speed <= 0 || pass.lengthTicks <= 0) return result;
    result.soundFont = engine->soundFont();
    result.passSeconds = musiclib::ticksToMilliseconds(list.speed, pass.lengthTicks) / 1000;
    const double rate = 44100;
    const auto total = static_cast<std::size_t>(seconds * rate);
    std::vector<float> left(total), right(total);
    std::size_t rendered = 0;
    // Between two notes rendered alone, all sound off and a block to let it take.
    constexpr int kPatternGap = 2 * static_cast<int>(kSynthBlock);
    result.patternStarts = (kPatternFrames + kPatternGap) / rate;
    std::vector<float> aloneLeft(kPatternFrames + kPatternGap), aloneRight(kPatternFrames + kPatternGap);
    std::vector<float>& patterns = result.patterns.samples;
    result.patterns.sampleRate = rate;
    bool patternWaiting = false;
    // The notes sent to `alone` since the last pattern, then all sound off.
    const auto renderPattern = [&] {
        if (!patternWaiting) return;
        patternWaiting = false;
        alone->render(aloneLeft.data(), aloneRight.data(), kPatternFrames);
        for (int i = 0; i < kPatternFrames; ++i) patterns.push_back(0.5f * (aloneLeft[i] + aloneRight[i]));
        for (std::uint32_t channel = 0; channel < 16; ++channel) alone->send(0xB0 | channel | 120 << 8);
        alone->render(aloneLeft.data(), aloneRight.data(), kPatternGap);
        patterns.insert(patterns.end(), kPatternGap, 0.0f);
    };
    const auto renderUpTo = [&](std::size_t frame) {
        frame = std::min(frame, total);
        if (frame > rendered) engine->render(&left[rendered], &right[rendered], static_cast<int>(frame - rendered));
        rendered = std::max(rendered, frame);
    };
    for (std::int64_t passStart = 0;; passStart += pass.lengthTicks) {
        bool any = false;
        for (const musiclib::TimedStep& step : pass.steps) {
            const double at = musiclib::ticksToMilliseconds(list.speed, passStart + step.tick) / 1000;
            if (at >= seconds) break;
            any = true;
            renderUpTo(static_cast<std::size_t>(std::lround(at * rate)));
            const bool sounds = std::any_of(step.messages.begin(), step.messages.end(), isNoteOn);
            const bool newOnset = sounds && (result.onsets.empty() || at > result.onsets.back());
            if (newOnset) renderPattern();
            for (const std::uint32_t message : step.messages) {
                if (message == musiclib::kRest) continue;
                engine->send(message);
                if (!isNoteOff(message)) alone->send(message);  // programs and controllers too
            }
            if (newOnset) {
                result.onsets.push_back(at);
                const auto sample = static_cast<std::size_t>(std::lround(at * rate));
                const std::size_t block = (sample + kSynthBlock - 1) / kSynthBlock * kSynthBlock;
                result.sounding.push_back(static_cast<double>(block) / rate);
                patternWaiting = true;
            }
        }
        if (!any) break;
    }
    renderUpTo(total);
    renderPattern();
    result.patterns = differenced(result.patterns);
    result.rendering.sampleRate = rate;
    result.rendering.samples.resize(total);
    for (std::size_t i = 0; i < total; ++i) result.rendering.samples[i] = 0.5f * (left[i] + right[i]);
    return result;
}

// Where the first note after `from` seconds begins to sound: the first sample
// louder than silence and than four times anything of the 20 ms before
// `from` (notes of an earlier run may still be ringing there). Coarse: it
// only tells the alignment where to look.
double firstNoteAfter(const audio::Recording& recording, double from) {
    const auto start = static_cast<std::size_t>(std::max(0.0, from) * recording.sampleRate);
    const auto ringingFrom = start - std::min(start, static_cast<std::size_t>(0.020 * recording.sampleRate));
    double ringing = audio::kNearSilence / 4;
    for (std::size_t i = ringingFrom; i < start && i < recording.samples.size(); ++i) {
        ringing = std::max(ringing, static_cast<double>(std::fabs(recording.samples[i])));
    }
    for (std::size_t i = start; i < recording.samples.size(); ++i) {
        if (std::fabs(recording.samples[i]) > 4 * ringing) return static_cast<double>(i) / recording.sampleRate;
    }
    return -1;
}

// A stretch of the music as it played, from the call that started it to the
// call that ended it (seconds into the recording).
struct Run {
    std::string name;
    double from = 0, to = 0;
    double scoreFrom = 0;  // the score's time at `from`: 0 but after a resume
    double dueShift = 0;   // recording seconds minus score seconds of a note due on time
};

struct AlignedNote {
    double written = 0;      // seconds on the score
    double heard = 0;        // seconds into the recording
    double deviation = 0;    // heard minus due, seconds
    double renderShift = 0;  // recording seconds minus rendering seconds, for this note
    double correlation = 0;
};

// Where the `index`th onset's notes, rendered alone, are heard in the
// recording (differenced), searched from `earliest` to `latest` seconds.
audio::Match findPattern(const OnTime& onTime, std::size_t index, const audio::Recording& recording, double earliest,
                         double latest) {
    const double start = static_cast<double>(index) * onTime.patternStarts;
    const double length = kPatternFrames / onTime.patterns.sampleRate;
    audio::Match match =
        audio::matchStretch(onTime.patterns, start, start + length, recording, earliest - start, latest - start);
    match.shift += start;  // now where the pattern's first sample is heard
    return match;
}

// Each of the run's notes found in the recording, the first near where
// `expectedShift` puts it, each later one near where the one before was.
std::vector<AlignedNote> alignRun(const OnTime& onTime, const audio::Recording& recording, const Run& run,
                                  double expectedShift) {
    std::vector<AlignedNote> notes;
    double expected = expectedShift;
    const double length = kPatternFrames / onTime.patterns.sampleRate;
    for (std::size_t k = 0; k < onTime.onsets.size(); ++k) {
        const double written = onTime.onsets[k];
        // After a resume, the notes from the next step on.
        if (written < run.scoreFrom || (run.scoreFrom > 0 && written < run.scoreFrom + 1e-6)) continue;
        const double due = written + run.dueShift;
        if (due < run.from) continue;
        if (due + length + 0.010 >= run.to) break;
        const double reach = notes.empty() ? 0.015 : 0.008, near = onTime.sounding[k] + expected;
        audio::Match match = findPattern(onTime, k, recording, near - reach, near + reach);
        // Not there: the music moved (a drop-out, a late block), so look wider.
        if (match.atEdge || match.correlation < kMatched) {
            const audio::Match wider = findPattern(onTime, k, recording, near - 0.050, near + 0.050);
            if (wider.correlation > match.correlation) match = wider;
        }
        const double renderShift = match.shift - onTime.sounding[k];
        notes.push_back({written, match.shift, match.shift - due, renderShift, match.correlation});
        if (match.correlation >= kMatched) expected = renderShift;
    }
    return notes;
}

// Where the music sounds in the rendering and the recording is silent (a run
// of 2 ms or more of digital silence), each place aligned by the note before;
// and how far the recording departs from the rendering note by note (the
// residual after the best gain, against the rendering's own energy).
struct Departures {
    std::vector<audio::Stretch> dropouts;
    std::vector<double> residualsDb;
};

Departures findDepartures(const OnTime& onTime, const audio::Recording& recording,
                          const std::vector<AlignedNote>& notes, double until) {
    Departures result;
    const double rate = recording.sampleRate;
    const auto renderAt = [&](double seconds) {
        const double position = seconds * rate;
        const auto below = static_cast<std::ptrdiff_t>(std::floor(position));
        const auto& samples = onTime.rendering.samples;
        if (below < 0 || below + 1 >= static_cast<std::ptrdiff_t>(samples.size())) return 0.0;
        const double fraction = position - static_cast<double>(below);
        return (1 - fraction) * samples[below] + fraction * samples[below + 1];
    };
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const AlignedNote& note = notes[k];
        if (note.correlation < 0.3) continue;
        const double end =
            std::min({k + 1 < notes.size() ? notes[k + 1].heard : note.heard + 0.1, note.heard + 0.5, until});
        const auto first = static_cast<std::size_t>(std::max(0.0, note.heard * rate));
        const auto last = std::min(recording.samples.size(), static_cast<std::size_t>(std::max(0.0, end) * rate));
        double dot = 0, renderEnergy = 0, recordedEnergy = 0;
        std::size_t silentFrom = first;
        double renderInSilence = 0;
        for (std::size_t i = first; i < last; ++i) {
            const double x = recording.samples[i], r = renderAt(static_cast<double>(i) / rate - note.renderShift);
            dot += x * r;
            renderEnergy += r * r;
            recordedEnergy += x * x;
            const bool silent = std::fabs(x) <= audio::kNearSilence;
            if (silent) renderInSilence += r * r;
            if (!silent || i + 1 == last) {
                const std::size_t length = i - silentFrom + (silent ? 1 : 0);
                if (static_cast<double>(length) >= 0.002 * rate &&
                    std::sqrt(renderInSilence / static_cast<double>(length)) > kHeard) {
                    result.dropouts.push_back(
                        {static_cast<double>(silentFrom) / rate, static_cast<double>(length) / rate});
                }
                silentFrom = i + 1;
                renderInSilence = 0;
            }
        }
        if (renderEnergy <= 0 || recordedEnergy <= 0) continue;
        // |x - g r|^2 with the best gain g = <x,r>/<r,r>, against |g r|^2.
        const double gain = dot / renderEnergy;
        const double residual = std::max(0.0, recordedEnergy - gain * dot);
        result.residualsDb.push_back(10 * std::log10(residual / std::max(1e-30, gain * gain * renderEnergy) + 1e-12));
    }
    return result;
}

// The synthesizer's blocks as heard: every note starts on one, and the
// stream's frames are the sink's, so the notes' places in the recording,
// modulo a block, are one phase (frames), found from the notes matched well.
double blockPhase(const std::vector<std::vector<AlignedNote>>& runs, double rate) {
    double x = 0, y = 0;
    for (const auto& notes : runs) {
        for (const AlignedNote& note : notes) {
            if (note.correlation < kMatched) continue;
            const double angle = 2 * M_PI * std::fmod(note.heard * rate, kSynthBlock) / kSynthBlock;
            x += std::cos(angle);
            y += std::sin(angle);
        }
    }
    const double phase = std::atan2(y, x) / (2 * M_PI) * kSynthBlock;
    return phase < 0 ? phase + kSynthBlock : phase;
}

// A run's timing as the synthesizer's blocks make it: a note due at t is
// placed at t + delay and sounds from the first block there or after. The
// delays that the most notes of the run after its first allow, `low` to
// `high` (seconds); a note that was found on a wrong peak, or placed apart
// from the rest, allows none of them and is left out.
struct BlockTiming {
    double low = 0, high = 0;
    std::size_t fitting = 0, notes = 0;
    bool fits() const { return fitting > 0; }
    double delay() const { return 0.5 * (low + high); }
};

double onBlock(double frame, double phase) { return phase + std::round((frame - phase) / kSynthBlock) * kSynthBlock; }

// Over the notes after the first up to `last` (a run's delay may move, as after a drop-out).
BlockTiming blockTiming(const std::vector<AlignedNote>& notes, const Run& run, double phase, double rate,
                        std::size_t last = SIZE_MAX) {
    // Each note allows the delays from where it sounds, one block back: the
    // delay allowed by the most is found by sweeping their ends in order.
    std::vector<std::pair<double, int>> ends;
    BlockTiming timing;
    for (std::size_t k = 1; k < notes.size() && k <= last; ++k) {
        const double placed = onBlock(notes[k].heard * rate, phase) / rate - (notes[k].written + run.dueShift);
        ends.emplace_back(placed - kSynthBlock / rate + 1e-9, +1);
        ends.emplace_back(placed, -1);
        ++timing.notes;
    }
    std::sort(ends.begin(), ends.end());
    int covering = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        covering += ends[i].second;
        if (covering > static_cast<int>(timing.fitting) && i + 1 < ends.size()) {
            timing.fitting = static_cast<std::size_t>(covering);
            timing.low = ends[i].first;
            timing.high = ends[i + 1].first;
        }
    }
    return timing;
}

// Where a note due at `due` (recording seconds) sounds with a run's timing.
double heardWith(const BlockTiming& timing, double due, double phase, double rate) {
    const double frame = (due + timing.delay()) * rate;
    return (phase + std::ceil((frame - phase) / kSynthBlock) * kSynthBlock) / rate;
}

struct Spread {
    std::size_t notes = 0;
    double median = 0, range = 0, p99 = 0;  // p99 of |deviation - median|
    double lowestCorrelation = 1;
};

Spread spreadOf(const std::vector<double>& deviations, double lowestCorrelation) {
    Spread spread;
    spread.notes = deviations.size();
    spread.lowestCorrelation = lowestCorrelation;
    if (deviations.empty()) return spread;
    spread.median = median(deviations);
    const auto [low, high] = std::minmax_element(deviations.begin(), deviations.end());
    spread.range = *high - *low;
    std::vector<double> away;
    for (const double d : deviations) away.push_back(std::fabs(d - spread.median));
    spread.p99 = percentile(away, 0.99);
    return spread;
}

// One anchor's figures: the fluidsynth program on the same notes.
struct AnchorFigures {
    std::string name;
    Spread spread;
    std::size_t dropouts = 0;
    double longestDropout = 0;
    double worstResidualDb = -200;
    std::size_t unmatched = 0, notes = 0;
    bool measured = false;
};

// `seconds`: how long the notes it played last on the score.
AnchorFigures measureAnchor(const std::string& name, const std::string& path, const std::string& scorePath,
                            double seconds) {
    AnchorFigures figures;
    figures.name = name;
    const auto recording = audio::readWav(path);
    if (!recording) return figures;
    const auto span = audio::soundSpan(*recording, kHeard);
    if (!span) return figures;
    std::string whyNot;
    const OnTime onTime = renderOnTime(scorePath, seconds, kMusicVelocity, whyNot);
    if (onTime.onsets.size() < 3) return figures;
    figures.notes = onTime.onsets.size();
    // Coarse: the first sound against the rendering's, then the first second.
    const double coarse = firstNoteAfter(*recording, 0) - firstNoteAfter(onTime.rendering, 0);
    const audio::Match global = audio::matchStretch(onTime.rendering, 0, 1.0, *recording, coarse - 0.03, coarse + 0.03);
    Run run{name, 0, recording->samples.size() / recording->sampleRate, 0, global.shift};
    const std::vector<AlignedNote> notes = alignRun(onTime, differenced(*recording), run, global.shift);
    if (std::getenv("HEARD_NOTES") != nullptr) {
        for (const AlignedNote& note : notes) {
            std::printf(
                "  %s: note at %.3f s on the score heard at %.4f s, %+.3f ms from the first second's place, "
                "correlation %.3f\n",
                name.c_str(), note.written, note.heard, 1000 * note.deviation, note.correlation);
        }
    }
    std::vector<double> deviations;
    double lowest = 1;
    for (std::size_t k = 1; k < notes.size(); ++k) {
        lowest = std::min(lowest, notes[k].correlation);
        if (notes[k].correlation >= kMatched) deviations.push_back(notes[k].deviation);
    }
    figures.spread = spreadOf(deviations, lowest);
    figures.unmatched = notes.size() - 1 - deviations.size();
    const Departures departures = findDepartures(onTime, *recording, notes, run.to);
    figures.dropouts = departures.dropouts.size();
    for (const auto& d : departures.dropouts) figures.longestDropout = std::max(figures.longestDropout, d.length);
    for (const double r : departures.residualsDb) figures.worstResidualDb = std::max(figures.worstResidualDb, r);
    figures.measured = true;
    std::printf(
        "anchor %s: %zu notes, its sound lasting %.1f s for %.1f s of them on the score, %zu of them correlating less "
        "than %.1f left out (the lowest %.3f); about "
        "the others' median: max-min %.2f ms, p99 |dev| %.2f ms; drop-outs %zu (longest %.1f ms); the worst note's "
        "residual %.1f dB\n",
        name.c_str(), notes.size(), span->length, seconds, figures.unmatched, kMatched, lowest,
        1000 * figures.spread.range, 1000 * figures.spread.p99, figures.dropouts, 1000 * figures.longestDropout,
        figures.worstResidualDb);
    return figures;
}

std::string anchorColumn(const std::vector<AnchorFigures>& anchors,
                         const std::function<std::string(const AnchorFigures&)>& say) {
    std::string column;
    for (const AnchorFigures& anchor : anchors) {
        if (!anchor.measured) continue;
        if (!column.empty()) column += "; ";
        column += anchor.name + ": " + say(anchor);
    }
    return column.empty() ? "-" : column;
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

int printSynth(const std::string& scorePath, double seconds) {
    std::string whyNot;
    const OnTime onTime = renderOnTime(scorePath, 0.1, kMusicVelocity, whyNot);
    if (onTime.soundFont.empty() || onTime.passSeconds <= 0) {
        std::fprintf(stderr, "heard_report: the score cannot be rendered here: %s\n", whyNot.c_str());
        return 2;
    }
    std::printf("soundfont %s\ngain %g\npolyphony %d\npass-seconds %.6f\npasses %d\n", onTime.soundFont.c_str(),
                musiclib::SynthSettings{}.gain, musiclib::SynthSettings{}.polyphony, onTime.passSeconds,
                static_cast<int>(std::ceil(seconds / onTime.passSeconds)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--synth") return printSynth(argv[2], std::atof(argv[3]));
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> anchorPaths;
    double anchorSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--anchor-seconds" && i + 1 < argc) {
            anchorSeconds = std::atof(argv[++i]);
        } else if (argument == "--anchor" && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto equals = value.find('=');
            anchorPaths.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 4 && positional.size() != 5) {
        std::fprintf(
            stderr,
            "usage: heard_report RECORDING.wav FIRST_SAMPLE_MONOTONIC HEARD_OUTPUT SCORE [EFFECT_SCORE] "
            "[--anchor-seconds S --anchor NAME=RECORDING.wav...]\n       heard_report --synth SCORE SECONDS\n");
        return 2;
    }
    const auto recording = audio::readWav(positional[0]);
    if (!recording) {
        std::fprintf(stderr, "heard_report: %s is not a WAV file\n", positional[0].c_str());
        return 2;
    }
    const double firstSample = std::atof(positional[1].c_str());
    std::map<std::string, std::vector<double>> moments;
    auto heard = readHeardOutput(positional[2], moments);
    for (const char* key : {"start", "opened", "play", "stop", "replay", "exit"}) {
        if (!heard.count(key)) {
            std::fprintf(stderr, "heard_report: %s says nothing of %s\n", positional[2].c_str(), key);
            return 2;
        }
    }
    // Moments of the monotonic clock as seconds into the recording.
    const auto inRecording = [&](const std::string& key) {
        return heard.count(key) ? std::atof(heard[key].c_str()) - firstSample : -1.0;
    };
    const auto allInRecording = [&](const std::string& key) {
        std::vector<double> at;
        for (const double moment : moments[key]) at.push_back(moment - firstSample);
        return at;
    };
    const double play = inRecording("play"), stop = inRecording("stop"), replay = inRecording("replay");
    // The runs of the music: each play() until the call after it, and each
    // resume() on the timeline moved on by the pauses so far.
    const std::vector<double> pauses = allInRecording("pause"), resumes = allInRecording("resume");
    std::vector<Run> runs;
    runs.push_back({"play() on a cold start", play, stop, 0, play});
    const double firstPauseOrStopNow = !pauses.empty() ? pauses.front() : inRecording("stop-now");
    runs.push_back({"play() after stop() and idle", replay, firstPauseOrStopNow, 0, replay});
    double pausedFor = 0;
    for (std::size_t k = 0; k < pauses.size() && k < resumes.size(); ++k) {
        pausedFor += resumes[k] - pauses[k];
        const double until = k + 1 < pauses.size() ? pauses[k + 1] : inRecording("stop-now");
        runs.push_back({"resume()", resumes[k], until, pauses[k] - replay - (pausedFor - (resumes[k] - pauses[k])),
                        replay + pausedFor});
    }
    if (heard.count("play-after-stop-now")) {
        const double at = inRecording("play-after-stop-now");
        const double until = heard.count("fade-out")              ? inRecording("fade-out")
                             : heard.count("stop-before-effects") ? inRecording("stop-before-effects")
                                                                  : inRecording("exit");
        runs.push_back({"play() 1 s after stopNow()", at, until, 0, at});
    }
    if (heard.count("play-before-exit")) {
        const double at = inRecording("play-before-exit");
        runs.push_back({"play() after the effects", at, inRecording("exit"), 0, at});
    }
    // The rendering reaches as far on the score as the furthest run.
    double rendered = 0;
    for (const Run& run : runs) rendered = std::max(rendered, run.to - run.dueShift + 1);
    std::string whyNot;
    const OnTime onTime = renderOnTime(positional[3], rendered, kMusicVelocity, whyNot);
    if (onTime.onsets.size() < 3) {
        std::fprintf(stderr, "heard_report: the score cannot be rendered here: %s\n", whyNot.c_str());
        return 2;
    }
    std::printf("output: %s\n", heard["output"].c_str());

    // Where to look first: the first sound after play() against the rendering's.
    const double coarse = firstNoteAfter(*recording, play) - firstNoteAfter(onTime.rendering, 0);
    if (coarse < 0 || coarse > stop) {
        std::printf("nothing heard after play()\n");
        return 1;
    }
    const audio::Match global =
        audio::matchStretch(onTime.rendering, 0.5, 1.5, *recording, coarse - 0.03, coarse + 0.03);
    const double roughDelay = global.shift - play;

    std::vector<double> steady;  // the deviations of every fresh run's notes after its first
    std::vector<double> mainSteady;
    double lowestCorrelation = 1;
    std::size_t unmatched = 0, aligned = 0;
    std::vector<double> runCorrelations;  // each run's median, its first note left out
    std::vector<std::vector<AlignedNote>> alignedRuns;
    const audio::Recording steps = differenced(*recording);
    const double rate = recording->sampleRate;
    Departures departures;
    // Each run is looked for where the delay of the run before puts it, or,
    // after a play(), where its first sound is: a drop-out or a stream opened
    // again may have moved the delay further than a note's search reaches.
    double delay = roughDelay;
    double delayBeforeEffects = roughDelay;
    const double effectsFrom = moments["effect"].empty() ? 1e9 : allInRecording("effect").front();
    const double ownFirstSound = firstNoteAfter(onTime.rendering, 0);
    for (const Run& run : runs) {
        // Both places tried where they differ; the one whose notes match better kept.
        std::vector<AlignedNote> best = alignRun(onTime, steps, run, run.dueShift + delay);
        if (run.scoreFrom == 0 && &run != &runs.front()) {
            const double firstSound = firstNoteAfter(*recording, run.from);
            const double near = firstSound - ownFirstSound;
            if (firstSound >= 0 && firstSound < run.to && std::fabs(near - run.dueShift - delay) > 0.005) {
                std::vector<AlignedNote> there = alignRun(onTime, steps, run, near);
                const auto medianCorrelation = [](const std::vector<AlignedNote>& notes) {
                    std::vector<double> correlations;
                    for (const AlignedNote& note : notes) correlations.push_back(note.correlation);
                    return median(correlations);
                };
                if (medianCorrelation(there) > medianCorrelation(best)) best = std::move(there);
            }
        }
        alignedRuns.push_back(std::move(best));
        const auto& notes = alignedRuns.back();
        aligned += notes.size();
        std::vector<double> matched;
        for (const AlignedNote& note : notes) {
            if (note.correlation >= kMatched) matched.push_back(note.deviation);
        }
        if (!matched.empty()) delay = median(matched) - 0.5 * kSynthBlock / rate;
        if (!matched.empty() && run.to <= effectsFrom)
            delayBeforeEffects = median(matched);  // in the rendering, on its blocks
        if (std::getenv("HEARD_NOTES") != nullptr) {
            for (const AlignedNote& note : notes) {
                std::printf(
                    "  %s: note at %.3f s on the score heard at %.4f s (sample %.2f), %+.3f ms from due, correlation "
                    "%.3f\n",
                    run.name.c_str(), note.written, note.heard, note.heard * recording->sampleRate,
                    1000 * note.deviation, note.correlation);
            }
        }
        std::vector<double> correlations;
        for (std::size_t k = 1; k < notes.size(); ++k) {
            correlations.push_back(notes[k].correlation);
            lowestCorrelation = std::min(lowestCorrelation, notes[k].correlation);
            if (notes[k].correlation < kMatched) {
                ++unmatched;
                continue;
            }
            if (run.scoreFrom == 0) steady.push_back(notes[k].deviation);
            if (&run == &runs.front()) mainSteady.push_back(notes[k].deviation);
        }
        runCorrelations.push_back(median(correlations));
        const Departures found = findDepartures(onTime, *recording, notes, run.to);
        departures.dropouts.insert(departures.dropouts.end(), found.dropouts.begin(), found.dropouts.end());
        departures.residualsDb.insert(departures.residualsDb.end(), found.residualsDb.begin(), found.residualsDb.end());
    }
    const Spread all = spreadOf(steady, lowestCorrelation), main = spreadOf(mainSteady, lowestCorrelation);
    std::printf(
        "aligned by cross-correlation with the rendering: %zu notes in %zu runs; after each run's first, %zu "
        "correlate less than %.1f and are left out (the lowest %.3f); each run's median correlation",
        aligned, runs.size(), unmatched, kMatched, lowestCorrelation);
    for (const double c : runCorrelations) std::printf(" %.2f", c);
    std::printf("\n");
    std::printf("fixed delay, heard minus due, the median of the notes after each fresh run's first: %.3f ms\n",
                1000 * all.median);
    std::printf(
        "their spread about it: max-min %.3f ms, p99 |dev| %.3f ms (the first run's %zu notes: max-min %.3f ms, p99 "
        "%.3f ms)\n",
        1000 * all.range, 1000 * all.p99, main.notes, 1000 * main.range, 1000 * main.p99);
    // A delay that changes over the recording: the least-squares slope of the
    // fresh runs' deviations against when they were heard.
    {
        double n = 0, sumT = 0, sumD = 0, sumTT = 0, sumTD = 0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].scoreFrom > 0) continue;
            for (std::size_t k = 1; k < alignedRuns[r].size(); ++k) {
                const AlignedNote& note = alignedRuns[r][k];
                if (note.correlation < kMatched) continue;
                n += 1;
                sumT += note.heard;
                sumD += note.deviation;
                sumTT += note.heard * note.heard;
                sumTD += note.heard * note.deviation;
            }
        }
        const double denominator = n * sumTT - sumT * sumT;
        if (n > 2 && denominator > 0) {
            std::printf(
                "the delay over the recording: %+.3f ms a minute (the least-squares slope of the fresh runs' "
                "notes)\n",
                60 * 1000 * (n * sumTD - sumT * sumD) / denominator);
        }
    }
    // What the blocks of 64 frames add: a note sounds from the next block,
    // 0 to 1.45 ms after where it was placed. Against the block timing of its
    // run (the delay that all its other notes allow), a note on time is off
    // by no more than the measuring's own error, and a note placed wrongly
    // shows by how much, to a fraction of a sample.
    const double phase = blockPhase(alignedRuns, rate);
    std::vector<double> offBlock, offTiming;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const BlockTiming timing = blockTiming(alignedRuns[r], runs[r], phase, rate);
        for (std::size_t k = 1; k < alignedRuns[r].size(); ++k) {
            const AlignedNote& note = alignedRuns[r][k];
            offBlock.push_back(std::fabs(note.heard * rate - onBlock(note.heard * rate, phase)));
            if (timing.fits()) {
                offTiming.push_back(
                    std::fabs(note.heard - heardWith(timing, note.written + runs[r].dueShift, phase, rate)));
            }
        }
    }
    std::printf(
        "notes after a run's first against the synthesizer's blocks (phase %.1f frames): p50 %.2f, p99 %.2f frames off "
        "a block's start; against their run's block timing: p99 %.3f ms, max %.3f ms\n",
        phase, percentile(offBlock, 0.5), percentile(offBlock, 0.99), 1000 * percentile(offTiming, 0.99),
        offTiming.empty() ? 0.0 : 1000 * *std::max_element(offTiming.begin(), offTiming.end()));
    std::vector<double> playToSound;
    double worstFirstNote = 0;
    std::vector<std::pair<std::string, double>> firstAgainstTiming;  // each fresh run's first note, seconds
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto& notes = alignedRuns[r];
        if (notes.size() < 2) continue;
        std::vector<double> rest;
        for (std::size_t k = 1; k < notes.size(); ++k) rest.push_back(notes[k].deviation);
        const double own = median(rest);
        // The first note against the two seconds after it.
        // The blocks' phase moves with a drop-out: that of the same two seconds.
        const std::vector<AlignedNote> firstNotes(notes.begin(),
                                                  notes.begin() + std::min<std::ptrdiff_t>(17, notes.size()));
        const double runPhase = blockPhase({firstNotes}, rate);
        const BlockTiming timing = blockTiming(notes, runs[r], runPhase, rate, 16);
        std::printf(
            "%s: the first note %+.3f ms against the fixed delay, %+.3f against the run's other %zu (their median "
            "%+.3f); correlation %.3f",
            runs[r].name.c_str(), 1000 * (notes[0].deviation - all.median), 1000 * (notes[0].deviation - own),
            rest.size(), 1000 * (own - all.median), notes[0].correlation);
        if (timing.fits()) {
            const double early =
                notes[0].heard - heardWith(timing, notes[0].written + runs[r].dueShift, runPhase, rate);
            if (runs[r].scoreFrom == 0) firstAgainstTiming.emplace_back(runs[r].name, early);
            std::printf(
                "; against the run's block timing (placed %.3f to %.3f ms after due, as %zu of its %zu other notes) "
                "%+.3f ms, %+.1f frames",
                1000 * timing.low, 1000 * timing.high, timing.fitting, timing.notes, 1000 * early, early * rate);
        } else {
            std::printf("; no one delay fits the run's notes");
        }
        if (runs[r].scoreFrom == 0) {
            const double heardAt = notes[0].heard;
            std::printf("; first sound %.3f ms after the call", 1000 * (heardAt - runs[r].from));
            playToSound.push_back(heardAt - runs[r].from);
            if (std::fabs(notes[0].deviation - all.median) > std::fabs(worstFirstNote)) {
                worstFirstNote = notes[0].deviation - all.median;
            }
        }
        std::printf("\n");
    }

    // Effects: each call's note looked for over the 290 ms after it, before the next call.
    std::vector<double> effectLatencies;
    double firstEffect = -1;
    if (positional.size() == 5 && !moments["effect"].empty()) {
        const OnTime effect = renderOnTime(positional[4], 0.5, kEffectVelocity, whyNot);
        std::size_t missed = 0;
        double lowest = 1;
        // Each near the latency of the one before, the first near the music's
        // delay before it: within half the calls' spacing, so that the note
        // found is this call's, however long the delay has grown.
        double expected = delayBeforeEffects;
        for (const double call : allInRecording("effect")) {
            const audio::Match match =
                effect.onsets.empty() ? audio::Match{}
                                      : findPattern(effect, 0, steps, call + expected - 0.14, call + expected + 0.14);
            if (match.correlation < kMatched) {
                ++missed;
                continue;
            }
            lowest = std::min(lowest, match.correlation);
            effectLatencies.push_back(match.shift - call);
            expected = match.shift - call;
        }
        if (!effectLatencies.empty()) {
            firstEffect = effectLatencies.front();
            std::printf(
                "playEffect() to its note heard, %zu calls (%zu not found): the first (the stream opens) %.3f ms; p50 "
                "%.3f, p99 %.3f, max %.3f ms, min %.3f ms; the lowest correlation %.3f\n",
                effectLatencies.size(), missed, 1000 * firstEffect, 1000 * percentile(effectLatencies, 0.5),
                1000 * percentile(effectLatencies, 0.99),
                1000 * *std::max_element(effectLatencies.begin(), effectLatencies.end()),
                1000 * *std::min_element(effectLatencies.begin(), effectLatencies.end()), lowest);
            // The calls heard much later than most, by their place in the series.
            const double usual = percentile(effectLatencies, 0.5);
            std::string late;
            for (std::size_t k = 0; k < effectLatencies.size(); ++k) {
                if (effectLatencies[k] > usual + 0.005) late += " #" + std::to_string(k + 1) + format(" %.1f ms", 1000 * effectLatencies[k]);
            }
            if (!late.empty()) std::printf("playEffect() calls heard 5 ms or more later than the median:%s\n", late.c_str());
        }
    }

    // Drop-outs: where the rendering sounds and the recording is silent, and,
    // whatever the rendering, silences inside the first run's music.
    double longest = 0;
    for (const auto& dropout : departures.dropouts) longest = std::max(longest, dropout.length);
    std::printf("drop-outs where the rendering sounds: %zu, longest %.1f ms", departures.dropouts.size(),
                1000 * longest);
    for (std::size_t i = 0; i < departures.dropouts.size() && i < 8; ++i) {
        std::printf("%s%.3f s (%.1f ms)", i == 0 ? ": at " : ", ", departures.dropouts[i].start,
                    1000 * departures.dropouts[i].length);
    }
    std::printf("\n");
    std::sort(departures.residualsDb.begin(), departures.residualsDb.end());
    if (!departures.residualsDb.empty()) {
        std::printf(
            "residual after the rendering is taken away, note by note against the note's energy: median %.1f dB, p99 "
            "%.1f dB, worst %.1f dB\n",
            median(departures.residualsDb), percentile(departures.residualsDb, 0.99), departures.residualsDb.back());
    }
    const auto& mainNotes = alignedRuns.front();
    const double musicFrom = mainNotes.empty() ? play : mainNotes.front().heard;
    const double musicTo = mainNotes.empty() ? stop : mainNotes.back().heard;
    const auto silences = audio::findDropouts(*recording, musicFrom, musicTo);
    std::printf("silences of 2 ms or more inside the first run's music: %zu\n", silences.size());
    std::size_t jumpsInside = 0;
    for (const auto& jump : audio::findJumps(*recording)) {
        if (jump.seconds > musicFrom && jump.seconds < musicTo) ++jumpsInside;
    }
    std::printf("jumps inside the first run's music: %zu\n", jumpsInside);

    if (const auto ending = audio::endOfSound(*recording)) {
        std::printf(
            "at exit: the last 50 ms at %.1f dBFS, their last 2 ms at %.1f dBFS, the step into silence %.4f against "
            "the music's own %.4f: %s (%.0f ms after the program began to end)\n",
            ending->levelDbfs, ending->lastLevelDbfs, ending->lastStep, ending->ownStep,
            ending->faded() ? "faded" : "cut", 1000 * (ending->seconds - inRecording("exit")));
    }
    // Pauses and a stop now, each measured until the call after it.
    const double latestPause = printSilencings("pause()", *recording, pauses, resumes);
    double latestStopNow = -1;
    if (heard.count("stop-now") && heard.count("play-after-stop-now")) {
        latestStopNow =
            printSilencings("stopNow()", *recording, {inRecording("stop-now")}, {inRecording("play-after-stop-now")});
    }
    // The fade: below -60 dBFS its length and the note delay after the call.
    double fadeSilentAfter = -1;
    if (heard.count("fade-out") && heard.count("stop-before-effects")) {
        fadeSilentAfter =
            printSilencings("fadeOut(500)", *recording, {inRecording("fade-out")}, {inRecording("stop-before-effects")});
    }
    for (const char* key : {"cpu-idle-opening", "cpu-idle-before-play", "cpu-playing", "cpu-idle-after-stop", "cpu-effects"}) {
        if (heard.count(key)) std::printf("%s: %s%% of a core\n", key, heard[key].c_str());
    }
    const double heldUp = std::atof(heard["opened"].c_str()) - std::atof(heard["start"].c_str());
    std::printf("making the BGM held the program up %.1f ms\n", 1000 * heldUp);

    std::vector<AnchorFigures> anchors;
    for (const auto& [name, path] : anchorPaths)
        anchors.push_back(measureAnchor(name, path, positional[3], anchorSeconds));

    std::printf("\ngoal | figure | anchor\n");
    if (!effectLatencies.empty()) {
        std::printf("playEffect() to heard, %zu starts | p50 %.1f ms, p99 %.1f ms, max %.1f ms | -\n",
                    effectLatencies.size(), 1000 * percentile(effectLatencies, 0.5),
                    1000 * percentile(effectLatencies, 0.99),
                    1000 * *std::max_element(effectLatencies.begin(), effectLatencies.end()));
    }
    std::printf("play() to first sound, %zu plays |", playToSound.size());
    for (const double t : playToSound) std::printf(" %.1f", 1000 * t);
    std::printf(" ms | -\n");
    std::printf("first note after each play() against its run's block timing |");
    for (const auto& [name, early] : firstAgainstTiming) {
        std::printf("%s %s %+.3f ms (%+.1f frames)", &name == &firstAgainstTiming.front().first ? "" : ";",
                    name.c_str(), 1000 * early, early * rate);
    }
    std::printf(" | -\n");
    std::printf("first note after a play() against the recording's median delay | worst %+.3f ms | -\n", 1000 * worstFirstNote);
    std::printf("notes after a run's first against their run's block timing | p99 %.3f ms | -\n",
                1000 * percentile(offTiming, 0.99));
    // A run begun on an open stream has no opening wait: the runs' delays differ.
    std::printf("notes' spread about the recording's median delay | median %.2f ms, max-min %.2f ms, p99 %.2f ms | %s\n", 1000 * all.median,
                1000 * all.range, 1000 * all.p99,
                anchorColumn(anchors, [](const AnchorFigures& a) {
                    return format("max-min %.2f ms, p99 %.2f ms", 1000 * a.spread.range, 1000 * a.spread.p99) +
                           format(" (%.0f of %.0f notes matched)", static_cast<double>(a.spread.notes),
                                  static_cast<double>(a.notes));
                }).c_str());
    std::printf("drop-outs | %zu (longest %.1f ms) | %s\n", departures.dropouts.size(), 1000 * longest,
                anchorColumn(anchors, [](const AnchorFigures& a) {
                    return format("%.0f (longest %.1f ms)", static_cast<double>(a.dropouts), 1000 * a.longestDropout);
                }).c_str());
    std::printf("pause() / stopNow() below -60 dBFS | max %.1f ms / %.1f ms | -\n", 1000 * latestPause,
                1000 * latestStopNow);
    if (fadeSilentAfter >= 0) {
        std::printf("fadeOut(500) below -60 dBFS | %.1f ms after the call | -\n", 1000 * fadeSilentAfter);
    }
    std::printf("CPU idle / playing | %s%% / %s%% of a core | -\n", heard["cpu-idle-before-play"].c_str(),
                heard["cpu-playing"].c_str());
    std::printf("making the BGM held the program up | %.1f ms | -\n", 1000 * heldUp);
    return 0;
}
