// What bench/heard.sh recorded, measured against the score:
//   heard_report RECORDING.wav FIRST_SAMPLE_MONOTONIC HEARD_OUTPUT SCORE
// Each note is found where the score puts it (counted on from the note
// before), in the recording and in a rendering of the score on time by the
// same synthesizer; how far the two differ is how late it was heard. The
// rendering cancels what the finding itself adds, which differs from note to
// note by a few milliseconds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "music.h"
#include "music/pass_schedule.h"
#include "outputs/synth/synth_engine.h"

namespace {

constexpr int kVelocity = 79;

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

// How the sound went quiet after a call that silences it (pause, stopNow),
// until `until` (the next call).
struct Silencing {
    double levelAfter200Ms = -200;  // dBFS, RMS of the 10 ms from 200 ms after the call
    double silentAfter = -1;        // seconds from the call until nothing is above -60 dBFS
    double largestStep = 0;         // the largest step from one sample to the next on the way
    double musicStep = 0;           // the music's own, over the 500 ms before the call
};

Silencing measureSilencing(const audio::Recording& recording, double call, double until) {
    constexpr float kHeard = 1e-3f;  // -60 dBFS
    const auto index = [&](double seconds) {
        return std::min(recording.samples.size(), static_cast<std::size_t>(std::max(0.0, seconds) * recording.sampleRate));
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

void printSilencings(const char* what, const audio::Recording& recording, const std::vector<double>& calls,
                     const std::vector<double>& nexts) {
    if (calls.empty() || calls.size() != nexts.size()) return;
    double soonest = 1e9, latest = 0, loudest = -200, quietest = 0, worstStepShare = 0;
    std::printf("%s, %zu: below -60 dBFS after", what, calls.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const Silencing s = measureSilencing(recording, calls[k], nexts[k]);
        std::printf(" %.0f", 1000 * s.silentAfter);
        soonest = std::min(soonest, s.silentAfter);
        latest = std::max(latest, s.silentAfter);
        loudest = std::max(loudest, s.levelAfter200Ms);
        quietest = std::min(quietest, s.levelAfter200Ms);
        if (s.musicStep > 0) worstStepShare = std::max(worstStepShare, s.largestStep / s.musicStep);
    }
    std::printf(" ms (%.0f to %.0f); 200 ms after the call %.1f to %.1f dBFS; the largest step on the way %.2f of "
                "the music's own\n",
                1000 * soonest, 1000 * latest, quietest, loudest, worstStepShare);
}

// The written onsets of the score looped for `seconds`, and a rendering of
// them on time, each message at its own sample.
struct OnTime {
    std::vector<double> onsets;  // seconds from the first
    audio::Recording rendering;
};

OnTime renderOnTime(const std::string& scorePath, double seconds, std::string& whyNot) {
    MusicList list(0);
    list.readFile(scorePath, false);
    const musiclib::PassTimeline pass = musiclib::schedulePass(list.lines, kVelocity);
    OnTime result;
    auto engine = musiclib::SynthEngine::create(musiclib::SynthSettings{}, whyNot);
    if (!engine || list.speed <= 0 || pass.lengthTicks <= 0) return result;
    const double rate = 44100;
    const auto total = static_cast<std::size_t>(seconds * rate);
    std::vector<float> left(total), right(total);
    std::size_t rendered = 0;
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
            bool sounds = false;
            for (const std::uint32_t message : step.messages) {
                if (message == musiclib::kRest) continue;
                engine->send(message);
                sounds = true;
            }
            if (sounds && (result.onsets.empty() || at > result.onsets.back())) result.onsets.push_back(at);
        }
        if (!any) break;
    }
    renderUpTo(total);
    result.rendering.sampleRate = rate;
    result.rendering.samples.resize(total);
    for (std::size_t i = 0; i < total; ++i) result.rendering.samples[i] = 0.5f * (left[i] + right[i]);
    return result;
}

// Where the first note after `from` seconds begins to sound: the first sample
// louder than silence and than four times anything of the 20 ms before
// `from` (notes of an earlier run may still be ringing there).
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

// Where each written note starts in `recording`, the first at `firstStart`.
std::vector<double> findWrittenNotes(const audio::Recording& recording, const OnTime& onTime, double firstStart,
                                     double until) {
    constexpr double kReach = 0.030;
    std::vector<double> starts;
    double previousStart = 0, previousWritten = 0;
    for (std::size_t k = 0; k < onTime.onsets.size(); ++k) {
        const double written = onTime.onsets[k];
        // The finder's own offset for this note, from the rendering on time.
        const double offset = audio::refineOnset(onTime.rendering, written, kReach, kReach) - written;
        const double expected = k == 0 ? firstStart : previousStart + (written - previousWritten);
        if (expected > until) break;
        const double start = audio::refineOnset(recording, expected + offset, kReach, kReach) - offset;
        starts.push_back(start);
        previousStart = start;
        previousWritten = written;
    }
    return starts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: heard_report RECORDING.wav FIRST_SAMPLE_MONOTONIC HEARD_OUTPUT SCORE\n");
        return 2;
    }
    const auto recording = audio::readWav(argv[1]);
    if (!recording) {
        std::fprintf(stderr, "heard_report: %s is not a WAV file\n", argv[1]);
        return 2;
    }
    const double firstSample = std::atof(argv[2]);
    std::map<std::string, std::vector<double>> moments;
    auto heard = readHeardOutput(argv[3], moments);
    for (const char* key : {"play", "stop", "replay", "exit"}) {
        if (!heard.count(key)) {
            std::fprintf(stderr, "heard_report: %s says nothing of %s\n", argv[3], key);
            return 2;
        }
    }
    // Moments of the monotonic clock as seconds into the recording.
    const auto inRecording = [&](const char* key) { return std::atof(heard[key].c_str()) - firstSample; };
    const double play = inRecording("play"), stop = inRecording("stop"), replay = inRecording("replay"),
                 exit = inRecording("exit");
    std::string whyNot;
    const OnTime onTime = renderOnTime(argv[4], stop - play + 1, whyNot);
    if (onTime.onsets.size() < 3) {
        std::fprintf(stderr, "heard_report: the score cannot be rendered here: %s\n", whyNot.c_str());
        return 2;
    }
    std::printf("output: %s\n", heard["output"].c_str());

