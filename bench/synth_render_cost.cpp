// The synthesizer's own CPU, without the audio system: synth_cpu's dense
// two-voice score rendered offline through the audio callback (SynthRenderer)
// in periods of PERIOD frames on a stepped clock, and the same notes through
// FluidSynth alone, each as a share of a core that plays them in real time;
// with how many voices sound. OUT, when given, gets the callback's audio as
// 32-bit float stereo frames, to compare two builds sample for sample.
//   synth_render_cost PERIOD SECONDS [POLYPHONY] [OUT]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "music.h"
#include "music/pass_schedule.h"
#include "outputs/synth/synth_engine.h"
#include "outputs/synth/synth_renderer.h"
#include "test_platform.h"

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr double kRate = 44100;
constexpr int kSpeed = 300;
constexpr int kVelocity = 79;

TimePoint at(double seconds) {
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds + 100));
}

// Every message of the score looped for `seconds`, at its time in seconds.
std::vector<std::pair<double, std::uint32_t>> scoreMessages(double seconds) {
    MusicList list(kSpeed);
    list.add("[1 3 5]_ 5_ [2 4 6]_ 6_ [3 5 7]_ 7_ [4 6 1^]_ 1^_ [5 7 2^]_ 2^_ [4 6 1^]_ 6_ [3 5 7]_ 5_ [2 4 6]_ 4_");
    list.add("1,_ 5,_ 1_ 5,_ 2,_ 6,_ 2_ 6,_ 3,_ 7,_ 3_ 7,_ 4,_ 1_ 4_ 1_ 5,_ 2_ 5_ 2_ 4,_ 1_ 4_ 1_ 3,_ 7,_ 3_ 7,_ 2,_ 6,_ 2_ 6,_");
    const musiclib::PassTimeline pass = musiclib::schedulePass(list.lines, kVelocity);
    std::vector<std::pair<double, std::uint32_t>> messages;
    for (std::int64_t passStart = 0; pass.lengthTicks > 0; passStart += pass.lengthTicks) {
        if (musiclib::ticksToMilliseconds(kSpeed, passStart) / 1000 >= seconds) break;
        for (const musiclib::TimedStep& step : pass.steps) {
            const double time = musiclib::ticksToMilliseconds(kSpeed, passStart + step.tick) / 1000;
            if (time >= seconds) break;
            for (const std::uint32_t message : step.messages) {
                if (message != musiclib::kRest) messages.push_back({time, message});
            }
        }
    }
    return messages;
}

struct Cost {
    double cpuSeconds = 0;
    double meanVoices = 0;
    int mostVoices = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: synth_render_cost PERIOD SECONDS [POLYPHONY] [OUT]\n");
        return 2;
    }
    musiclib::SynthSettings settings;
    settings.periodSize = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (argc > 3) settings.polyphony = std::atoi(argv[3]);
    const char* outPath = argc > 4 ? argv[4] : nullptr;
    const int period = settings.periodSize;
    const auto periods = static_cast<std::size_t>(seconds * kRate / period);
    const auto messages = scoreMessages(seconds);
    const double periodSeconds = period / kRate;
    // As the shared synthesizer waits: a period and 10 ms.
    const auto noteDelay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(periodSeconds + 0.010));

    std::string whyNot;
    auto engine = musiclib::SynthEngine::create(settings, whyNot);
    if (!engine) {
        std::fprintf(stderr, "synth_render_cost: %s\n", whyNot.c_str());
        return 1;
    }
    std::vector<float> left(period), right(period);
    std::ofstream out;
    if (outPath != nullptr) out.open(outPath, std::ios::binary);
    std::vector<float> frames(2 * static_cast<std::size_t>(period));

    // Through the audio callback, a callback each period on time.
    Cost callback;
    {
        musiclib::SynthRenderer renderer(*engine, kRate, noteDelay);
        std::size_t sent = 0;
        long voiceSum = 0;
        const double before = test::processCpuSeconds();
        for (std::size_t i = 0; i < periods; ++i) {
            const double time = static_cast<double>(i) * periodSeconds;
            for (; sent < messages.size() && messages[sent].first <= time; ++sent) renderer.schedule(at(messages[sent].first), messages[sent].second);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            renderer.render(at(time), period, left.data(), right.data());
            const int voices = engine->fluid().fluid_synth_get_active_voice_count(engine->synth());
            voiceSum += voices;
            callback.mostVoices = std::max(callback.mostVoices, voices);
            if (out.is_open()) {
                for (int f = 0; f < period; ++f) {
                    frames[2 * static_cast<std::size_t>(f)] = left[static_cast<std::size_t>(f)];
                    frames[2 * static_cast<std::size_t>(f) + 1] = right[static_cast<std::size_t>(f)];
                }
                out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(float)));
            }
        }
        callback.cpuSeconds = test::processCpuSeconds() - before;
        callback.meanVoices = static_cast<double>(voiceSum) / static_cast<double>(periods);
    }

    // FluidSynth alone: each message at its own frame, a fresh synthesizer.
    Cost alone;
    {
        auto fresh = musiclib::SynthEngine::create(settings, whyNot);
        if (!fresh) return 1;
        std::size_t sent = 0;
        const double before = test::processCpuSeconds();
        for (std::size_t i = 0; i < periods; ++i) {
            const auto start = static_cast<std::int64_t>(i) * period;
            int position = 0;
            for (; sent < messages.size(); ++sent) {
                const auto frame = static_cast<std::int64_t>(messages[sent].first * kRate) - start;
                if (frame >= period) break;
                const int to = static_cast<int>(std::max<std::int64_t>(frame, 0));
                if (to > position) fresh->render(left.data() + position, right.data() + position, to - position);
                position = std::max(position, to);
                fresh->send(messages[sent].second);
            }
            if (position < period) fresh->render(left.data() + position, right.data() + position, period - position);
        }
        alone.cpuSeconds = test::processCpuSeconds() - before;
    }

    std::printf("%.0f s of the two-voice score in periods of %d, polyphony %d: the audio callback %.2f%% of a core, "
                "FluidSynth alone %.2f%%; voices sounding %.1f on average, %d at most\n",
                seconds, period, settings.polyphony, 100 * callback.cpuSeconds / seconds, 100 * alone.cpuSeconds / seconds,
                callback.meanVoices, callback.mostVoices);
    return 0;
}