    // Notes sent before the stop are heard; those of the last 0.2 s may not be.
    const double firstHeard = firstNoteAfter(*recording, play);
    if (firstHeard < 0 || firstHeard > stop) {
        std::printf("nothing heard after play()\n");
        return 1;
    }
    const std::vector<double> starts = findWrittenNotes(*recording, onTime, firstHeard, stop - 0.2);
    const double musicFrom = starts.front(), musicTo = starts.back();
    std::printf("first note heard %.1f ms after play() on a cold start", 1000 * (musicFrom - play));
    const double secondRun = firstNoteAfter(*recording, replay);
    if (secondRun >= 0 && secondRun < exit) {
        const auto refound = findWrittenNotes(*recording, onTime, secondRun, secondRun + 0.01);
        std::printf(", %.1f ms after play() following a stop", 1000 * (refound.front() - replay));
    }
    std::printf("\n");

    const std::vector<double> written(onTime.onsets.begin(), onTime.onsets.begin() + static_cast<std::ptrdiff_t>(starts.size()));
    const audio::SpacingReport spacing = audio::compareSpacing(starts, written, 0.05);
    // Each note against its place on the score's timeline from the first note.
    double earliest = 0, latest = 0;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        const double off = (starts[k] - starts[0]) - written[k];
        earliest = std::min(earliest, off);
        latest = std::max(latest, off);
    }
    std::printf("onset spacing against the score, %zu intervals over %.1f s: max %.1f ms, p95 %.1f ms; "
                "the first interval %+.1f ms; %zu notes not found in place\n",
                spacing.intervals, musicTo - musicFrom, 1000 * spacing.maxError, 1000 * spacing.p95Error,
                1000 * spacing.firstError, spacing.missed + spacing.unmatched);
    std::printf("notes against the score's timeline from the first note: %+.1f to %+.1f ms\n", 1000 * earliest,
                1000 * latest);

    const auto dropouts = audio::findDropouts(*recording, musicFrom, musicTo);
    double longest = 0;
    for (const auto& dropout : dropouts) longest = std::max(longest, dropout.length);
    std::printf("drop-outs inside the music: %zu, longest %.1f ms", dropouts.size(), 1000 * longest);
    for (std::size_t i = 0; i < dropouts.size() && i < 8; ++i) {
        std::printf("%s%.3f s (%.1f ms)", i == 0 ? ": " : ", ", dropouts[i].start - musicFrom, 1000 * dropouts[i].length);
    }
    std::printf("\n");
    std::size_t jumpsInside = 0;
    for (const auto& jump : audio::findJumps(*recording)) {
        if (jump.seconds > musicFrom && jump.seconds < musicTo) ++jumpsInside;
    }
    std::printf("jumps inside the music: %zu\n", jumpsInside);

    if (const auto ending = audio::endOfSound(*recording)) {
        std::printf("at exit: the last 50 ms at %.1f dBFS, their last 2 ms at %.1f dBFS, the step into silence %.4f "
                    "against the music's own %.4f: %s (%.0f ms after the program began to end)\n",
                    ending->levelDbfs, ending->lastLevelDbfs, ending->lastStep, ending->ownStep,
                    ending->faded() ? "faded" : "cut", 1000 * (ending->seconds - exit));
    }
    // Pauses and a stop now, each measured until the call after it.
    std::vector<double> pauses, resumes;
    for (const double at : moments["pause"]) pauses.push_back(at - firstSample);
    for (const double at : moments["resume"]) resumes.push_back(at - firstSample);
    printSilencings("pause()", *recording, pauses, resumes);
    if (heard.count("stop-now") && heard.count("play-after-stop-now")) {
        printSilencings("stopNow()", *recording, {inRecording("stop-now")}, {inRecording("play-after-stop-now")});
    }
    for (const char* key : {"cpu-idle-before-play", "cpu-playing", "cpu-idle-after-stop"}) {
        std::printf("%s: %s%% of a core\n", key, heard[key].c_str());
    }
    return 0;
}
